#!/usr/bin/env bash
# Fixture set-up of the scenarios that run in a 64-bit prefix (ctest test
# wine.suite_setup64, after wine.suite_setup, whose Xvfb it shares): makes the run's
# 64-bit template prefix SUITE_DIR/template64 (Debian's wine64), as make_template.sh
# makes every template. Only the tests that need it pull it into a run; suite_cleanup.sh
# removes it with the 32-bit one.
# Usage: suite_setup64.sh SUITE_DIR
set -uo pipefail
SUITE_DIR=${1:?usage: suite_setup64.sh SUITE_DIR}
SUITE_DIR=$(cd "$SUITE_DIR" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "suite_setup64: $*" >&2; exit 1; }

[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 \
  || fail "the 64-bit Wine loader is missing (Debian package wine64; scripts/install-deps.sh installs it)"
. "$here/wine_env.sh"
. "$here/make_template.sh"
make_template "$SUITE_DIR/template64" win64
