#!/usr/bin/env bash
# Builds the benchmarks (tools/build-release.sh --benchmarks) and runs each program of
# build/release/benchmarks in turn, the arguments given passed to each.
#
#   bash tools/benchmarks.sh            every benchmark as it measures (minutes)
#   bash tools/benchmarks.sh --brief    each once and briefly, so that none can rot (tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
brief=false
if [[ "${1:-}" == "--brief" ]]; then
  brief=true
  shift
fi
bash tools/build-release.sh --benchmarks
status=0
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for program in build/release/benchmarks/*_benchmark; do
  name=$(basename "$program")
  args=("$@")
  if $brief; then
    args+=(--benchmark_min_time=0.01)
    # Its repetitions are requests counted by the program itself, on a large database it makes.
    if [[ "$name" == request_benchmark ]]; then args+=(--requests=2 --invoices=2000); fi
  fi
  echo "benchmarks: $name"
  start=$SECONDS
  # A benchmark that gives up says so in its row and still ends with 0.
  if ! "$program" "${args[@]}" 2>&1 | tee "$output" || grep -q "ERROR OCCURRED" "$output"; then
    echo "benchmarks: $name failed" >&2
    status=1
  fi
  echo "benchmarks: $name took $((SECONDS - start)) s"
done
exit $status
