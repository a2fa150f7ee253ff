#!/usr/bin/env bash
# Runs one benchmark's short form with its measured result deliberately spoilt: every check must
# catch it, which the benchmark tells by ending with code 3 (a crash or a passing check is a failure
# of this test). Without a fault named, every case's result is spoilt the plain way (a row dropped);
# a named fault is one the benchmark plants itself in the cases it names (a wrong weight, two rows
# swapped, ...).
set -u
bench=${1:?usage: expect_broken.sh <benchmark> [fault]}
fault=${2:-1}
KITLIST_BENCH_BREAK="$fault" "$bench" --short
code=$?
if [ "$code" -ne 3 ]; then
    echo "expected every check to catch the broken result ($fault; code 3), the benchmark ended with code $code"
    exit 1
fi
echo "every check caught the broken result ($fault)"
