#!/usr/bin/env bash
# Install benchmark: our setup against a general-purpose installer and a plain copy, in
# one Wine prefix, in one run, for two publications:
#   sample      the build's own setup (build/target/QuillmarkAtlasSetup.exe);
#   full-size   the same data files with a program of 1,739,408 bytes of real
#               program-like content (the sample program followed by the bytes of one
#               of the build's own Windows programs, stripped: machine code, import
#               tables, resources), stored method 3; its setup is built here with
#               scripts/make-setup.sh --test-signing.
# The peer is NSIS from Debian (installed here when missing), built at benchmark time
# from the same files: solid LZMA, the eight files, an uninstaller, two shortcuts and
# an uninstall entry, run silently; its time is its whole process less an empty
# process's. See bench/install/install_bench.cpp for what is timed and how.
#
# Each publication is measured in two settings of the same prefix, one after the other:
#   bare      Wine without a virtual desktop on the bare X display (Xvfb, no window
#             manager), as a user's desktop is;
#   desktop   with the Wine virtual desktop that the test harness uses (every prefix
#             of the test suite has one, so that parallel tests do not take each
#             other's focus).
#
# Before and after: BASELINE_BUILD names the host build folder of another checkout (for
# example of the main line, built with its own scripts/build.sh); its setups (the sample,
# and the full-size one built here with that checkout's make-setup.sh) then install in
# every round right after ours, and the ratio is taken pair by pair.
#
# Every round also uninstalls each installation with its uninstaller, reads the setup's
# peak memory, and times a Stop clicked during the first data file's read-back.
#
# Editions of a given size: --size MIB builds a publication of the sample program and
# seven data files of MIB MiB together (each file half text, half random bytes), its
# setup with this checkout's scripts/make-setup.sh --test-signing (and the baseline's
# with the baseline's), and measures it without the peer (whose compiler would take
# minutes to pack such an edition) in the desktop setting only (BENCH_SETTINGS, default
# "bare desktop" for the other publications, overrides it). The edition's files and
# setups are deleted at the end; check the disk first: up to ten times MIB is written.
#
# Usage: scripts/bench-install.sh [--size MIB] [ROUNDS] [sample|full|both]   (default 5, both)
# BUILD_DIR as for scripts/build.sh; the sample setup must have been built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)
size_mib=""
if [ "${1:-}" = --size ]; then
  size_mib=${2:-}
  case "$size_mib" in
    '' | *[!0-9]*) echo "bench-install: --size needs a whole number of MiB" >&2; exit 2 ;;
  esac
  shift 2
fi
rounds=${1:-5}
which_ones=${2:-both}
[ -z "$size_mib" ] || which_ones=sized
setup="$build/target/QuillmarkAtlasSetup.exe"
[ -f "$setup" ] || { echo "bench-install: no setup at $setup (run scripts/build.sh first)" >&2; exit 1; }
[ -x "$build/datagen" ] && [ -x "$build/packer" ] ||
  { echo "bench-install: no packer or datagen in $build (run scripts/build.sh first)" >&2; exit 1; }

# The peer installer's compiler, from the distribution (sized editions have no peer).
if [ -z "$size_mib" ] && ! command -v makensis >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq nsis >/dev/null
fi

work="$build/bench-install"
mkdir -p "$work"
# build_constants.h takes the edition's values from the build's generated/edition_values.h.
cxx=(i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -static -static-libgcc -static-libstdc++ -I"$top"
     -I"$build/target/generated")
exe="$work/install_bench.exe"
if [ ! -f "$exe" ] || [ "$top/bench/install/install_bench.cpp" -nt "$exe" ]; then
  "${cxx[@]}" -o "$exe" "$top/bench/install/install_bench.cpp" -lpsapi
fi
empty="$work/empty.exe"
if [ ! -f "$empty" ] || [ "$top/bench/install/empty.cpp" -nt "$empty" ]; then
  "${cxx[@]}" -mwindows -o "$empty" "$top/bench/install/empty.cpp"
fi

prefix_name="Qa[Atlas-2013]"
files=("${prefix_name}1.dat" "${prefix_name}2.dat" "${prefix_name}3.dat" "${prefix_name}4.dat"
       "${prefix_name}5.dat" "${prefix_name}6.dat" "${prefix_name}0.dat" "${prefix_name}.exe")

# The peer's installer of the files in folder $1, written to $2.
make_peer() {
  local dir=$1 out=$2 script="$work/peer.nsi"
  {
    echo 'Unicode true'
    echo 'SetCompressor /SOLID lzma'
    echo 'Name "Quillmark Peer"'
    echo "OutFile \"$out\""
    echo 'InstallDir "$PROGRAMFILES\Quillmark Peer"'
    echo 'RequestExecutionLevel admin'
    echo 'Page directory'
    echo 'Page instfiles'
    echo 'Section'
    echo '  SetShellVarContext all'
    echo '  SetOutPath "$INSTDIR"'
    for f in "${files[@]}"; do echo "  File \"$dir/$f\""; done
    echo '  WriteUninstaller "$INSTDIR\uninstall.exe"'
    echo '  CreateDirectory "$SMPROGRAMS\Quillmark Peer"'
    echo "  CreateShortcut \"\$SMPROGRAMS\\Quillmark Peer\\Quillmark Atlas (2013).lnk\" \"\$INSTDIR\\${prefix_name}.exe\""
    echo '  CreateShortcut "$SMPROGRAMS\Quillmark Peer\Quillmark Atlas (2013) Uninstall.lnk" "$INSTDIR\uninstall.exe"'
    echo '  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmarkPeer" "DisplayName" "Quillmark Peer"'
    echo '  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmarkPeer" "UninstallString" "$INSTDIR\uninstall.exe"'
    echo 'SectionEnd'
    echo 'Section "Uninstall"'
    echo '  SetShellVarContext all'
    echo '  RMDir /r "$INSTDIR"'
    echo '  RMDir /r "$SMPROGRAMS\Quillmark Peer"'
    echo '  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmarkPeer"'
    echo 'SectionEnd'
  } >"$script"
  makensis -V1 "$script"
}

baseline_build=""
baseline_source=""
if [ -n "${BASELINE_BUILD:-}" ]; then
  baseline_build=$(cd "$BASELINE_BUILD" && pwd)
  baseline_source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$baseline_build/CMakeCache.txt")
  [ -f "$baseline_build/target/QuillmarkAtlasSetup.exe" ] && [ -d "$baseline_source" ] ||
    { echo "bench-install: BASELINE_BUILD has no built setup or no source folder" >&2; exit 1; }
fi

runs=()
if [ "$which_ones" = sample ] || [ "$which_ones" = both ]; then
  mkdir -p "$work/sample"
  make_peer "$build/target/publication" "$work/sample/peer-setup.exe"
  runs+=("sample|$setup|$work/sample/peer-setup.exe|${baseline_build:+$baseline_build/target/QuillmarkAtlasSetup.exe}")
fi
if [ "$which_ones" = full ] || [ "$which_ones" = both ]; then
  full="$work/full"
  mkdir -p "$full/files"
  for f in "${files[@]}"; do
    [ "$f" = "${prefix_name}.exe" ] || cp -p "$build/target/publication/$f" "$full/files/$f"
  done
  code_source="$build/target/tests/wine/test_shortcuts.exe"
  [ -f "$code_source" ] || code_source=$(ls "$build"/target/tests/wine/test_*.exe | head -1)
  i686-w64-mingw32-strip -o "$full/code.exe" "$code_source"
  "$build/datagen" program "$full/files/${prefix_name}.exe" 1739408 \
    "$build/target/publication/${prefix_name}.exe" "$full/code.exe"
  PACKER="$build/packer" DATAGEN="$build/datagen" PUBLISHER_BUILD_DIR="$full/build" \
    "$top/scripts/make-setup.sh" --test-signing "$full/files" "$full/QuillmarkAtlasSetup.exe" >"$full/make-setup.log" 2>&1 ||
    { tail -20 "$full/make-setup.log" >&2; echo "bench-install: the full-size setup did not build" >&2; exit 1; }
  make_peer "$full/files" "$full/peer-setup.exe"
  full_baseline=""
  if [ -n "$baseline_build" ]; then
    full_baseline="$full/baseline/QuillmarkAtlasSetup.exe"
    mkdir -p "$full/baseline"
    PACKER="$baseline_build/packer" DATAGEN="$baseline_build/datagen" PUBLISHER_BUILD_DIR="$full/baseline/build" \
      "$baseline_source/scripts/make-setup.sh" --test-signing "$full/files" "$full_baseline" >"$full/baseline/make-setup.log" 2>&1 ||
      { tail -20 "$full/baseline/make-setup.log" >&2; echo "bench-install: the baseline's full-size setup did not build" >&2; exit 1; }
  fi
  runs+=("full-size|$full/QuillmarkAtlasSetup.exe|$full/peer-setup.exe|$full_baseline")
fi
if [ "$which_ones" = sized ]; then
  sized="$work/size-$size_mib"
  rm -rf "$sized"
  mkdir -p "$sized/files"
  trap 'rm -rf "$sized"' EXIT
  # Seven data files of equal size (the last takes the rest), each its first half text
  # (the sample's data files over and over), its second half random bytes.
  total=$((size_mib * 1048576))
  each=$((total / 7))
  for k in 1 2 3 4 5 6 0; do
    n=$each
    [ "$k" != 0 ] || n=$((total - 6 * each))
    text=$((n / 2))
    {
      while cat "$build"/target/publication/"${prefix_name}"[0-9].dat; do :; done | head -c "$text" || true
      head -c $((n - text)) /dev/urandom
    } >"$sized/files/${prefix_name}$k.dat"
  done
  cp -p "$build/target/publication/${prefix_name}.exe" "$sized/files/"
  echo "bench-install: building the $size_mib MiB edition's setup (df: $(df -h --output=avail "$work" | tail -1))"
  PACKER="$build/packer" DATAGEN="$build/datagen" PUBLISHER_BUILD_DIR="$sized/build" \
    "$top/scripts/make-setup.sh" --test-signing "$sized/files" "$sized/QuillmarkAtlasSetup.exe" >"$sized/make-setup.log" 2>&1 ||
    { tail -20 "$sized/make-setup.log" >&2; echo "bench-install: the $size_mib MiB setup did not build" >&2; exit 1; }
  rm -rf "$sized/build"  # its intermediate copies of the payload
  sized_baseline=""
  if [ -n "$baseline_build" ]; then
    sized_baseline="$sized/baseline/QuillmarkAtlasSetup.exe"
    mkdir -p "$sized/baseline"
    PACKER="$baseline_build/packer" DATAGEN="$baseline_build/datagen" PUBLISHER_BUILD_DIR="$sized/baseline/build" \
      "$baseline_source/scripts/make-setup.sh" --test-signing "$sized/files" "$sized_baseline" >"$sized/baseline/make-setup.log" 2>&1 ||
      { tail -20 "$sized/baseline/make-setup.log" >&2; echo "bench-install: the baseline's $size_mib MiB setup did not build" >&2; exit 1; }
    rm -rf "$sized/baseline/build"
  fi
  runs+=("$size_mib MiB|$sized/QuillmarkAtlasSetup.exe|-|$sized_baseline")
fi

suite="$work/suite"
cleanup() {
  "$top/tests/harness/suite_cleanup.sh" "$suite" --quiet
  [ -z "$size_mib" ] || rm -rf "$sized"
}
trap cleanup EXIT
"$top/tests/harness/suite_setup.sh" "$suite" >/dev/null
SUITE_DIR="$suite"
. "$top/tests/harness/wine_env.sh"
export WINEPREFIX="$work/prefix"
rm -rf "$WINEPREFIX"
cp -a "$suite/template" "$WINEPREFIX"
winpath() { winepath -w "$1" 2>/dev/null; }

echo "bench-install: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
status=0
settings=${BENCH_SETTINGS:-bare desktop}
[ -z "$size_mib" ] || settings=${BENCH_SETTINGS:-desktop}
for setting in $settings; do
  if [ "$setting" = bare ]; then
    wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
  else
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
  fi
  timeout 60 wineserver -w || true
  for run in "${runs[@]}"; do
    IFS='|' read -r label our peer base <<<"$run"
    [ "$peer" = - ] || peer=$(winpath "$peer")
    args=("$(winpath "$exe")" "$(winpath "$our")" "$peer" "$(winpath "$empty")" "$rounds" "$label, $setting")
    [ -z "$base" ] || args+=("$(winpath "$base")")
    timeout 1800 wine "${args[@]}" || status=1
  done
  timeout 60 wineserver -w || true
done
echo "bench-install: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
rm -rf "$WINEPREFIX"
exit $status
