#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Quiet and quick when all are present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # tests and benchmarks (locales: the comma-decimal locale the number-format tests run under)
  googletest libgtest-dev libgmock-dev libbenchmark-dev locales
  # the libFuzzer targets (tools/fuzz-nfe-reader.sh): clang with its fuzzing run-time
  clang-14 libclang-rt-14-dev
  # libraries
  zlib1g-dev libssl-dev libxml2-dev libcurl4-openssl-dev nlohmann-json3-dev
  # the shell's windows, and a font for them
  qt6-base-dev fonts-dejavu-core
  # Firebird: client library and headers, embedded engine (the default), server and tools for tests
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # report engine: text, PDF and pictures, QR codes, fonts metric-compatible with the templates'
  libcairo2-dev libpango1.0-dev libjpeg-dev libzxing-dev fonts-liberation2
  # command-line peers used by the tests
  openssl libxml2-utils xmlsec1 python3 gzip zip unzip tzdata ca-certificates
  # the tax-authority simulator (tools/sefaz-simulator) and its own tests
  python3-lxml curl
  # PDF reading and rendering, barcode decoding
  poppler-utils zbar-tools
  # screenshots of the windows (tools/screenshots.sh)
  xvfb imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $EUID -ne 0 ]]; then
    echo "install-deps: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Brazilian locale, so the tests can check that numbers ignore the process locale.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; then
  if [[ $EUID -ne 0 ]]; then
    echo "install-deps: locale pt_BR.UTF-8 missing; run as root" >&2
    exit 1
  fi
  echo "install-deps: generating the locale pt_BR.UTF-8"
  localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi
