#!/bin/sh
# Runs the file-layer benchmarks and prints how they compare with their
# peers, by wall time and by CPU time (the peers' CPU is their child
# processes'; on a busy machine the CPU ratio is the steadier one): text load+save vs GNU iconv (goal: ratio <= 1.0, memory <= 3x the
# text) and folder listing vs find -maxdepth 1 (goal: ratio <= 1.5).
#   sh bench/textio-vs-iconv.sh [BUILD_DIR]     (default: build)
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" --target tavrin_bench_textio tavrin_bench_iterator >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
bin() { if [ -x "$BUILD/bench/$1" ]; then echo "$BUILD/bench/$1"; else echo "$BUILD/$1"; fi; }
"$(bin tavrin_bench_textio)" --benchmark_out="$OUT/textio.json" --benchmark_out_format=json
"$(bin tavrin_bench_iterator)" --benchmark_out="$OUT/iterator.json" --benchmark_out_format=json
python3 - "$OUT/textio.json" "$OUT/iterator.json" <<'PY'
import json, sys
def times(path):
    runs = json.load(open(path))["benchmarks"]
    return {r["name"].split("/")[0]: r for r in runs}
t = times(sys.argv[1]); i = times(sys.argv[2])
own, peer = t["BM_TavrinLoadSaveUtf8"], t["BM_IconvRoundTrip"]
ratio = own["real_time"] / peer["real_time"]
cpu = own["cpu_ms"] / peer["cpu_ms"]
print(f"text 50 MiB UTF-8 load+save: {own['real_time']:.0f} ms (cpu {own['cpu_ms']:.0f} ms), iconv round trip: "
      f"{peer['real_time']:.0f} ms (cpu {peer['cpu_ms']:.0f} ms), ratio {ratio:.2f} wall / {cpu:.2f} cpu (goal <= 1.0), "
      f"memory {own['memory_x_text']:.2f}x the text (goal <= 3)")
own, peer = i["BM_IteratorListFolder"], i["BM_FindMaxdepth1"]
ratio = own["real_time"] / peer["real_time"]
cpu = own["cpu_ms"] / peer["cpu_ms"]
print(f"listing 100,000 files: iterator {own['real_time']:.0f} ms (cpu {own['cpu_ms']:.0f} ms), find -maxdepth 1: "
      f"{peer['real_time']:.0f} ms (cpu {peer['cpu_ms']:.0f} ms), ratio {ratio:.2f} wall / {cpu:.2f} cpu (goal <= 1.5)")
PY
