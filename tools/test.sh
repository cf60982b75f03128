#!/usr/bin/env bash
# Installs what is needed, builds everything with sanitizers and warnings as errors, runs all tests.
# The Release build of the program (as tools/run.sh makes it) is checked for warnings first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests

echo "test: Release build of the program, warnings as errors"
cmake -S . -B build/ci-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF \
  -DORV_WERROR=ON >/dev/null
cmake --build build/ci-release

echo "test: sanitizer build of everything, warnings as errors"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WERROR=ON >/dev/null
cmake --build build/test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
cd build/test
ctest --output-on-failure -j"$(nproc)"
