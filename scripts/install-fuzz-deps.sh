#!/usr/bin/env bash
# Installs the Debian 12 packages the fuzz build needs (clang with its libFuzzer and sanitizer
# runtimes). Only `make fuzz` calls it; the normal build and tests never need clang. Idempotent,
# never prompts, and only runs `apt-get update` when something is missing.
set -euo pipefail

packages=(
  clang-14
  libclang-rt-14-dev
)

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
