#!/usr/bin/env bash
# Fixture clean-up of the Windows-side tests (ctest test wine.suite_cleanup): stops
# the run's Xvfb (only the process this suite started, by its recorded id) and removes
# the template prefixes (the 32-bit one and, when a run made it, the 64-bit one). Prefixes of failed tests stay in SUITE_DIR/runs for inspection
# until the next run's set-up.
# Usage: suite_cleanup.sh SUITE_DIR [--quiet]
set -uo pipefail
SUITE_DIR=${1:?usage: suite_cleanup.sh SUITE_DIR [--quiet]}
quiet=${2:-}
pidfile="$SUITE_DIR/xvfb.pid"
if [ -f "$pidfile" ]; then
  pid=$(cat "$pidfile")
  # Only a process that is still our Xvfb (the id may have been reused since).
  if [ -n "$pid" ] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q '^Xvfb -displayfd 3 '; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    [ -n "$quiet" ] || echo "suite_cleanup: stopped Xvfb (pid $pid)"
  fi
  rm -f "$pidfile"
fi
rm -f "$SUITE_DIR/display"
rm -rf "$SUITE_DIR/template" "$SUITE_DIR/template64"
if [ -z "$quiet" ] && [ -d "$SUITE_DIR/runs" ]; then
  left=$(ls "$SUITE_DIR/runs" 2>/dev/null)
  [ -z "$left" ] || echo "suite_cleanup: prefixes of failed tests kept in $SUITE_DIR/runs: $left"
fi
exit 0
