#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz and runs each for FUZZ_SECONDS (at most
# FUZZ_PARALLEL at once). Each target starts from its checked-in corpus and grows a working copy in
# build/fuzz/corpus/<target>; crashes, hangs, leaks and slow inputs land in
# build/fuzz/artifacts/<target>/ (copy each to tests/fuzz/regressions/<target>/ once fixed).
#   FUZZ_SECONDS=600 FUZZ_TARGETS="csv po_table" tests/fuzz/run_fuzz.sh
set -euo pipefail

cd "$(dirname "$0")/../.."
root=$PWD
build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-4}
all_targets="kit3_archive keyed_archive gzip_archive csv po_table text_format image_decode object_uri string_utils bridge_message"
targets=${FUZZ_TARGETS:-$all_targets}

# -max_len, -timeout (seconds per input), -rss_limit_mb and dictionary, sized for each reader.
options() {
  case $1 in
    kit3_archive)  echo "-max_len=16384 -timeout=10 -rss_limit_mb=2048 -dict=$root/tests/fuzz/dict/bplist.dict" ;;
    keyed_archive) echo "-max_len=16384 -timeout=5 -rss_limit_mb=2048 -dict=$root/tests/fuzz/dict/bplist.dict" ;;
    gzip_archive)  echo "-max_len=8192 -timeout=5 -rss_limit_mb=2048 -dict=$root/tests/fuzz/dict/bplist.dict" ;;
    csv)           echo "-max_len=4096 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/csv.dict" ;;
    po_table)      echo "-max_len=4096 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/po.dict" ;;
    text_format)   echo "-max_len=1024 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/format.dict" ;;
    image_decode)  echo "-max_len=32768 -timeout=10 -rss_limit_mb=2560" ;;
    object_uri)    echo "-max_len=512 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/uri.dict" ;;
    string_utils)  echo "-max_len=2048 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/uri.dict" ;;
    bridge_message) echo "-max_len=4096 -timeout=2 -rss_limit_mb=1024 -dict=$root/tests/fuzz/dict/bplist.dict" ;;
    *) echo "unknown fuzz target $1" >&2; return 1 ;;
  esac
}

if [ ! -f "$build/build.ninja" ]; then
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -gline-tables-only"
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKITLIST_SANITIZE=OFF -DKITLIST_BENCH=OFF -DKITLIST_FUZZ=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
fi
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# A memory-backed folder when there is one: the archive target makes a store per input.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmpbase=/dev/shm; else tmpbase=${TMPDIR:-/tmp}; fi
export TMPDIR=${FUZZ_TMPDIR:-$(mktemp -d -p "$tmpbase" kitlist-fuzz.XXXXXX)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 work="$build/corpus/$t" artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  # shellcheck disable=SC2046
  local rc=0
  "$build/fuzz_$t" $(options "$t") -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$artifacts/" "$work" "$root/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/$t.rc"
  local execs
  execs=$(grep -m1 '^stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}')
  echo "$t: exit $rc, ${seconds}s, ${execs:-?} executions, $(find "$work" -type f | wc -l) corpus files (log: $build/$t.log)"
}

for t in $targets; do
  options "$t" >/dev/null
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
done
wait
status=0
for t in $targets; do [ "$(cat "$build/$t.rc" 2>/dev/null)" = 0 ] || status=1; done
rmdir "$TMPDIR" 2>/dev/null || true
[ $status -eq 0 ] || echo "fuzzing found faults: see $build/artifacts/" >&2
exit $status
