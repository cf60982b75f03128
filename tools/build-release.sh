#!/usr/bin/env bash
# Builds the program in Release, warnings as errors, in build/release: the one build that
# tools/run.sh runs and tools/test.sh checks. With --benchmarks the benchmark programs too
# (build/release/benchmarks), on the same libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
benchmarks=OFF
if [[ "${1:-}" == "--benchmarks" ]]; then benchmarks=ON; fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF \
  -DORV_BUILD_BENCHMARKS="$benchmarks" -DORV_WERROR=ON >/dev/null
cmake --build build/release
