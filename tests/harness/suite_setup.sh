#!/usr/bin/env bash
# Fixture set-up of the Windows-side tests (ctest test wine.suite_setup):
#   1. stops the Xvfb that an interrupted earlier run of this suite left behind;
#   2. starts one Xvfb for the whole run on a display that no one uses (Xvfb picks
#      it with -displayfd) and records its number and process id;
#   3. makes the run's one template prefix: wineboot -i, then the X11 driver's
#      Managed=N (hiding or destroying a window otherwise costs about 2 s) and a
#      virtual desktop for each prefix (below), then waits for the wineserver to end so
#      that the registry files are written.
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
export WINEPREFIX="$SUITE_DIR/template"
start=$(date +%s)
timeout 180 wineboot -i >"$SUITE_DIR/wineboot.log" 2>&1 || { tail -20 "$SUITE_DIR/wineboot.log" >&2; fail "wineboot -i failed"; }
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >>"$SUITE_DIR/wineboot.log" 2>&1 || fail "could not set the X11 driver's Managed value"
# Each prefix shows its windows inside a virtual desktop of its own. The tests share one
# X server, and without a desktop of their own one test's window activation takes the X
# input focus from another test's windows, which Wine then deactivates: focus checks
# failed at random under parallel runs.
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
  >>"$SUITE_DIR/wineboot.log" 2>&1 || fail "could not set the virtual desktop"
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x1024 /f \
  >>"$SUITE_DIR/wineboot.log" 2>&1 || fail "could not set the virtual desktop's size"
timeout 120 wineserver -w || { wineserver -k; fail "the template's wineserver did not end"; }
grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" || fail "Managed=N is missing from the template's registry"
grep -q '"Desktop"="Default"' "$WINEPREFIX/user.reg" || fail "the virtual desktop is missing from the template's registry"
touch "$WINEPREFIX/.harness-ready"
echo "suite_setup: template prefix $WINEPREFIX ready in $(( $(date +%s) - start )) s"
