#!/usr/bin/env bash
# Long fuzzing run (not part of the tests): each libFuzzer target of the host tree
# (the payload readers and the decoder, the image capture), built with the address
# and undefined-behaviour sanitizers, for RUNS inputs each (10^6 by default). The
# short runs of the same targets are host tests in every ctest run.
#   scripts/fuzz-long.sh                 # 1000000 inputs per target
#   RUNS=200000 BUILD_DIR=build-x scripts/fuzz-long.sh
# Prints per target: inputs run, seconds, crashes and sanitizer reports (0 and 0 when
# clean); exit status 1 when any target found something. Crash files and the log stay
# in $BUILD_DIR/fuzz-long/.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-1000000}
out=$build/fuzz-long
mkdir -p "$out"
status=0
for name in fuzz_context_decoder fuzz_image_layout; do
  fuzzer=$build/$name
  [ -x "$fuzzer" ] || { echo "$name: not built in $build (needs clang)" >&2; status=1; continue; }
  log=$out/$name.log
  start=$(date +%s.%N)
  "$fuzzer" -runs="$runs" -seed=1 -max_len=1024 -print_final_stats=1 \
      -artifact_prefix="$out/$name-" >"$log" 2>&1
  code=$?
  end=$(date +%s.%N)
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  reports=$(grep -c -E 'ERROR: AddressSanitizer|runtime error:|ERROR: libFuzzer|SUMMARY: ' "$log")
  crashes=$(ls "$out/$name-"crash-* "$out/$name-"leak-* "$out/$name-"timeout-* "$out/$name-"oom-* 2>/dev/null | wc -l)
  printf '%-22s inputs %-8s seconds %-7.1f crashes %s reports %s exit %s\n' \
      "$name" "${done_runs:-?}" "$(echo "$end - $start" | bc)" "$crashes" "$reports" "$code"
  [ "$code" = 0 ] && [ "$reports" = 0 ] && [ "$crashes" = 0 ] || status=1
done
exit $status
