#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# leak checks) and runs one of them, or each in turn, for the given number of seconds, starting
# from the test documents. Not part of the tests.
#
#   bash tools/fuzz.sh TARGET SECONDS
#
# TARGET: dom, leitor, entities, decompression, base64, ini, pkcs12, nfe_reader,
# ret_cons_stat_serv, ret_envi_nfe, ret_cons_reci_nfe, ret_cons_sit_nfe, ret_evento_nfe,
# ret_dist_dfe_int, report_template, report_prepare, report_expression, settings_file,
# notas_fiscais, evento_ini, web_service_reply, or all. The corpus grows in build/fuzz/corpus/TARGET between runs; a crash,
# leak, sanitizer report or an input slower than the target's time-out is written to
# build/fuzz/findings/ and ends the run with a non-zero exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS=(dom leitor entities decompression base64 ini pkcs12 nfe_reader ret_cons_stat_serv
  ret_envi_nfe ret_cons_reci_nfe ret_cons_sit_nfe ret_evento_nfe ret_dist_dfe_int report_template
  report_prepare report_expression settings_file notas_fiscais evento_ini web_service_reply)

usage() {
  echo "usage: bash tools/fuzz.sh {$(IFS='|'; echo "${TARGETS[*]}")|all} SECONDS" >&2
  exit 2
}
[[ $# -eq 2 && $2 =~ ^[0-9]+$ ]] || usage
if [[ $1 == all ]]; then
  chosen=("${TARGETS[@]}")
else
  [[ " ${TARGETS[*]} " == *" $1 "* ]] || usage
  chosen=("$1")
fi
seconds=$2

bash tools/install-deps.sh --tests

build=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DORV_BUILD_TESTS=OFF -DORV_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" --target "${chosen[@]/%/_fuzz}" -j4

# Seeds: the test fixtures, and containers and a certificate file made here.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{dom,leitor,entities,decompression,base64,ini,pkcs12,nfe_reader,ret_cons_stat_serv}
mkdir -p "$seeds"/{ret_envi_nfe,ret_cons_reci_nfe,ret_cons_sit_nfe,ret_evento_nfe,ret_dist_dfe_int}
mkdir -p "$seeds"/{report_template,report_prepare,report_expression,settings_file,notas_fiscais}
mkdir -p "$seeds"/{evento_ini,web_service_reply}
data=tests/dfe
cp $data/xml/data/xml_document/*.xml $data/security/data/xmlsign/*.xml "$seeds/dom/"
cp $data/security/data/xmlsign/*.xml "$seeds/leitor/"
cp $data/xml/data/xml_text/* "$seeds/entities/"
cp tests/nfe/model/data/reader/* "$seeds/nfe_reader/"
cp $data/xml/data/xml_document/retConsStatServ.xml "$seeds/ret_cons_stat_serv/"
# The lot's replies: an acknowledgement, a processed lot and a document's situation.
ns='xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"'
root='<tpAmb>2</tpAmb><verAplic>SP_PL</verAplic>'
prot='<protNFe versao="4.00"><infProt Id="ID135240000000001"><tpAmb>2</tpAmb><verAplic>SP_PL'
prot+='</verAplic><chNFe>35240511222333000181550010000000011123456782</chNFe><dhRecbto>'
prot+='2024-05-10T15:00:01-03:00</dhRecbto><nProt>135240000000001</nProt><digVal>abc+/=</digVal>'
prot+='<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>'
printf '%s' "<retEnviNFe $ns>$root<cStat>103</cStat><xMotivo>Lote recebido</xMotivo><cUF>35</cUF>\
<dhRecbto>2024-05-10T15:00:00-03:00</dhRecbto><infRec><nRec>351000000000777</nRec><tMed>1</tMed>\
</infRec></retEnviNFe>" >"$seeds/ret_envi_nfe/103.xml"
printf '%s' "<retConsReciNFe $ns>$root<nRec>351000000000777</nRec><cStat>104</cStat><xMotivo>\
Lote processado</xMotivo><cUF>35</cUF><cMsg>1</cMsg><xMsg>aviso</xMsg>$prot$prot</retConsReciNFe>" \
  >"$seeds/ret_cons_reci_nfe/104.xml"
printf '%s' "<retConsSitNFe $ns>$root<cStat>101</cStat><xMotivo>Cancelada</xMotivo><cUF>35</cUF>\
<dhRecbto>2024-05-10T16:00:00-03:00</dhRecbto><chNFe>35240511222333000181550010000000011123456782\
</chNFe>$prot<infCanc><cStat>101</cStat><nProt>135240000000009</nProt></infCanc><procEventoNFe \
versao=\"1.00\"><evento/></procEventoNFe></retConsSitNFe>" >"$seeds/ret_cons_sit_nfe/101.xml"
cp tests/nfe/services/data/eventos/*.xml "$seeds/ret_evento_nfe/"
gzip -c $data/security/data/xmlsign/nfe-1-item.xml >"$seeds/decompression/nfe.gz"
(cd $data/security/data/xmlsign && zip -q - nfe-1-item.xml) >"$seeds/decompression/nfe.zip"
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read()))' \
  $data/security/data/xmlsign/nfe-1-item.xml >"$seeds/decompression/nfe.zlib"
base64 -w0 $data/security/data/xmlsign/nfe-1-item.xml >"$seeds/base64/nfe.b64"
# A distribution reply with a summary in each container.
python3 - "$seeds/ret_dist_dfe_int/reply.xml" <<'PY'
import base64, gzip, io, sys, zipfile, zlib
res = ('<resNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01">'
       '<chNFe>35240511222333000181550010000000011123456782</chNFe><CNPJ>11222333000181</CNPJ>'
       '<xNome>EMPRESA</xNome><IE>123456789012</IE><dhEmi>2024-05-02T08:30:00-03:00</dhEmi>'
       '<tpNF>1</tpNF><vNF>10.00</vNF><dhRecbto>2024-05-02T08:31:00-03:00</dhRecbto>'
       '<nProt>135240000000003</nProt><cSitNFe>1</cSitNFe></resNFe>').encode()
packed = io.BytesIO()
with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("documento.xml", res)
items = "".join(
    f'<docZip NSU="00000000000000{n}" schema="resNFe_v1.01.xsd">'
    f'{base64.b64encode(data).decode()}</docZip>'
    for n, data in enumerate((gzip.compress(res), zlib.compress(res), packed.getvalue()), 1))
open(sys.argv[1], "w").write(
    '<retDistDFeInt xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01"><tpAmb>2</tpAmb>'
    '<verAplic>1.0</verAplic><cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>'
    '<dhResp>2024-05-02T10:00:00-03:00</dhResp><ultNSU>000000000000003</ultNSU>'
    f'<maxNSU>000000000000003</maxNSU><loteDistDFeInt>{items}</loteDistDFeInt></retDistDFeInt>')
PY
cp $data/config/data/configuracoes/*.ini "$seeds/ini/"
# Templates, expressions, settings files, documents, event INI files and whole SOAP replies.
cp tests/platform/report/data/*.fr3 tests/danfe/data/*.fr3 "$seeds/report_template/"
cp tests/platform/report/data/*.fr3 "$seeds/report_prepare/"
printf '%s' "IIF(<Nota.\"Numero\"> > 100, FormatFloat('#,##0.00', 1234.5), Copy(Trim(' a '), 1, 2))" \
  >"$seeds/report_expression/iif.txt"
printf '%s' "UpperCase(<Nota.\"Nome\">) + ' ' + FormatDateTime('dd/mm/yyyy', <Nota.\"Emissao\">)" \
  >"$seeds/report_expression/texts.txt"
cp $data/config/data/configuracoes/*.ini "$seeds/settings_file/"
printf '[BANCO]\r\nCAMINHO=localhost:/dados/erp.fdb\r\nSENHA="senh\xe1"\r\n[EMAIL]\r\nPORTA=587\r\n' \
  >"$seeds/settings_file/cp1252.ini"
printf '\xef\xbb\xbf[BANCO]\r\nSENHA=senh\xc3\xa1\r\n' >"$seeds/settings_file/utf8.ini"
cp tests/nfe/model/data/reader/* "$seeds/notas_fiscais/"
printf 'idLote=77\n[EVENTO001]\nchNFe=35240511222333000181550010000000011123456782\ncOrgao=35\n\
CNPJ=11222333000181\ndhEvento=2024-05-02T10:30:00\ntpEvento=110111\nnProt=135240000123456\n\
xJust=Cancelamento por erro de digitacao\n[EVENTO002]\nchNFe=FIM\n' >"$seeds/evento_ini/cancelamento.ini"
printf 'idLote=5\n[EVENTO001]\nchNFe=35240511222333000181550010000000011123456782\nnSeqEvento=2\n\
xCorrecao=Corrigir o endereco do destinatario\n' >"$seeds/evento_ini/cce.ini"
for reply in "$seeds"/ret_cons_stat_serv/* "$seeds"/ret_cons_sit_nfe/* "$seeds"/ret_cons_reci_nfe/* \
  "$seeds"/ret_dist_dfe_int/*; do
  body=$(sed 's/<?xml[^>]*>//' "$reply")
  printf '%s' "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope \
xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg>$body</nfeResultMsg>\
</soap:Body></soap:Envelope>" >"$seeds/web_service_reply/$(basename "$reply")"
done
printf '[DFe]\r\nUF=SP\r\nSSLCryptLib=1\r\nDadosPFX=QUJD\r\n[NFe]\r\nAmbiente=1\r\nTimeout=5000\r\n' \
  >"$seeds/ini/config.ini"
openssl req -x509 -newkey rsa:1024 -nodes -subj "/CN=FUZZ:11222333000181" -days 1 \
  -keyout "$seeds/key.pem" -out "$seeds/cert.pem" 2>/dev/null
openssl pkcs12 -export -passout pass:senha -inkey "$seeds/key.pem" -in "$seeds/cert.pem" \
  -out "$seeds/pkcs12/aes.pfx"
openssl pkcs12 -export -legacy -passout pass:senha -inkey "$seeds/key.pem" -in "$seeds/cert.pem" \
  -out "$seeds/pkcs12/legacy.pfx" 2>/dev/null || true
rm -f "$seeds/key.pem" "$seeds/cert.pem"

mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1
# The caches fontconfig keeps for the process (the report engine's fonts) are no leak.
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${chosen[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -rss_limit_mb=2560 -max_len=262144 -print_final_stats=1
    -artifact_prefix="$build/findings/$target-")
  # A key derivation may take seconds by design (up to the refused counts): a longer time-out.
  if [[ $target == pkcs12 ]]; then options+=(-timeout=60); else options+=(-timeout=10); fi
  [[ -f fuzz/$target.dict ]] && options+=(-dict="fuzz/$target.dict")
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/fuzz/${target}_fuzz" "${options[@]}" "$corpus" "$seeds/$target"; then
    echo "fuzz: $target found a problem; see $build/findings/" >&2
    status=1
  fi
done
exit $status
