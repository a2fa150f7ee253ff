#!/usr/bin/env bash
# Runs every benchmark named in the list file (one executable a line) in full mode, then prints one
# table of every case: benchmark, case, ratio, limit, verdict. Exits non-zero when a ratio is over its
# limit, a result differs from its baseline's, or a benchmark ends badly.
#
# --slowed: every measured side costs exactly twice (KITLIST_BENCH_SLOW=1), as a pass of the same cost
# added by mistake would, and a memory case's measured side holds as much memory again; then the run
# passes only when every case's verdict is OVER, i.e. every limit catches a 2x slowdown.
set -uo pipefail

slowed=0
if [ "${1:-}" = "--slowed" ]; then
    slowed=1
    shift
    export KITLIST_BENCH_SLOW=1
fi
list=${1:?usage: run-benchmarks.sh [--slowed] <benchmarks.txt>}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0

while IFS= read -r bench; do
    [ -n "$bench" ] || continue
    before=$(wc -l <"$results")
    echo "== $(basename "$bench")"
    KITLIST_BENCH_RESULTS="$results" "$bench"
    code=$?
    # Slowed, a benchmark ends with 1 when its ratios are over, as they should be.
    if [ "$code" -ne 0 ] && { [ "$slowed" -eq 0 ] || [ "$code" -ne 1 ]; }; then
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
if [ ! -s "$results" ]; then status=1; fi
if [ "$slowed" -eq 1 ]; then
    if awk -F'\t' '$5 != "OVER" { bad = 1 } END { exit !bad }' "$results"; then status=1; fi
    caught=$(awk -F'\t' '$5 == "OVER"' "$results" | wc -l)
    echo "a 2x slowdown caught in $caught of $(wc -l <"$results") cases"
    [ "$status" -eq 0 ] && echo "every limit caught the slowdown" || echo "FAILED: a case above passed its slowdown"
    exit $status
fi
if awk -F'\t' '$5 != "ok" { bad = 1 } END { exit !bad }' "$results"; then status=1; fi
[ "$status" -eq 0 ] && echo "every ratio within its limit" || echo "FAILED: see the verdicts above"
exit $status
