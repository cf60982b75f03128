#!/usr/bin/env bash
# Builds the program in Release, warnings as errors, in build/release: the one build that
# tools/run.sh runs and tools/test.sh checks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF \
  -DORV_WERROR=ON >/dev/null
cmake --build build/release
