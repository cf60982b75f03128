#!/usr/bin/env bash
# Builds the NF-e reader's libFuzzer target with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# leak checks) and runs it for a bounded time, starting from the reader's test documents. Not part
# of the tests.
#   bash tools/fuzz-nfe-reader.sh [seconds, default 60]
# A crash, leak, sanitizer report or an input slower than 10 s stops the run with a non-zero exit
# code and leaves the input in build/fuzz/findings/. The same as: bash tools/fuzz.sh nfe_reader N
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/fuzz.sh nfe_reader "${1:-60}"
