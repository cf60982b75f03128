#!/usr/bin/env bash
# Builds the NF-e reader's libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# leak checks) and runs it for a bounded time, starting from the reader's test documents. Not part
# of the tests.
#   bash tools/fuzz-nfe-reader.sh [seconds, default 60]
# A crash, leak, sanitizer report or an input slower than 10 s stops the run with a non-zero exit
# code and leaves the input in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

bash tools/install-deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_FUZZ=ON >/dev/null
cmake --build build/fuzz --target nfe_reader_fuzz -j4

corpus=build/fuzz/corpus/nfe_reader
mkdir -p "$corpus" build/fuzz/findings
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build/fuzz/fuzz/nfe_reader_fuzz "$corpus" tests/nfe/model/data/reader \
  -dict=fuzz/nfe_reader.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -artifact_prefix=build/fuzz/findings/ -print_final_stats=1
