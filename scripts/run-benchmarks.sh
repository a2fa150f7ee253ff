#!/usr/bin/env bash
# Runs every benchmark named in the list file (one executable a line) in full mode, then prints one
# table of every case: benchmark, case, ratio, limit, verdict. Exits non-zero when a ratio is over its
# limit, a result differs from its baseline's, or a benchmark ends badly.
set -uo pipefail

list=${1:?usage: run-benchmarks.sh <benchmarks.txt>}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0

while IFS= read -r bench; do
    [ -n "$bench" ] || continue
    before=$(wc -l <"$results")
    echo "== $(basename "$bench")"
    KITLIST_BENCH_RESULTS="$results" "$bench"
    code=$?
    if [ "$code" -ne 0 ]; then
        status=1
        # A benchmark that ended before its report leaves no line of its own.
        if [ "$(wc -l <"$results")" -eq "$before" ]; then
            printf '%s\tended with code %d before its report\t-\t-\tFAILED\n' "$(basename "$bench")" "$code" >>"$results"
        fi
    fi
    echo
done <"$list"

echo "== every case"
{
    printf 'benchmark\tcase\tratio\tlimit\tverdict\n'
    cat "$results"
} | awk -F'\t' '{ printf "%-16s %-60s %7s %6s  %s\n", $1, $2, $3, $4, $5 }'
if awk -F'\t' '$5 != "ok" { bad = 1 } END { exit !bad }' "$results"; then status=1; fi
if [ ! -s "$results" ]; then status=1; fi
[ "$status" -eq 0 ] && echo "every ratio within its limit" || echo "FAILED: see the verdicts above"
exit $status
