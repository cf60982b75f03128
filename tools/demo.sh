#!/usr/bin/env bash
# Runs the program with the demonstration installation beside it: makes the installation when the
# program folder has no settings file (certificates, database with the demonstration invoices and
# their requests, settings), starts the local tax-authority simulator on a free port with the
# service-address table beside the program pointing at it, and runs the program without a window,
# its status lines on standard output. Ctrl+C or SIGTERM ends the program in order and then the
# simulator; the script ends with the program's exit code.
#
# A settings file the demonstration did not make is left alone: the program then runs as it is,
# without the simulator.
#
#   bash tools/demo.sh <orv-make-demo-db> <program> [program arguments...]
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
maker=$(realpath "${1:?orv-make-demo-db}")
program=$(realpath "${2:?program}")
shift 2
folder=$(dirname "$program")
demo=$folder/demonstracao
marker=$demo/instalacao-de-demonstracao  # made before the settings file

if [[ -e $folder/vornconfig.ini && ! -e $marker ]]; then
  echo "demo: $folder/vornconfig.ini não foi feito pela demonstração: o programa roda com ele," \
    "sem o simulador"
  exec "$program" "$@"
fi

(
  umask 077
  mkdir -p "$demo/sefaz"
  chmod 700 "$demo" "$demo/sefaz"
  : >>"$marker"
  # The database holds the certificate's password (an installation of an earlier version was
  # readable by the group).
  if [[ -e $folder/dados/DEMO.FDB ]]; then
    chmod 700 "$folder/dados"
    chmod 600 "$folder/dados/DEMO.FDB"
  fi
)
if [[ ! -e $folder/vornconfig.ini ]]; then
  echo "demo: criando a instalação de demonstração em $folder"
  bash "$repo/tools/demo-certs.sh" "$demo/certificados"
  # The invoices are dated now, as the ERP of a company in Paraná dates them: its wall time.
  TZ=America/Sao_Paulo "$maker" "$folder" "$repo/data/schema/orvalia.sql" \
    "$repo/data/schema/demo.sql" "$repo/data/schema/demo_notas.sql" "$demo/certificados"
fi

# The simulator prints "READY <port>" once it listens.
coproc SIMULADOR {
  exec "$repo/tools/sefaz-simulator/run" --port 0 --cert "$demo/certificados/servidor.crt" \
    --key "$demo/certificados/servidor.key" --client-ca "$demo/certificados/ca.crt" \
    --state "$demo/sefaz"
}
simulador=$SIMULADOR_PID
relato=
trap 'exit 130' INT
trap 'exit 143' TERM
encerra_simulador() {
  for processo in $relato $simulador; do
    kill -TERM "$processo" 2>/dev/null || true
    wait "$processo" 2>/dev/null || true
  done
}
trap encerra_simulador EXIT

pronto=
read -r -t 60 pronto <&"${SIMULADOR[0]}" || true
if [[ $pronto != "READY "* ]]; then
  echo "demo: o simulador da SEFAZ não iniciou" >&2
  exit 1
fi
porta=${pronto#READY }
"$maker" --servicos "$folder/OrvNFeServicos.ini" "https://127.0.0.1:$porta"
echo "Simulador local da SEFAZ (não é a SEFAZ real): https://127.0.0.1:$porta"
echo "  XML autorizados: $folder/NFe/Emitidos   eventos: $folder/NFe/Eventos"
echo "  PDF: $folder/NFe/PDF   Ctrl+C encerra o programa e o simulador"
# One line for each request the simulator answers, from the log's size before the program starts:
# on a loaded machine the program's first requests may come before the follower is running.
registro=$demo/sefaz/requests.jsonl
inicio=$(stat -c %s "$registro" 2>/dev/null || echo 0)
python3 "$repo/tools/sefaz-simulator/follow_log.py" "$registro" "$inicio" &
relato=$!

# In the background so that a signal reaches the trap at once; the program ends in order on it.
# The demonstration company is in Paraná: its documents take the state's zone, whatever the
# machine's.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TZ=America/Sao_Paulo "$program" "$@" &
programa=$!
encerra_programa() { kill -TERM "$programa" 2>/dev/null || true; }
trap encerra_programa INT TERM
set +e
# A trapped signal interrupts the wait: wait again until the program has ended, then take its
# exit code (bash keeps it).
while kill -0 "$programa" 2>/dev/null; do wait "$programa"; done
wait "$programa"
exit $?
