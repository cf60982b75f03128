#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs; quick and quiet when all are present.
#
#   bash tools/install-deps.sh           what building and running the program need
#   bash tools/install-deps.sh --tests   that, plus the tools of the tests, benchmarks and fuzzing
#
# Add a package to the list it belongs to, one group per line.
set -euo pipefail

# Building and running the program.
RUN_PACKAGES=(
  # compiler and build
  build-essential cmake ninja-build pkg-config
  # libraries
  zlib1g-dev libssl-dev libxml2-dev libcurl4-openssl-dev nlohmann-json3-dev
  # the shell's windows, and a font for them
  qt6-base-dev fonts-dejavu-core
  # Firebird: client library and headers, embedded engine (the default)
  firebird-dev libfbclient2 firebird3.0-server-core
  # report engine: text, PDF and pictures, QR codes, fonts metric-compatible with the templates'
  libcairo2-dev libpango1.0-dev libjpeg-dev libzxing-dev fonts-liberation2
  # printing through CUPS
  libcups2-dev
  # run-time data
  tzdata ca-certificates
  # the demonstration (tools/run.sh): its certificates, and the local tax-authority simulator
  openssl python3 python3-lxml xmlsec1
)

# Tests, benchmarks, fuzzing and the other tools (tools/test.sh, tools/fuzz.sh ...).
TEST_PACKAGES=(
  # test and benchmark frameworks (locales: the comma-decimal locale the number-format tests run
  # under)
  googletest libgtest-dev libgmock-dev libbenchmark-dev locales
  # Firebird server and tools for the tests
  firebird3.0-utils firebird3.0-server
  # a print service of the tests' own, with the PDF driver
  cups-daemon cups-client cups-filters
  # command-line peers used by the tests
  libxml2-utils gzip zip unzip
  # the tax-authority simulator's own tests (tools/sefaz-simulator)
  curl
  # an SMTP server for the e-mail tests
  python3-aiosmtpd
  # PDF reading and rendering, barcode decoding
  poppler-utils zbar-tools
  # screenshots of the windows (tools/screenshots.sh)
  xvfb imagemagick
  # formatting, and the libFuzzer targets (clang with its fuzzing run-time)
  clang-format clang-14 libclang-rt-14-dev
)

usage() {
  echo "usage: bash tools/install-deps.sh [--tests]" >&2
  exit 2
}

wanted=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --tests) wanted+=("${TEST_PACKAGES[@]}") ;;
  *) usage ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

if [[ $EUID -ne 0 ]]; then
  echo "install-deps: missing packages (${missing[*]}); run as root" >&2
  exit 1
fi
echo "install-deps: ${#missing[@]} package(s) to install: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: reading the package lists"
apt-get update
echo "install-deps: installing (each package is listed as it is unpacked and set up)"
apt-get install -y --no-install-recommends -o Dpkg::Progress-Fancy=0 "${missing[@]}"
echo "install-deps: done"
