#!/usr/bin/env bash
# Builds the setup and starts it under Wine, then saves a screenshot of its dialog.
#
#   scripts/run-setup.sh [--fresh]
#
# Installs what is missing (scripts/install-deps.sh, through scripts/build.sh), builds
# both trees, and runs build/target/QuillmarkAtlasSetup.exe in a Wine prefix of its own
# (build/run-setup/prefix; HOME points into build/run-setup, so nothing is written to
# the real home). --fresh starts from a new prefix, as on a machine that has never seen
# the setup; otherwise an installation made in an earlier run is still there.
#
# With a display ($DISPLAY answers), the setup opens there and the script waits until
# it ends. Without one, the setup runs on a virtual display (Xvfb) of its own; the
# script saves the screenshot, ends the setup and stops the virtual display.
# The screenshot is build/run-setup/setup-dialog.png (BUILD_DIR moves build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fresh=0
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=1 ;;
    *) echo "usage: scripts/run-setup.sh [--fresh]" >&2; exit 2 ;;
  esac
done

"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}
setup="$build/target/QuillmarkAtlasSetup.exe"
[ -f "$setup" ] || { echo "run-setup: $setup was not built" >&2; exit 1; }

SUITE_DIR="$build/run-setup"
mkdir -p "$SUITE_DIR"
rm -f "$SUITE_DIR/display"
. "$top/tests/harness/wine_env.sh"
export WINEPREFIX="$SUITE_DIR/prefix"
[ $fresh -eq 0 ] || rm -rf "$WINEPREFIX"
shot="$SUITE_DIR/setup-dialog.png"
title="Setup - Quillmark Atlas (2013)"

xvfb_pid=""
stop_xvfb() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap stop_xvfb EXIT

if [ -n "${DISPLAY:-}" ] && xwininfo -root >/dev/null 2>&1; then
  virtual=0
  echo "run-setup: using the display $DISPLAY"
else
  virtual=1
  : > "$SUITE_DIR/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$SUITE_DIR/displayfd" </dev/null \
    >"$SUITE_DIR/xvfb.log" 2>&1 &
  xvfb_pid=$!
  number=""
  for _ in $(seq 1 200); do
    number=$(tr -dc 0-9 < "$SUITE_DIR/displayfd" || true)
    [ -n "$number" ] && break
    sleep 0.05
  done
  [ -n "$number" ] || { cat "$SUITE_DIR/xvfb.log" >&2; echo "run-setup: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
  echo "run-setup: no display; using the virtual display $DISPLAY"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "run-setup: making the Wine prefix $WINEPREFIX (takes a few seconds)"
  wineboot -i >"$SUITE_DIR/wineboot.log" 2>&1
fi
# Without a window manager (the virtual display) Wine's own window handling is much
# faster; on a real display the window manager frames and moves the dialog.
if [ $virtual -eq 1 ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
else
  wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
fi

wine "$setup" &
setup_pid=$!

# The dialog's X window, once it is mapped: "0x... "title": ..." in the window tree.
window=""
for _ in $(seq 1 300); do
  window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$setup_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "run-setup: the setup's dialog did not appear" >&2
  wineserver -k
  exit 1
fi
# The dialog is mapped; give it a moment to paint its controls before the capture.
sleep 1
# ImageMagick's convert, wherever it stands on the PATH.
convert=""
for c in $(type -ap convert); do
  if "$c" -version 2>/dev/null | grep -q ImageMagick; then convert=$c; break; fi
done
[ -n "$convert" ] || { echo "run-setup: ImageMagick's convert is not installed" >&2; wineserver -k; exit 1; }
xwd -silent -id "$window" | "$convert" xwd:- "$shot"
echo "run-setup: screenshot of the dialog saved to $shot"

if [ $virtual -eq 1 ]; then
  wineserver -k
  wait "$setup_pid" 2>/dev/null || true
else
  echo "run-setup: the setup is running; this script ends when it does"
  wait "$setup_pid" || true
fi
timeout 20 wineserver -w || wineserver -k
