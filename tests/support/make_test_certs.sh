#!/usr/bin/env bash
# Makes every certificate of the tests with the openssl command line in the given (empty) folder,
# all RSA 2048 and signed by one test CA unless said otherwise:
# - company certificates (CNPJ in the subject and in the subject alternative name), one of a
#   second company, a person
#   certificate (CPF only in the alternative name), an expired one, one without private key, and
#   one of the same company issued by another CA;
# - TLS: a server certificate for 127.0.0.1 and localhost, one for another host name only, a
#   self-signed one the CA never saw, and a client certificate (key also encrypted, and PKCS#12).
# Every PFX and the encrypted key use the password below. The signing certificates (company, person)
# are valid from 2020 on, so that tests on a clock fixed in the past still find them valid; they
# end a year after they were made.
set -euo pipefail

out=${1:?folder}
cd "$out"

PASS='senha@123'
CNPJ=11222333000181
CNPJ_ALT=34028316000103
CNPJ_SEGUNDA=11444777000161
CPF=52998224725
DESDE='-startdate 20200101000000Z'

mkdir -p db
: >db/index.txt
cat >ca.cnf <<'CNF'
[ req ]
distinguished_name = dn_vazio

[ dn_vazio ]

[ ca ]
default_ca = ca_teste

[ ca_teste ]
dir = .
database = db/index.txt
new_certs_dir = db
serial = db/serial
certificate = ca.crt
private_key = ca.key
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none
email_in_dn = no
preserve = yes
utf8 = yes
string_mask = utf8only

[ policy_any ]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied

[ ext_ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ ext_empresa ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectAltName = @san_empresa

[ san_empresa ]
email.1 = contato@empresateste.com.br
otherName.1 = 2.16.76.1.3.4;PRINTABLESTRING:150519805299822472500000000000000000000000000000SSPSP
otherName.2 = 2.16.76.1.3.2;UTF8STRING:JOAO DA SILVA
otherName.3 = 2.16.76.1.3.3;OCTETSTRING:11222333000181
otherName.4 = 2.16.76.1.3.7;PRINTABLESTRING:000000000000

[ ext_segunda ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:11444777000161

[ ext_altname ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
subjectAltName = otherName:2.16.76.1.3.3;OCTETSTRING:34028316000103

[ ext_pessoa ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
subjectAltName = @san_pessoa

[ san_pessoa ]
email.1 = joao@exemplo.com.br
otherName.1 = 2.16.76.1.3.1;PRINTABLESTRING:1505198052998224725000000000000000000000000000000SSPSP
otherName.2 = 2.16.76.1.3.6;PRINTABLESTRING:000000000000

[ ext_server ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ ext_wrong_name ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ ext_client ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@" >&2; exit 1; }; }

# self_signed NAME SUBJECT EXTENSIONS
self_signed() {
  quiet openssl req -x509 -config ca.cnf -extensions "$3" -newkey rsa:2048 -nodes -sha256 \
    -days 3650 -keyout "$1.key" -out "$1.crt" -subj "$2"
}
# sign NAME SUBJECT EXTENSIONS SERIAL [openssl ca options...]
sign() {
  local name=$1 subject=$2 ext=$3 serial=$4
  shift 4
  echo "$serial" >db/serial
  quiet openssl req -new -config ca.cnf -newkey rsa:2048 -nodes -utf8 -keyout "$name.key" \
    -out "$name.csr" -subj "$subject"
  quiet openssl ca -batch -config ca.cnf -in "$name.csr" -out "$name.crt" -extensions "$ext" \
    -notext "$@"
}
pfx() {
  local name=$1
  shift
  quiet openssl pkcs12 -export -inkey "$name.key" -in "$name.crt" -certfile ca.crt \
    -name "$name" -passout "pass:$PASS" "$@"
}

self_signed ca "/C=BR/O=ICP-Brasil/OU=Autoridade Certificadora Teste/CN=AC TESTE RFB v5" ext_ca

sign empresa "/C=BR/ST=SP/L=SAO PAULO/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA TESTE LTDA:$CNPJ" \
  ext_empresa 0A1B2C3D4E5F60FF $DESDE -days 365
pfx empresa -out empresa.pfx
pfx empresa -legacy -out empresa-legacy.pfx

sign segunda "/C=BR/ST=PR/L=CURITIBA/O=ICP-Brasil/OU=Certificado PJ A1/CN=SEGUNDA EMPRESA LTDA:$CNPJ_SEGUNDA" \
  ext_segunda 08 $DESDE -days 365
pfx segunda -out segunda.pfx

sign expirada "/C=BR/O=ICP-Brasil/CN=EMPRESA TESTE LTDA:$CNPJ" ext_empresa 02 \
  -startdate 20200101000000Z -enddate 20210101000000Z
pfx expirada -out expirada.pfx

sign altname "/C=BR/O=ICP-Brasil/CN=COMERCIO SEM NUMERO NO NOME" ext_altname 03 $DESDE -days 365
pfx altname -out altname.pfx

sign pessoa "/C=BR/O=Comércio e Indústria Ltda/CN=JOÃO DA SILVA" ext_pessoa 04 $DESDE -days 365
pfx pessoa -out pessoa.pfx

quiet openssl pkcs12 -export -nokeys -in empresa.crt -passout "pass:$PASS" -out semchave.pfx

# Another CA and the company's certificate from it; the database of the test CA stays untouched.
mkdir -p outra-ac/db
: >outra-ac/db/index.txt
(
  cd outra-ac
  cp ../ca.cnf ca.cnf
  self_signed ca "/C=BR/O=Outra Raiz/CN=AC OUTRA RAIZ" ext_ca
  sign empresa "/C=BR/O=ICP-Brasil/CN=EMPRESA TESTE LTDA:$CNPJ" ext_empresa 0B $DESDE -days 365
  pfx empresa -out ../outra-ac.pfx
)

sign server "/O=Orv Tests/CN=127.0.0.1" ext_server 05 -days 365
sign wrong-name "/O=Orv Tests/CN=wrong.invalid" ext_wrong_name 06 -days 365
self_signed untrusted "/O=Elsewhere/CN=127.0.0.1" ext_server

sign client "/O=Orv Tests/CN=Orv Test Client" ext_client 07 -days 365
quiet openssl pkey -in client.key -aes256 -passout "pass:$PASS" -out client-encrypted.key
pfx client -out client.p12

printf '%s\n' "$PASS" >senha.txt
printf '%s\n' "$CNPJ" >cnpj.txt
printf '%s\n' "$CNPJ_ALT" >cnpj-alt.txt
printf '%s\n' "$CNPJ_SEGUNDA" >cnpj-segunda.txt
printf '%s\n' "$CPF" >cpf.txt
