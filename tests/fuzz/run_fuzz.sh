#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each for FUZZ_SECONDS (at most
# FUZZ_PARALLEL at once). The targets and their options come from the build (fuzz_targets.txt,
# written from tests/fuzz/fuzz_targets.cmake), so every target that is built is fuzzed. Each target
# starts from its checked-in corpus and grows a working copy in build/fuzz/corpus/<target>; crashes,
# hangs, leaks and slow inputs land in build/fuzz/artifacts/<target>/ (copy each to
# tests/fuzz/regressions/<target>/ once fixed).
#   FUZZ_SECONDS=600 FUZZ_TARGETS="csv po_table" tests/fuzz/run_fuzz.sh
set -euo pipefail

cd "$(dirname "$0")/../.."
root=$PWD
build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-4}

if [ ! -f "$build/build.ninja" ]; then
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gline-tables-only"
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKITLIST_SANITIZE=OFF -DKITLIST_BENCH=OFF -DKITLIST_FUZZ=ON -DKITLIST_UNITY_BUILD=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
fi
# Configures again when the list of targets changed.
cmake --build "$build" --target fuzz_targets ${FUZZ_JOBS:+-j "$FUZZ_JOBS"}

all_targets=$(awk '{print $1}' "$build/fuzz_targets.txt")
targets=${FUZZ_TARGETS:-$all_targets}

# The target's libFuzzer options from the build, its dictionary found in tests/fuzz/dict.
options() {
  local line
  line=$(awk -v t="$1" '$1 == t { $1 = ""; print; found = 1 } END { exit !found }' "$build/fuzz_targets.txt") || {
    echo "unknown fuzz target $1" >&2
    return 1
  }
  echo "${line//-dict=/-dict=$root/tests/fuzz/dict/}"
}

# A memory-backed folder when there is one: several targets make files per input.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmpbase=/dev/shm; else tmpbase=${TMPDIR:-/tmp}; fi
export TMPDIR=${FUZZ_TMPDIR:-$(mktemp -d -p "$tmpbase" kitlist-fuzz.XXXXXX)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 work="$build/corpus/$t" artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  local rc=0
  # shellcheck disable=SC2046
  "$build/fuzz_$t" $(options "$t") -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/$t.rc"
  local execs per_second coverage
  execs=$(grep -m1 '^stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}')
  per_second=$(grep -m1 '^stat::average_exec_per_sec' "$build/$t.log" | awk '{print $2}')
  coverage=$(grep -E '^#[0-9]+.*cov: ' "$build/$t.log" | tail -1 | sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/')
  echo "$t: exit $rc, ${seconds}s, ${execs:-?} executions (${per_second:-?}/s), ${coverage:-? coverage}," \
    "$(find "$work" -type f | wc -l) corpus files (log: $build/$t.log)"
}

for t in $targets; do
  options "$t" >/dev/null
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
done
wait
passed=0 failed=0
for t in $targets; do
  if [ "$(cat "$build/$t.rc" 2>/dev/null)" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
rmdir "$TMPDIR" 2>/dev/null || true
[ $failed -eq 0 ] || echo "fuzzing found faults: see $build/artifacts/" >&2
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
