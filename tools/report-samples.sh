#!/usr/bin/env bash
# Renders the sample reports for a person to look at: an A4 page with a watermark (PNG and the
# whole PDF) and an 80 mm receipt roll (PNG).
#   bash tools/report-samples.sh [OUTPUT_FOLDER]   (default: build/report-samples)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/report-samples}"
mkdir -p "$out"
cmake -S . -B build/samples -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/samples --target report_samples
build/samples/tests/platform/report/report_samples "$out"
