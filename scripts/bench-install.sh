#!/usr/bin/env bash
# Install benchmark: installs the sample publication with the built setup under Wine and
# reports, from the same run, the time from Accept to Open, the time of a plain copy of
# the same files in the same prefix (CopyFileA), their ratio, and the longest time the
# setup's dialog did not answer (see bench/install/install_bench.cpp).
#
# Usage: scripts/bench-install.sh [ROUNDS]   (BUILD_DIR as for scripts/build.sh; the setup
# must have been built). Each round is a fresh prefix cloned from one template, with its
# own report; ROUNDS defaults to 1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)
rounds=${1:-1}
setup="$build/target/QuillmarkAtlasSetup.exe"
[ -f "$setup" ] || { echo "bench-install: no setup at $setup (run scripts/build.sh first)" >&2; exit 1; }

work="$build/bench-install"
mkdir -p "$work"
exe="$work/install_bench.exe"
if [ ! -f "$exe" ] || [ "$top/bench/install/install_bench.cpp" -nt "$exe" ]; then
  i686-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -static -static-libgcc -static-libstdc++ \
    -o "$exe" "$top/bench/install/install_bench.cpp"
fi

suite="$work/suite"
cleanup() { "$top/tests/harness/suite_cleanup.sh" "$suite" --quiet; }
trap cleanup EXIT
"$top/tests/harness/suite_setup.sh" "$suite" >/dev/null
export SETUP_EXE_HOST="$setup"
status=0
for round in $(seq 1 "$rounds"); do
  echo "---- install benchmark, round $round ----"
  bash "$top/tests/harness/run_wine_test.sh" --suite "$suite" --name "bench-$round" --timeout 300 \
    --exe "$exe" || status=1
done
exit $status
