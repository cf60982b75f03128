#!/usr/bin/env bash
# Memory under load (a measurement, not a test): the program with the demonstration installation
# (embedded database, local tax-authority simulator, tools/demo.sh) in a temporary folder.
#
# 1. A first run carries out the demonstration's requests and idles; its memory is the idle level.
# 2. With the program stopped, N NF-e (default 1,000; two lines each, as the demonstration's) and
#    their send requests are queued in the database.
# 3. A second run sends them; the program's PSS and USS (private pages) are printed after every 100
#    requests and once it is idle again, with the targets: at most idle + 30 MB after the last
#    request, less than 2 MB of growth over the last half. Idle levels are the lowest of ten
#    readings a second apart once the output has been quiet for ten seconds; levels under load the
#    lowest of five readings half a second apart.
# 4. With the program stopped, the database's growth over the run: after a sweep (gfix -sweep)
#    before the rows of step 2, after them and after the run, per request, in pages in use (the
#    file's pages less those its page inventory marks free) and in file size. The engine extends
#    the file ahead of its use by a share of its size: the pages past the last one ever allocated
#    are zeros, what the database keeps is the pages in use. The program's share (after the run
#    minus after the rows) is set beside the XML each of those rows finally holds (target: at most
#    1.3 times it); the rows' own share, and the whole (both), are printed beside it. While the requests run, the database header's oldest active and oldest
#    snapshot transactions are printed with the next one: a gap that keeps widening is a
#    transaction held open, which keeps every record version replaced after it in the file.
#
# The pages of a shared library count whole in PSS and USS while no other process maps it, and
# a share of them while one does: another program using the same libraries (Qt, the embedded
# engine) moves both by several MB. The anonymous memory (the heap, the engine's page cache and
# pools, the threads' stacks) is the program's own and is printed beside them, with its growth.
#
#   bash tools/soak.sh <orv-make-demo-db> <program> [requests]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
maker=$(realpath "${1:?orv-make-demo-db}")
program=$(realpath "${2:?program}")
total=${3:-1000}
source_folder=$(dirname "$program")

work=$(mktemp -d /tmp/orv-soak.XXXXXX)
echo "soak: pasta $work"
cp "$program" "$work/"
for sub in relatorios Schemas; do
  if [[ -d $source_folder/$sub ]]; then cp -r "$source_folder/$sub" "$work/"; fi
done
copy=$work/$(basename "$program")
log=$work/saida.txt

demo=
stop_demo() {
  if [[ -n $demo ]]; then
    kill -TERM "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
    demo=
  fi
}
trap stop_demo EXIT

start_demo() {
  : >"$log"
  bash "$repo/tools/demo.sh" "$maker" "$copy" >"$log" 2>&1 &
  demo=$!
}

program_pid() {
  local pid=
  for _ in $(seq 1 600); do
    pid=$(pgrep -P "$demo" -x "$(basename "$copy")" || true)
    if [[ -n $pid ]]; then
      echo "$pid"
      return
    fi
    sleep 0.1
  done
  echo "soak: o programa não iniciou" >&2
  cat "$log" >&2
  exit 1
}

# "PSS USS anonymous" in kB.
memory() {
  awk '/^Pss:/ {pss = $2} /^Private_(Clean|Dirty):/ {uss += $2} /^Anonymous:/ {anon = $2}
       END {print pss, uss, anon}' "/proc/$1/smaps_rollup"
}

# The lowest of `count` readings `pause` seconds apart, each figure on its own.
lowest_memory() {
  local pid=$1 count=$2 pause=$3 best_pss= best_uss= best_anon= pss uss anon
  for _ in $(seq 1 "$count"); do
    read -r pss uss anon < <(memory "$pid")
    if [[ -z $best_pss ]] || ((pss < best_pss)); then best_pss=$pss; fi
    if [[ -z $best_uss ]] || ((uss < best_uss)); then best_uss=$uss; fi
    if [[ -z $best_anon ]] || ((anon < best_anon)); then best_anon=$anon; fi
    sleep "$pause"
  done
  echo "$best_pss $best_uss $best_anon"
}

# The idle level: the lowest of ten readings a second apart. A pass of the loop still running
# when the output went quiet (its memory is given back when the loop goes idle) does not count.
idle_memory() {
  lowest_memory "$1" 10 1
}

# Under load: the lowest of five readings half a second apart, so a reading does not depend on
# where in its request the program stood (a request's own memory comes and goes with it).
working_memory() {
  lowest_memory "$1" 5 0.5
}

mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

# Waits until the output has count lines starting with the text and then stays unchanged for
# `quiet` seconds (the pass has ended).
wait_for() {
  local text=$1 count=$2 quiet=$3 limit=$4 seen=0 size last=-1 stable=0
  for _ in $(seq 1 "$limit"); do
    seen=$(grep -c "$text" "$log" || true)
    size=$(stat -c %s "$log")
    if ((seen >= count && quiet == 0)); then return 0; fi
    if ((seen >= count)) && [[ $size == "$last" ]]; then
      stable=$((stable + 1))
      ((stable >= quiet)) && return 0
    else
      stable=0
    fi
    last=$size
    sleep 1
  done
  echo "soak: tempo esgotado esperando \"$text\" ($seen de $count)" >&2
  tail -20 "$log" >&2
  exit 1
}

# ---- 1. Idle level ----
start_demo
pid=$(program_pid)
wait_for "Serviço Iniciado!" 1 1 300
wait_for "Cancelando Documento" 1 10 600
read -r idle_pss idle_uss idle_anon < <(idle_memory "$pid")
echo "soak: ocioso: PSS $(mb "$idle_pss") MB, USS $(mb "$idle_uss") MB, anônima $(mb "$idle_anon") MB"
stop_demo

# ---- 2. The requests ----
sql=$work/pedidos.sql
{
  echo "SET TERM ^ ;"
  echo "EXECUTE BLOCK AS"
  echo "  DECLARE I INTEGER = 0;"
  echo "  DECLARE NF INTEGER;"
  echo "BEGIN"
  echo "  WHILE (I < $total) DO BEGIN"
  echo "    NF = GEN_ID(GEN_NF, 1);"
  cat <<'SQL'
    INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDMODELO, EMPRESA, OPERACAO, IDPESSOAS,
      DATAEMISSAO, DATAENTRADA, HORASAIDA, HORA, TIPO, EMISSAO, AMBIENTE, RETIRADA, FINALIDADE,
      INTERESTADUAL, STATUS, NOMEPESSOA, COUVERT, VALORPRODUTO, VALORTOTAL, TIPOFRETE) VALUES
      (:NF, 1000 + :NF, '55', 1, 55, 1, 1, 1, CURRENT_DATE, CURRENT_DATE, CURRENT_TIME,
      CURRENT_TIME, 'SP', 0, 0, 1, 1, 0, '0', 'CLIENTE PAULISTA LTDA', 0, 55, 55, 9);
    INSERT INTO NF_PRODUTOS (IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE,
      QUANTIDADETRIBUTAVEL, VALORUNITARIO, VALORTOTAL, VALORISS) VALUES
      (:NF, 1, 1, '6102', 10, 10, 4.5, 45, 0);
    INSERT INTO NF_PRODUTOS (IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE,
      QUANTIDADETRIBUTAVEL, VALORUNITARIO, VALORTOTAL, VALORISS) VALUES
      (:NF, 2, 2, '6102', 4, 4, 2.5, 10, 0);
    INSERT INTO NF_OPERACOES (IDNF, IDOPERACAO, VALORTOTAL) VALUES (:NF, 1, 55);
    INSERT INTO NFE_INSTRUCAO (IDNFE, INSTRUCAO, DOCUMENTO) VALUES (:NF, 1, 1000 + :NF);
    I = I + 1;
  END
END^
SET TERM ; ^
UPDATE NF_PRODUTOS SET CSTICMS = '102', ORIGEM_CST = '0', TIPOBCICMS = 3, TIPOBCICMSST = 4,
  CORINGAICMSST = 0, REDUCAOICMS = 0, BASEICMS = 0, ALIQUOTAICMS = 0, VALORICMS = 0,
  BASEICMSST = 0, ALIQUOTAICMSST = 0, VALORICMSST = 0, BASESTRETIDO = 0, ALIQUOTASTRETIRDO = 0,
  VALORICMSSUBISTITUTO = 0, VALORICMSSTRETIDO = 0, CSTIPI = '99', ENQUADRAMENTOIPI = '999',
  BASEIPI = 0, ALIQUOTAIPI = 0, VALORIPI = 0, BASEIMPORTACAO = 0, VALORADUANEIRO = 0,
  VALORIMPOSTOIMPORTACAO = 0, VALORIOF = 0, BASEISS = 0, ALIQUOTAISS = 0, CSTPIS = '49',
  BASEPIS = 0, ALIQUOTAPIS = 0, VALORPIS = 0, CSTCOFINS = '49', BASECOFINS = 0,
  ALIQUOTACOFINS = 0, VALORCOFINS = 0, BASEUFDESTINO = 0, ALIQUOTAFUNDOPROBREZA = 0,
  ALIQUOTAUFDESTINO = 0, IMPESTIMADO_NAC = 0, IMPESTIMADO_IMP = 0, IMPESTIMADO_EST = 0,
  IMPESTIMADO_MUN = 0 WHERE CSTICMS IS NULL;
COMMIT;
SQL
} >"$sql"
database=$work/dados/DEMO.FDB
# One value of a query, through isql.
query_value() {
  printf 'SET HEADING OFF;\n%s\n' "$1" | isql-fb -q -user SYSDBA "$database" | awk 'NF {print $1; exit}'
}
# "file-bytes bytes-in-use": the pages the first page inventory page (page 1, its bitmap after a
# 28-byte head) does not mark free, times the page size; raises for a file beyond that page.
database_size() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
page = struct.unpack_from("<H", data, 16)[0]  # the header page's page size
if data[0] != 1 or data[page] != 2:  # page types: header, page inventory
    sys.exit("soak: a page layout this does not read")
pages = len(data) // page
bits = data[page + 28:2 * page]
if pages > len(bits) * 8:
    sys.exit("soak: more pages than one page inventory page covers")
free = sum(bits[p // 8] >> (p % 8) & 1 for p in range(pages))
print(len(data), (pages - free) * page)
PY
}
last_invoice=$(query_value "SELECT COALESCE(MAX(CODIGO), 0) FROM NF;")
gfix -sweep -user SYSDBA "$database"
read -r size_empty used_empty < <(database_size "$database")
# Dated in the company's state (Paraná), as the ERP there would: the authority refuses a document
# issued after it is received.
TZ=America/Sao_Paulo isql-fb -q -user SYSDBA "$database" -i "$sql"
echo "soak: $total pedidos de envio na fila"
gfix -sweep -user SYSDBA "$database"
read -r size_before used_before < <(database_size "$database")

# ---- 3. Under load ----
start_demo
pid=$(program_pid)
declare -A pss_at anon_at
# "oldest-active oldest-snapshot next" from the header page.
transactions() {
  fbstat -h "$database" 2>/dev/null | awk '/Oldest active/ {a = $NF} /Oldest snapshot/ {s = $NF}
    /Next transaction/ {n = $NF} END {print a, s, n}'
}
done_count=0
for step in $(seq 100 100 "$total"); do
  # The request after `step` has started: `step` requests are done.
  wait_for "Enviando Documento" $((step < total ? step + 1 : step)) 0 3600
  read -r pss uss anon < <(working_memory "$pid")
  pss_at[$step]=$pss
  anon_at[$step]=$anon
  done_count=$step
  echo "soak: $step pedidos: PSS $(mb "$pss") MB, USS $(mb "$uss") MB, anônima $(mb "$anon") MB"
  read -r oldest_active oldest_snapshot next_transaction < <(transactions)
  echo "soak:   transações: ativa mais antiga $oldest_active, snapshot mais antigo" \
    "$oldest_snapshot, próxima $next_transaction"
done
wait_for "Enviando Documento" "$total" 10 3600
read -r end_pss end_uss end_anon < <(idle_memory "$pid")
echo "soak: ocioso após $total: PSS $(mb "$end_pss") MB, USS $(mb "$end_uss") MB," \
  "anônima $(mb "$end_anon") MB"
failures=$(grep -c "^erro$\|Erro ao enviar\|Rejei" "$log" || true)
authorised=$(find "$work/NFe/Emitidos" -name '*-nfe.xml' -newer "$sql" | wc -l)
echo "soak: documentos autorizados nesta carga: $authorised; linhas de erro: $failures"

half=$((done_count / 2 / 100 * 100))
if ((half > 0)); then
  growth=$((pss_at[$done_count] - pss_at[$half]))
  echo "soak: crescimento do PSS de $half a $done_count: $(mb "$growth") MB (meta < 2 MB)"
  growth=$((anon_at[$done_count] - anon_at[$half]))
  echo "soak: crescimento da memória anônima de $half a $done_count: $(mb "$growth") MB"
fi
echo "soak: PSS final - ocioso: $(mb $((end_pss - idle_pss))) MB (meta <= 30 MB)"
echo "soak: memória anônima final - ociosa: $(mb $((end_anon - idle_anon))) MB"

# ---- 4. The database's growth ----
stop_demo
gfix -sweep -user SYSDBA "$database"
read -r size_after used_after < <(database_size "$database")
xml=$(query_value "SELECT CAST(AVG(OCTET_LENGTH(XML)) AS INTEGER) FROM NF WHERE CODIGO > $last_invoice;")
awk -v empty="$size_empty" -v before="$size_before" -v after="$size_after" -v n="$total" \
  -v used_empty="$used_empty" -v used_before="$used_before" -v used_after="$used_after" \
  -v xml="$xml" 'BEGIN {
  printf "soak: banco de dados (após sweep): arquivo %.1f MB sem as NF da carga, %.1f MB com elas," \
    " %.1f MB depois dos pedidos; páginas em uso %.1f MB, %.1f MB, %.1f MB\n", empty / 1048576,
    before / 1048576, after / 1048576, used_empty / 1048576, used_before / 1048576,
    used_after / 1048576
  printf "soak: XML final de cada NF: %.1f KiB\n", xml / 1024
  split("páginas em uso|arquivo", names, "|")
  split(used_empty " " used_before " " used_after "|" empty " " before " " after, sets, "|")
  for (i = 1; i <= 2; ++i) {
    split(sets[i], v, " ")
    rows = (v[2] - v[1]) / n
    per = (v[3] - v[2]) / n
    printf "soak: crescimento (%s) por pedido: %.1f KiB (linhas do ERP %.1f KiB + programa" \
      " %.1f KiB); programa / XML: %.2f%s\n", names[i], (rows + per) / 1024, rows / 1024,
      per / 1024, per / xml, i == 1 ? " (meta <= 1.3)" : ""
  }
}'
