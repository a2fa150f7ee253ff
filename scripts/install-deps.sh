#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, or the packages given as arguments.
# Idempotent, never prompts, and only runs `apt-get update` when something is missing. Without
# arguments it also installs the browser journey's locked npm packages (tests/browser) when they are
# missing or older than the lock file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  ca-certificates
  g++
  make
  cmake
  ninja-build
  ccache
  lld  # links the sanitizer test programs faster than GNU ld (CMakeLists.txt)
  clang-format  # make test checks the layout of every C++ file
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libspdlog-dev
  libfmt-dev
  nlohmann-json3-dev
  libcpp-httplib-dev
  libcurl4-openssl-dev  # the file-hosting client
  libssl-dev  # SHA-256 of the file-hosting sign-in
  libsystemd-dev  # sd-bus: reminders on the desktop
  libjpeg62-turbo-dev
  libpng-dev
  zlib1g-dev
  libicu-dev
  libharfbuzz-dev  # shapes text as the page draws it (platform/ui/text_shaper.cpp)
  libfreetype-dev  # the font files' faces and metrics
  fonts-inter  # the UI font: measured by the app, served to the page
  fonts-noto-color-emoji  # emoji, measured and served the same way
  libsqlite3-dev
  libplist-dev
  libglpk-dev
  python3
  nodejs
  chromium
  fonts-dejavu-core  # the fallback face for scripts Inter lacks; read by scripts/draw-welcome-pictures.py
  unison  # carries the sync folders between homes in the convergence test
)
# Debian's npm, unless an npm came with another Node.js (its package would conflict with Debian's).
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
journey=1
if [ $# -gt 0 ]; then
  packages=("$@")
  journey=0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The journey's packages, exactly as locked.
browser="$root/tests/browser"
if [ "$journey" -eq 1 ] && [ -f "$browser/package-lock.json" ]; then
  stamp="$browser/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$browser/package-lock.json" -nt "$stamp" ]; then
    echo "Installing the browser journey's packages (npm ci in tests/browser)"
    (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
