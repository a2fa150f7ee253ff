#!/usr/bin/env bash
# Runs one benchmark's short form with its measured result deliberately spoilt: every case's check
# must catch it, which the benchmark tells by ending with code 3 (a crash or a passing check is a
# failure of this test).
set -u
bench=${1:?usage: expect_broken.sh <benchmark>}
KITLIST_BENCH_BREAK=1 "$bench" --short
code=$?
if [ "$code" -ne 3 ]; then
    echo "expected every check to catch the broken result (code 3), the benchmark ended with code $code"
    exit 1
fi
echo "every check caught the broken result"
