#!/usr/bin/env bash
# Renders the sample documents through the product's templates (resources/relatorios): an NF-e of
# 80 items, an NFC-e, an NF-e in homologation, a cancelled NF-e, an offline NFC-e, a correction
# letter and a voiding; one PDF each and one PNG per page (name-1.png, name-2.png ...).
#   bash tools/danfe-samples.sh [OUTPUT_FOLDER]   (default: build/danfe-samples)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/danfe-samples}"
mkdir -p "$out"
cmake -S . -B build/samples -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/samples --target danfe_samples
build/samples/tests/danfe/danfe_samples "$out" | while read -r pdf; do
  pdftoppm -r 110 -png "$pdf" "${pdf%.pdf}"
done
ls "$out"
