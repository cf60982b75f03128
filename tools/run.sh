#!/usr/bin/env bash
# Installs what is needed, builds the program, makes the demonstration database and settings file
# when the program folder has none, and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
build/release/tools/orv-make-demo-db build/release/shell data/schema/orvalia.sql data/schema/demo.sql
exec build/release/shell/vorncomunicador "$@"
