#!/usr/bin/env bash
# Start-up time (a measurement, not a test): the program from its start to "Serviço Iniciado!"
# against isql-fb attaching the same embedded database and reading one row, both as whole
# processes, side by side in one hyperfine run. The program is ended once the line is printed.
#
#   bash tools/start-time.sh <program> [runs]
#
# The program's folder holds an installation (tools/demo.sh makes one); nothing else may be using
# its database. Prints hyperfine's table and the medians with their ratio.
set -euo pipefail

program=$(realpath "${1:?program}")
runs=${2:-20}
folder=$(dirname "$program")
database=$(sed -n 's/^PATH=\(.*\)\r\?$/\1/p' "$folder/vornconfig.ini" | head -1 | tr -d '\r')
[[ -f $database ]] || { echo "start-time: banco não encontrado: $database" >&2; exit 1; }

work=$(mktemp -d /tmp/orv-start-time.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "SELECT 1 FROM RDB\$DATABASE;" >"$work/one.sql"
cat >"$work/program.sh" <<EOF
#!/usr/bin/env bash
# The program until its line; then killed, as nothing after the line is measured.
coproc P { exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
  TZ=America/Sao_Paulo "$program" 2>/dev/null; }
pid=\$P_PID
while IFS= read -r line <&"\${P[0]}"; do
  [[ \$line == *"Serviço Iniciado!"* ]] && break
done
kill -KILL "\$pid"
wait "\$pid" 2>/dev/null || true
EOF
chmod 700 "$work/program.sh"

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n programa "$work/program.sh" \
  -n isql-fb "isql-fb -q -user SYSDBA '$database' -i '$work/one.sql'"
python3 - "$work/times.json" <<'EOF'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
program, isql = results["programa"], results["isql-fb"]
print(f"start-time: mediana programa {program:.3f} s, isql-fb {isql:.3f} s, razão {program / isql:.2f}"
      " (meta <= 1.3)")
EOF
