#!/usr/bin/env bash
# Builds the tests where our own threads meet with ThreadSanitizer and runs them: the private
# component configuration on another thread while the main thread configures its own, the worker
# thread, and the download thread with its cooperative stop. Not part of the tests (a build of its
# own, with every library of ours instrumented). The Firebird engine takes more nested locks than
# the lock-order checker can follow, so that checker is off.
#   bash tools/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j4 --target operations_component_tests operations_download_tests
export TSAN_OPTIONS="halt_on_error=1 detect_deadlocks=0 suppressions=$PWD/tests/support/tsan.supp"
build/tsan/tests/operations/component/operations_component_tests \
  --gtest_filter='ConfiguraNFeTest.PrivateVariantOnAnotherThreadSharesNothingWithTheMainThread'
build/tsan/tests/operations/download/operations_download_tests \
  --gtest_filter='WorkerThreadTest.*:DownloadXMLTest.*:ContextoDownloadXMLTest.*'
