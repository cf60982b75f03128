#!/usr/bin/env bash
# Installs what is needed, builds everything with sanitizers and warnings as errors, runs all tests.
# The Release build of the program is checked for warnings first: the same build as tools/run.sh
# makes, in the same folder, so that it is built once for both; the benchmarks are built on it
# and each run once briefly, so that none can rot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests

echo "test: Release build of the program and the benchmarks, warnings as errors; each benchmark"
echo "test: once, briefly"
bash tools/benchmarks.sh --brief

echo "test: sanitizer build of everything, warnings as errors"
source tools/build-tests.sh
cd build/test
ctest --output-on-failure -j"$(nproc)" --timeout 1200
