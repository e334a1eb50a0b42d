#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when it is missing:
# the host toolchain, mingw-w64 for the 32-bit Windows target, Wine (with the i386
# architecture, and the 64-bit loader for the scenarios in a 64-bit prefix), a virtual
# display and the signing tools. Runs apt as root or through sudo.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
# A package that dpkg has installed (not one removed with its configuration kept).
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have python3 || need+=(python3)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686 binutils-mingw-w64-i686)
# The win32 thread variant builds the shipped programs (cmake/win32_threads.sh).
have i686-w64-mingw32-g++-win32 || need+=(g++-mingw-w64-i686-win32)
have osslsigncode || need+=(osslsigncode)
have openssl || need+=(openssl)
have Xvfb || need+=(xvfb)
have xauth || need+=(xauth)
have xwd || need+=(x11-apps)
have xwininfo || need+=(x11-utils)
# Real pointer and keyboard input (the X test extension) for the end-to-end scenarios.
have xdotool || need+=(xdotool)
# ImageMagick's convert (another program of that name may come first on the PATH).
imagemagick_convert() {
  local c
  for c in $(type -ap convert); do
    "$c" -version 2>/dev/null | grep -q ImageMagick && { echo "$c"; return 0; }
  done
  return 1
}
imagemagick_convert >/dev/null || need+=(imagemagick)
# A time-stamping authority on 127.0.0.1 for the signing tests (openssl ts behind it).
have socat || need+=(socat)
have xz || need+=(xz-utils)
have gzip || need+=(gzip)
[ -d /usr/src/googletest/googletest ] || need+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
wine_ok=1
have wine || wine_ok=0
installed wine32:i386 || wine_ok=0
# Debian's wine64: the 64-bit loader and wineserver, for the scenarios that run in a
# 64-bit prefix (the setup stays a 32-bit program there, as on every current Windows).
installed wine64 || need+=(wine64)

if [ ${#need[@]} -eq 0 ] && [ $wine_ok -eq 1 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if [ $wine_ok -eq 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  need+=(wine wine32:i386)
fi
echo "install-deps: installing ${need[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${need[@]}"
