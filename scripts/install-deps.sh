#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, or the packages given as arguments.
# Idempotent, never prompts, and only runs `apt-get update` when something is missing.
set -euo pipefail

packages=(
  ca-certificates
  g++
  make
  cmake
  ninja-build
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libspdlog-dev
  libfmt-dev
  nlohmann-json3-dev
  libjpeg62-turbo-dev
  libpng-dev
  zlib1g-dev
  libicu-dev
  libsqlite3-dev
  libplist-dev
  libglpk-dev
  python3
  fonts-dejavu-core  # read by scripts/draw-welcome-pictures.py
)
if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
