#!/usr/bin/env bash
# Runs one Windows-side test program under Wine in a prefix of its own.
#
# Usage: run_wine_test.sh --suite SUITE_DIR --name TEST --exe PROGRAM.exe
#                         [--template NAME] [--timeout SECONDS] [--pre HOST_SCRIPT]
#                         [--post HOST_SCRIPT] [--dump WINDOW_DUMP.exe] [-- ARGS...]
#
#   1. clones the run's template prefix SUITE_DIR/NAME (template, made by
#      suite_setup.sh, unless --template names another, such as the 64-bit template64
#      of suite_setup64.sh) with cp -a into SUITE_DIR/runs/TEST/prefix (never hard
#      links: registry writes would reach the template); WINEARCH is the template's;
#   2. if the --pre HOST_SCRIPT exists, runs it on the host with bash (it prepares what
#      the program needs, e.g. files in the prefix); the test fails when it fails;
#      then runs PROGRAM.exe ARGS with wine, with a time-out, on the suite's Xvfb, in
#      SUITE_DIR/runs/TEST as the working folder; a program that runs out of time is
#      ended after WINDOW_DUMP.exe has printed the windows on the screen;
#   3. if the program passed and the --post HOST_SCRIPT exists, runs it on the host
#      with bash; the test fails when it fails;
#   4. waits for the prefix's wineserver to end (`wineserver -w`, at most 15 s); Wine
#      processes still running then are listed with the windows on the screen, killed
#      (`wineserver -k`) and fail the test;
#   5. on failure prints what the test left behind: files created or changed in the
#      prefix's drive C and registry values added, changed or removed (compared with
#      the template), and keeps the prefix; on success removes it.
# The exit status is the program's (or the pre-step's or post-check's, or 1 for a harness
# failure).
#
# Environment of the program, the pre-step and the post-check (besides what ctest sets:
# SETUP_EXE_HOST, TARGET_DIR, SOURCE_DIR, BUILD_DIR and, when the build makes one,
# SIGNING_CA, all host paths):
#   WINEPREFIX, TEST_PREFIX   the test's prefix (host path)
#   DRIVE_C                   its drive C (host path)
#   TEST_RUN_DIR              SUITE_DIR/runs/TEST, the program's working folder
#   SETUP_EXE                 the setup as a Windows path (winepath -w)
#   DISPLAY, HOME, WINEDEBUG, WINEDLLOVERRIDES   as in wine_env.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

SUITE_DIR="" name="" exe="" template_name=template limit=120 pre="" post="" dump=""
while [ $# -gt 0 ]; do
  case "$1" in
    --suite) SUITE_DIR=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --exe) exe=$2; shift 2 ;;
    --template) template_name=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --pre) pre=$2; shift 2 ;;
    --post) post=$2; shift 2 ;;
    --dump) dump=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "run_wine_test: unknown argument $1" >&2; exit 1 ;;
  esac
done
[ -n "$SUITE_DIR" ] && [ -n "$name" ] && [ -n "$exe" ] || { echo "run_wine_test: --suite, --name and --exe are required" >&2; exit 1; }
SUITE_DIR=$(cd "$SUITE_DIR" 2>/dev/null && pwd) || { echo "run_wine_test: no suite folder" >&2; exit 1; }
exe=$(cd "$(dirname "$exe")" 2>/dev/null && pwd)/$(basename "$exe")
[ -z "$pre" ] || pre=$(cd "$(dirname "$pre")" 2>/dev/null && pwd)/$(basename "$pre")
[ -z "$dump" ] || dump=$(cd "$(dirname "$dump")" 2>/dev/null && pwd)/$(basename "$dump")
[ -z "$post" ] || post=$(cd "$(dirname "$post")" 2>/dev/null && pwd)/$(basename "$post")
template="$SUITE_DIR/$template_name"
[ -f "$template/.harness-ready" ] || { echo "run_wine_test: no template prefix in $template (did wine.suite_setup run and pass?)" >&2; exit 1; }
[ -f "$exe" ] || { echo "run_wine_test: test program $exe is missing" >&2; exit 1; }

. "$here/wine_env.sh"
# The architecture the template was made for (make_template.sh writes it).
arch=$(cat "$template/.harness-ready")
[ -z "$arch" ] || export WINEARCH="$arch"
run_dir="$SUITE_DIR/runs/$name"
rm -rf "$run_dir"
mkdir -p "$run_dir"
export TEST_RUN_DIR="$run_dir"
export WINEPREFIX="$run_dir/prefix"
export TEST_PREFIX="$WINEPREFIX"
export DRIVE_C="$WINEPREFIX/drive_c"
cp -a "$template" "$WINEPREFIX" || { echo "run_wine_test: could not clone the template prefix" >&2; exit 1; }
touch "$run_dir/.started"
export GTEST_COLOR=no

# A server that lingers 1 s after its last client instead of 3 s: the wine calls of one
# test follow each other closely, and the final wait is shorter.
wineserver -p1

if [ -n "${SETUP_EXE_HOST:-}" ] && [ -f "$SETUP_EXE_HOST" ]; then
  SETUP_EXE=$(winepath -w "$SETUP_EXE_HOST" 2>/dev/null | tr -d '\r')
  export SETUP_EXE
fi

cd "$run_dir" || exit 1
rc=0
if [ -n "$pre" ] && [ -f "$pre" ]; then
  echo "run_wine_test: pre-step $(basename "$pre")"
  bash "$pre"
  rc=$?
  [ $rc -eq 0 ] || echo "run_wine_test: pre-step failed with status $rc" >&2
fi
# What is on the screen, printed before a stuck test's processes are ended.
dump_windows() {
  [ -n "$dump" ] && [ -f "$dump" ] || return 0
  echo "---- windows on the screen ----"
  timeout 20 wine "$dump" 2>&1 | head -150
}

if [ $rc -eq 0 ]; then
  wine "$exe" "$@" &
  program=$!
  deadline=$((SECONDS + limit))
  while kill -0 "$program" 2>/dev/null && [ $SECONDS -lt "$deadline" ]; do sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "run_wine_test: $name did not finish within $limit s" >&2
    dump_windows
    kill "$program" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    rc=124
  else
    wait "$program"
    rc=$?
  fi
fi

if [ $rc -eq 0 ] && [ -n "$post" ] && [ -f "$post" ]; then
  echo "run_wine_test: post-check $(basename "$post")"
  bash "$post"
  rc=$?
  [ $rc -eq 0 ] || echo "run_wine_test: post-check failed with status $rc" >&2
fi

# Processes of this prefix (the wine loader keeps WINEPREFIX in its environment).
prefix_processes() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p" = "/proc/$$" ] && continue
    { tr '\0' '\n' < "$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null || continue
    printf '  %s %s\n' "${p#/proc/}" "$(tr '\0' ' ' 2>/dev/null < "$p/cmdline")"
  done
}

if ! timeout 15 wineserver -w; then
  echo "run_wine_test: Wine processes still running 15 s after the test program ended:" >&2
  dump_windows
  prefix_processes | grep -v -e wineserver -e 'timeout ' -e services.exe -e winedevice.exe \
    -e plugplay.exe -e svchost.exe -e 'explorer.exe /desktop' -e rpcss.exe >&2
  wineserver -k
  timeout 20 wineserver -w
  [ $rc -ne 0 ] || rc=1
fi

# Registry lines of a .reg file as "[key] value" records, without time stamps.
reg_records() {
  awk '
    /^#/ { next }
    /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); next }
    /^$/ { next }
    # Device entries that the display driver rewrites at every start.
    key ~ /^\[System\\\\CurrentControlSet\\\\(Control\\\\Class|Enum)\\\\/ { next }
    { print key " " $0 }
  ' "$1" | sort
}

if [ $rc -ne 0 ]; then
  echo "---- what $name left in its prefix ($WINEPREFIX) ----"
  echo "files created or changed on drive C:"
  (cd "$DRIVE_C" && find . -newer "$run_dir/.started" \( -type f -o -type l \) \
      -not -path './windows/*' -printf '  %p (%s bytes)\n' | sort | head -80)
  for hive in user.reg system.reg; do
    [ -f "$template/$hive" ] && [ -f "$WINEPREFIX/$hive" ] || continue
    echo "registry changes in $hive (+ added or new value, - removed or old value):"
    diff <(reg_records "$template/$hive") <(reg_records "$WINEPREFIX/$hive") \
      | sed -n -e 's/^< /  - /p' -e 's/^> /  + /p' | head -80
  done
  echo "the prefix is kept for inspection"
else
  cd "$SUITE_DIR" && rm -rf "$run_dir"
fi
exit $rc
