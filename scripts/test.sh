#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both trees, runs ctest (host unit
# tests, Wine unit tests and the end-to-end scenarios under Wine and Xvfb). The fault
# matrix's long runs (label "matrix") are left out; scripts/fault-matrix.sh runs them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -LE matrix "$@"
