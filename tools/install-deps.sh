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
  # the shell's windows, and a font for them; the X11 connection's own calls (a waiting dialog's
  # grab is released from a thread of its own)
  qt6-base-dev fonts-dejavu-core libxcb1-dev
  # Firebird: client library and headers, embedded engine (the default)
  firebird-dev libfbclient2 firebird3.0-server-core
  # report engine: text, PDF and pictures, QR codes, fonts metric-compatible with the templates'
  libcairo2-dev libpango1.0-dev libjpeg-dev libzxing-dev fonts-liberation2
  # printing through CUPS
  libcups2-dev
  # run-time data
  tzdata ca-certificates
  # the demonstration (tools/run.sh): its certificates, and the local tax-authority simulator
  openssl python3 python3-lxml python3-cryptography xmlsec1
)

# Tests, benchmarks, fuzzing and the other tools (tools/test.sh, tools/fuzz.sh ...).
TEST_PACKAGES=(
  # test and benchmark frameworks (locales: the comma-decimal locale the number-format tests run
  # under, generated below)
  googletest libgtest-dev libgmock-dev libbenchmark-dev locales
  # symbols of the C library and a symboliser, so that the leak checker names the loader's and the
  # C library's own frames its suppressions match
  libc6-dbg llvm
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
  # whole-process timing of the start-up (tools/start-time.sh)
  hyperfine
  # formatting, and the libFuzzer targets (clang with its fuzzing run-time)
  clang-format clang-14 libclang-rt-14-dev
)

usage() {
  echo "usage: bash tools/install-deps.sh [--tests]" >&2
  exit 2
}

# Locales the tests run under, besides C.
TEST_LOCALES=(pt_BR.UTF-8)

wanted=("${RUN_PACKAGES[@]}")
locales=()
case "${1:-}" in
  "") ;;
  --tests)
    wanted+=("${TEST_PACKAGES[@]}")
    locales+=("${TEST_LOCALES[@]}")
    ;;
  *) usage ;;
esac

need_root() {
  if [[ $EUID -ne 0 ]]; then
    echo "install-deps: $1; run as root" >&2
    exit 1
  fi
}

# Listed in /etc/locale.gen (so that the locales package's own regeneration keeps them) and
# generated when the system lacks them.
generate_locales() {
  local missing_locales=() l
  for l in "${locales[@]}"; do
    # locale -a writes "pt_BR.utf8" for "pt_BR.UTF-8"
    local short="${l%%.*}.$(echo "${l#*.}" | tr -d '-' | tr '[:upper:]' '[:lower:]')"
    locale -a 2>/dev/null | grep -qxF "$short" || missing_locales+=("$l")
  done
  ((${#missing_locales[@]})) || return 0
  need_root "missing locales (${missing_locales[*]})"
  echo "install-deps: generating the locales ${missing_locales[*]}"
  for l in "${missing_locales[@]}"; do
    grep -qxF "$l ${l#*.}" /etc/locale.gen 2>/dev/null || echo "$l ${l#*.}" >>/etc/locale.gen
  done
  locale-gen >/dev/null
}

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  generate_locales
  exit 0
fi

need_root "missing packages (${missing[*]})"
echo "install-deps: ${#missing[@]} package(s) to install: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: reading the package lists"
apt-get update
echo "install-deps: installing (each package is listed as it is unpacked and set up)"
apt-get install -y --no-install-recommends -o Dpkg::Progress-Fancy=0 "${missing[@]}"
generate_locales
echo "install-deps: done"
