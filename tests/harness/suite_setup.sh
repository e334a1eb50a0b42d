#!/usr/bin/env bash
# Fixture set-up of the Windows-side tests (ctest test wine.suite_setup):
#   1. stops the Xvfb that an interrupted earlier run of this suite left behind;
#   2. starts one Xvfb for the whole run on a display that no one uses (Xvfb picks
#      it with -displayfd) and records its number and process id;
#   3. makes the run's template prefix, a 32-bit one (make_template.sh). The 64-bit
#      prefix of the scenarios that need one is made by suite_setup64.sh.
# Usage: suite_setup.sh SUITE_DIR
set -uo pipefail
SUITE_DIR=${1:?usage: suite_setup.sh SUITE_DIR}
mkdir -p "$SUITE_DIR"
SUITE_DIR=$(cd "$SUITE_DIR" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "suite_setup: $*" >&2; exit 1; }

"$here/suite_cleanup.sh" "$SUITE_DIR" --quiet
rm -rf "$SUITE_DIR/runs" "$SUITE_DIR/template" "$SUITE_DIR/display" "$SUITE_DIR/displayfd"
mkdir -p "$SUITE_DIR/runs"

# Xvfb writes the display number it chose to file descriptor 3 once it accepts
# connections. Its output goes to a file so that ctest does not wait on its pipes.
: > "$SUITE_DIR/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$SUITE_DIR/displayfd" </dev/null >"$SUITE_DIR/xvfb.log" 2>&1 &
echo $! > "$SUITE_DIR/xvfb.pid"
display=""
for _ in $(seq 1 200); do
  display=$(tr -dc 0-9 < "$SUITE_DIR/displayfd")
  [ -n "$display" ] && break
  kill -0 "$(cat "$SUITE_DIR/xvfb.pid")" 2>/dev/null || break
  sleep 0.05
done
[ -n "$display" ] || { cat "$SUITE_DIR/xvfb.log" >&2; fail "Xvfb did not start"; }
echo "$display" > "$SUITE_DIR/display"
echo "suite_setup: Xvfb on :$display (pid $(cat "$SUITE_DIR/xvfb.pid"))"

. "$here/wine_env.sh"
. "$here/make_template.sh"
make_template "$SUITE_DIR/template" win32
