#!/usr/bin/env bash
# The fault matrix (not part of scripts/test.sh): the setup ended hard at every point of
# an installation over a prior one and then stopped at once, stopped after its
# shortcuts, completed or uninstalled, and ended hard at every point of an uninstall
# and uninstalled again (the ctest label "matrix", tests/e2e/test_fault_matrix_*.cpp).
# Builds, runs them and prints one line per point and the counts.
#   BUILD_DIR=build-x scripts/fault-matrix.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" >/dev/null || exit 1
build=${BUILD_DIR:-$top/build}
log=$build/fault-matrix.log
start=$(date +%s)
ctest --test-dir "$build" -L matrix --parallel 4 -V >"$log" 2>&1
status=$?
# One block per program, in the order of its points.
grep -E '^[0-9]+: matrix' "$log" | sort -s -t: -k1,1n | sed -E 's/^[0-9]+: //'
grep -E 'tests passed|tests failed|\*\*\*Failed' "$log"
echo "fault-matrix: $(( $(date +%s) - start )) s; the full output is in $log"
exit $status
