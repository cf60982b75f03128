#!/usr/bin/env bash
# Makes the certificates of the demonstration installation in the given folder, unless a complete
# set is there already: a CA made for the demonstration (ca.crt; its key is deleted once it has
# signed), the local tax-authority simulator's server certificate for 127.0.0.1 (servidor.crt,
# servidor.key), and the demonstration company's A1 certificate (empresa.pfx, its CNPJ in the
# subject and as the ICP-Brasil otherName) with a random password in senha.txt. The folder is readable by its owner only, and so is every
# file in it.
#
#   bash tools/demo-certs.sh <folder>
set -euo pipefail

out=${1:?folder}
CNPJ=11222333000181  # the demonstration company (data/schema/demo.sql)
DAYS=3650

umask 077
mkdir -p "$out"
chmod 700 "$out"
cd "$out"
[[ -s senha.txt ]] && exit 0  # written last: the set is complete

cat >extensoes.cnf <<'CNF'
[ req ]
distinguished_name = dn

[ dn ]

[ ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ servidor ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid

[ empresa ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:${ENV::CNPJ}
authorityKeyIdentifier = keyid
CNF
export CNPJ

quiet() { "$@" >/dev/null 2>&1 || { echo "demo-certs: failed: $*" >&2; "$@" >&2; exit 1; }; }

# signed NAME SUBJECT EXTENSIONS SERIAL
signed() {
  quiet openssl req -new -config extensoes.cnf -newkey rsa:2048 -nodes -utf8 -keyout "$1.key" \
    -out "$1.csr" -subj "$2"
  quiet openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -set_serial "$4" -days "$DAYS" \
    -sha256 -extfile extensoes.cnf -extensions "$3" -out "$1.crt"
  rm -f "$1.csr"
}

quiet openssl req -x509 -config extensoes.cnf -extensions ca -newkey rsa:2048 -nodes -sha256 \
  -days "$DAYS" -keyout ca.key -out ca.crt \
  -subj "/C=BR/O=Orvalia Demonstracao/CN=AC DE DEMONSTRACAO (SOMENTE PARA TESTES)"
signed servidor "/O=Orvalia Demonstracao/CN=127.0.0.1" servidor 1
signed empresa "/C=BR/ST=PR/L=CURITIBA/O=Orvalia Demonstracao/CN=EMPRESA DE DEMONSTRACAO LTDA:$CNPJ" \
  empresa 2

senha=$(openssl rand -hex 16)
quiet openssl pkcs12 -export -inkey empresa.key -in empresa.crt -certfile ca.crt \
  -name empresa -passout "pass:$senha" -out empresa.pfx
# The CA key goes too: nothing is signed later, and no one can make a certificate it trusts.
rm -f empresa.key empresa.crt extensoes.cnf ca.key
printf '%s\n' "$senha" >senha.tmp
mv senha.tmp senha.txt
