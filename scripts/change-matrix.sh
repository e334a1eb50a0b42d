#!/usr/bin/env bash
# The change matrix (not part of scripts/test.sh): the test variant of the setup ended
# just before each change it makes, from the first to the last, for an installation over
# a prior one, a first installation, an uninstall and the restore pass, each stop
# followed by four restarts (stopped at once, stopped after its shortcuts, completed,
# uninstalled) and the machine compared (tests/e2e/test_fault_matrix_changes.cpp).
# Each case is shared among JOBS prefixes (every JOBS-th point each), run side by side.
# Prints one line per differing point and restart, one per point accepted by the
# matrix's one named exception (BY RULE, tests/e2e/driver_changes.cpp), and the table.
#   JOBS=6 CASES="Uninstall Restore" STRIDE=1 BUILD_DIR=build-x scripts/change-matrix.sh
# CASES: any of InstallOverAPriorOne FirstInstall Uninstall Restore (default all);
# STRIDE: every STRIDE-th point only (default 1: every point); NO_BUILD=1 skips the build.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
[ -n "${NO_BUILD:-}" ] || "$top/scripts/build.sh" >/dev/null || exit 1
jobs=${JOBS:-4}
stride=${STRIDE:-1}
cases=${CASES:-InstallOverAPriorOne FirstInstall Uninstall Restore}
program=$build/target/tests/e2e/test_fault_matrix_changes.exe
[ -f "$program" ] || { echo "change-matrix: $program is missing" >&2; exit 1; }
suite=$build/change-matrix
logs=$suite/logs
start=$(date +%s)
bash "$top/tests/harness/suite_setup.sh" "$suite" >/dev/null || { echo "change-matrix: the suite did not start" >&2; exit 1; }
rm -rf "$logs"; mkdir -p "$logs"
export SETUP_EXE_HOST=$build/target/QuillmarkAtlasSetup.exe TARGET_DIR=$build/target SOURCE_DIR=$top BUILD_DIR=$build

run_shard() {  # case shard
  CHANGE_MATRIX_FIRST=$(( $2 * stride + 1 )) CHANGE_MATRIX_STRIDE=$(( jobs * stride )) \
    bash "$top/tests/harness/run_wine_test.sh" --suite "$suite" --name "change-matrix.$1.$2" --timeout 20000 \
      --exe "$program" -- "--gtest_filter=ChangeMatrix.$1" >"$logs/$1.$2.log" 2>&1
  echo "change-matrix: $1 shard $2 ended with $? after $(( $(date +%s) - start )) s" >&2
}
export -f run_shard
export top suite logs program jobs stride start
for c in $cases; do for s in $(seq 0 $(( jobs - 1 ))); do echo "$c $s"; done; done |
  xargs -P "$jobs" -n 2 bash -c 'run_shard "$0" "$1"'
status=0
grep -L '\[  PASSED  \] 1 test' "$logs"/*.log | grep -q . && status=1

# The differing points by case and point, then the points accepted by the named
# exception, then the table summed over the shards. The Windows program ends its lines
# with CR LF.
by_point() {
  awk '{ c = $0; sub(/^changes: /, "", c); sub(/: before .*/, "", c)
         match($0, / before [0-9]+ /); print c "\t" substr($0, RSTART + 8, RLENGTH - 9) "\t" $0 }' |
    sort -t"$(printf '\t')" -k1,1 -k2,2n | cut -f3-
}
cat "$logs"/*.log | tr -d '\r' | grep -a '^changes: .*: DIFFERS$' | by_point || true
cat "$logs"/*.log | tr -d '\r' | grep -a '^changes: .*: BY RULE (.*)$' | by_point || true
echo
grep -ah '^changes: ' "$logs"/*.log | awk -F'  +' '
  /^changes: case/ { next }
  /first differing point/ { next }
  NF >= 6 && $2 ~ /^ *[0-9]+$/ {
    name = $1; sub(/^changes: /, "", name)
    changes[name] = $2; points[name] += $3; exact[name] += $4; byrule[name] += $5; differing[name] += $6
  }
  END {
    printf "%-26s %8s %7s %7s %8s %10s\n", "case", "changes", "points", "exact", "by rule", "differing"
    for (n in changes) printf "%-26s %8d %7d %7d %8d %10d\n", n, changes[n], points[n], exact[n], byrule[n], differing[n]
  }'
echo
for c in $cases; do
  # The first differing point of the case: the smallest N of its shards' first ones.
  grep -ah -A12 'first differing point: before change' "$logs/$c".*.log 2>/dev/null |
    awk '/first differing point: before change/ { if (block != "") print block; block = $0; next } { block = block "\n" $0 } END { if (block != "") print block }' |
    awk 'BEGIN { RS = "changes: " } NR > 1 { split($0, w, " before change "); split(w[2], n, " "); if (best == "" || n[1] + 0 < bestn) { best = $0; bestn = n[1] + 0 } } END { if (best != "") print "changes: " best }'
done
bash "$top/tests/harness/suite_cleanup.sh" "$suite" >/dev/null 2>&1
echo "change-matrix: $(( $(date +%s) - start )) s with $jobs prefixes side by side on $(nproc) cores; the logs are in $logs"
exit $status
