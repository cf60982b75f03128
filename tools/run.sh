#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it with the demonstration installation
# beside it and the local tax-authority simulator (tools/demo.sh); arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build-release.sh
exec bash tools/demo.sh build/release/tools/orv-make-demo-db build/release/shell/vorncomunicador "$@"
