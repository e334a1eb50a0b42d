#!/usr/bin/env bash
# Codec benchmark: runs bench_codec (method-3 decode and encode throughput, decoder
# memory) and, in the same run, times gzip -d and xz -d on the same two buffers and
# compares the compressed sizes with gzip -9 and xz -9. Prints ratios. The executable
# data is a program of the publication's full size (see below).
#
# The setup itself is a 32-bit Windows program, so the same two buffers are decoded
# once more by the target tree's bench_decode.exe under Wine (the item reader on a real
# file, built with the setup's compile options; in a prefix of its own below the work
# folder), and that rate is compared with xz -d as well.
#   BUILD_DIR=build-codec scripts/bench-codec.sh
#
# Before and after: BASELINE_BUILD names the host build folder of another checkout (for
# example of the main line, built with its own scripts/build.sh). The decoders of both
# builds, host (bench_codec) and the setup's own under Wine (bench_decode.exe), then
# decode the same items in alternating rounds, with a file of 4,000,000 zero bytes as a
# third item (the models reach the top shift and their counts wrap); each round prints
# the load and the ratio ours / baseline, and the end the best of all rounds of each.
#   BASELINE_BUILD=/path/to/main/build scripts/bench-codec.sh [ROUNDS]   (default 6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
bench=$build/bench_codec
[ -x "$bench" ] || { echo "bench_codec not built in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The executable-like data: the full-size program of the install benchmark (1,739,408
# bytes: the sample program, then one of the build's Windows programs, stripped), made
# here the same way; the sample program when the target tree has no test program.
text="$build/target/publication/Qa[Atlas-2013]1.dat"
program="$build/target/publication/Qa[Atlas-2013].exe"
code=$(ls "$build"/target/tests/wine/test_shortcuts.exe "$build"/target/tests/wine/test_*.exe 2>/dev/null | head -1 || true)
if [ -n "$code" ] && [ -x "$build/datagen" ] && command -v i686-w64-mingw32-strip >/dev/null; then
  i686-w64-mingw32-strip -o "$work/code.exe" "$code"
  "$build/datagen" program "$work/program.exe" 1739408 "$program" "$work/code.exe"
  program="$work/program.exe"
fi

"$bench" "$text" "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/bench.json" --benchmark_out_format=json | tee "$work/bench.txt"

# Median bytes per second of one benchmark, from the JSON report.
median_rate() {
  python3 - "$work/bench.json" "$1" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2] + "_median":
        print(b["bytes_per_second"])
PY
}

# Seconds per run of a command, median of 5 runs of a loop of n runs.
time_loop() {
  local n=$1; shift
  python3 - "$n" "$@" <<'PY'
import subprocess, sys, time, statistics
n = int(sys.argv[1]); cmd = sys.argv[2:]
samples = []
for _ in range(5):
    start = time.perf_counter()
    for _ in range(n):
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    samples.append((time.perf_counter() - start) / n)
print(statistics.median(samples))
PY
}

# The Windows build's decoder, when the target tree and Wine are there.
wine_decode="$build/target/bench_decode.exe"
if [ -f "$wine_decode" ] && [ -x "$build/packer" ] && command -v wine >/dev/null; then
  SUITE_DIR="$work/wine"
  mkdir -p "$SUITE_DIR"
  . "$top/tests/harness/wine_env.sh"
  export WINEPREFIX="$work/wine/prefix"
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
else
  wine_decode=""
fi

echo
printf '%-11s %9s %9s %9s %9s | %10s %10s %10s | %8s %8s\n' data input method3 gzip-9 xz-9 \
  "m3 MB/s" "gzip MB/s" "xz MB/s" "m3/gzip" "m3/xz"
while read -r _ name rest; do
  path=$(sed -n 's/.*path=\(.*\) input=.*/\1/p' <<<"$rest")
  input=$(sed -n 's/.*input=\([0-9]*\).*/\1/p' <<<"$rest")
  m3=$(sed -n 's/.*method3=\([0-9]*\).*/\1/p' <<<"$rest")
  if [ "$path" = "(synthetic)" ] || [ ! -f "$path" ]; then
    echo "$name: synthetic data, no comparison with the standard tools"; continue
  fi
  gzip -9 -c "$path" >"$work/$name.gz"
  xz -9 -c "$path" >"$work/$name.xz"
  gz=$(stat -c %s "$work/$name.gz"); xzs=$(stat -c %s "$work/$name.xz")
  bench_name=BM_Decode$([ "$name" = text ] && echo Text || echo Executable)
  m3rate=$(median_rate "$bench_name")
  n=$(( input < 200000 ? 50 : 10 ))
  gzt=$(time_loop $n gzip -d -c "$work/$name.gz")
  xzt=$(time_loop $n xz -d -c "$work/$name.xz")
  xz_seconds=$xzt
  python3 - "$name" "$input" "$m3" "$gz" "$xzs" "$m3rate" "$gzt" "$xzt" <<'PY'
import sys
name, size, m3, gz, xz = sys.argv[1], *map(int, sys.argv[2:6])
m3rate, gzt, xzt = map(float, sys.argv[6:9])
gzrate, xzrate = size / gzt, size / xzt
print(f"{name:<11} {size:9d} {m3:9d} {gz:9d} {xz:9d} | {m3rate/1e6:10.2f} {gzrate/1e6:10.2f} {xzrate/1e6:10.2f} |"
      f" {m3rate/gzrate:8.3f} {m3rate/xzrate:8.3f}")
print(f"{'':<11} ratios of size: method3/input {m3/size:.3f}, gzip-9/input {gz/size:.3f}, xz-9/input {xz/size:.3f},"
      f" method3/gzip-9 {m3/gz:.3f}, method3/xz-9 {m3/xz:.3f}")
PY
  if [ -n "$wine_decode" ]; then
    "$build/packer" encode --in "$path" --out "$work/$name.m3"
    wine_line=$(wine "$wine_decode" "$(winepath -w "$work/$name.m3" 2>/dev/null)" "$(winepath -w "$path" 2>/dev/null)" 7 | tr -d '\r')
    python3 - "$name" "$wine_line" "$xz_seconds" "$input" <<'PY'
import sys
name, line, xzt, size = sys.argv[1], sys.argv[2].split(), float(sys.argv[3]), int(sys.argv[4])
rate = float(line[3]) * 1e6
print(f"{'':<11} the setup's own decoder (Windows build under Wine, item reader): {rate/1e6:.2f} MB/s,"
      f" {rate/(size/xzt):.3f} of xz -d")
PY
  fi
done < <(grep '^data ' "$work/bench.txt")
echo "(gzip and xz times include process start-up; they are whole-command times per file)"
grep '^memory ' "$work/bench.txt"

[ -n "${BASELINE_BUILD:-}" ] || exit 0
baseline=$(cd "$BASELINE_BUILD" && pwd)
[ -x "$baseline/bench_codec" ] || { echo "bench-codec: no bench_codec in $baseline" >&2; exit 1; }
head -c 4000000 /dev/zero >"$work/zeros"
for name in text executable zeros; do
  case $name in text) path=$text ;; executable) path=$program ;; zeros) path=$work/zeros ;; esac
  cp "$path" "$work/$name.data"
  "$build/packer" encode --in "$work/$name.data" --out "$work/$name.data.m3" >/dev/null
done
echo
echo "before and after: ours $build, baseline $baseline"
python3 - "${1:-6}" "$build" "$baseline" "$work" "${wine_decode:+wine}" <<'PY'
import json, os, subprocess, sys
rounds, ours, base, work, wine = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
names = ["text", "executable", "zeros"]
def host(build, name):
    # The item as the text dataset of bench_codec; best of its 5 repetitions.
    path = f"{work}/{name}.data"
    out = subprocess.run([build + "/bench_codec", path, path, "--benchmark_filter=BM_DecodeText$",
                          "--benchmark_repetitions=5", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    report = json.loads(out[:out.rindex("}") + 1])
    return max(b["bytes_per_second"] for b in report["benchmarks"] if b.get("run_type") == "iteration") / 1e6
def setup_decoder(build, name):
    win = lambda p: subprocess.run(["winepath", "-w", p], capture_output=True, text=True).stdout.strip()
    out = subprocess.run(["wine", build + "/target/bench_decode.exe", win(f"{work}/{name}.data.m3"),
                          win(f"{work}/{name}.data"), "5"], capture_output=True, text=True, check=True).stdout
    return float(out.split()[3])
kinds = [("host", host)] + ([("wine", setup_decoder)] if wine else [])
rates = {}
for r in range(rounds):
    cells = []
    for name in names:
        for kind, measure in kinds:
            order = [("ours", ours), ("base", base)] if r % 2 else [("base", base), ("ours", ours)]
            for tag, build in order:
                rates.setdefault((name, kind, tag), []).append(measure(build, name))
            o, b = rates[(name, kind, "ours")][-1], rates[(name, kind, "base")][-1]
            cells.append(f"{name} {kind} {b:.2f} -> {o:.2f} ({o / b:.3f}x)")
    print(f"round {r + 1}, load {os.getloadavg()[0]:.1f}: " + " | ".join(cells), flush=True)
print(f"best of {rounds} rounds, MB/s (load at the end {os.getloadavg()[0]:.1f}):")
print(f"{'data':<11} {'decoder':<36} {'baseline':>9} {'ours':>9} {'ratio':>7}")
for name in names:
    for kind, _ in kinds:
        b, o = max(rates[(name, kind, "base")]), max(rates[(name, kind, "ours")])
        label = "host build" if kind == "host" else "the setup's own (i686, under Wine)"
        print(f"{name:<11} {label:<36} {b:9.2f} {o:9.2f} {o / b:7.3f}")
PY
