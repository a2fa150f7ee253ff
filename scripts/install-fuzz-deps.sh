#!/usr/bin/env bash
# Installs the Debian 12 packages the fuzz build needs (clang with its libFuzzer and sanitizer
# runtimes). Only `make fuzz` calls it; the normal build and tests never need clang.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" clang-14 libclang-rt-14-dev
