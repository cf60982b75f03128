#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it with the demonstration installation
# beside it and the local tax-authority simulator (tools/demo.sh); arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
exec bash tools/demo.sh build/release/tools/orv-make-demo-db build/release/shell/vorncomunicador "$@"
