#!/usr/bin/env bash
# Runs the whole test suite several times in a row (3 by default) at -j8 with 16 busy processes
# beside it (stress-ng), as a loaded CI machine runs it. Stops at the first failure; nothing is
# retried. Builds what tools/test.sh builds first, before the load starts.
#   bash tools/test-under-load.sh [RUNS [JOBS]]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
jobs=${2:-8}
busy=16
if ! command -v stress-ng >/dev/null; then
  echo "test-under-load: stress-ng is missing (bash tools/install-deps.sh --tests)" >&2
  exit 1
fi

echo "test-under-load: sanitizer build of everything, warnings as errors"
source tools/build-tests.sh

stress-ng --cpu "$busy" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
for ((run = 1; run <= runs; run++)); do
  echo "test-under-load: run $run of $runs, ctest -j$jobs beside $busy busy processes"
  started=$SECONDS
  if ! (cd build/test && ctest -j"$jobs" --timeout 1200 --output-on-failure); then
    echo "test-under-load: run $run failed after $((SECONDS - started)) s" \
      "(load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    exit 1
  fi
  echo "test-under-load: run $run passed in $((SECONDS - started)) s" \
    "(load $(cut -d' ' -f1-3 /proc/loadavg))"
done
echo "test-under-load: $runs of $runs runs passed"
