#!/bin/bash
# Times `tavrin-zip add` (default level, maximum) on 64 MiB of mixed text and
# binary data against zlib level 9 alone on the same bytes (tavrin_bench_zlib9) and
# against Info-ZIP `zip -9`, in one run; then peak memory, and 2,000 small
# entries added one by one.
#   bash bench/zip_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tavrin-zip tavrin_bench_zlib9 tavrin_bench_zip_entries >/dev/null
tool="$build/zip/tavrin-zip"
zlib9="$build/bench/tavrin_bench_zlib9"
many="$build/bench/tavrin_bench_zip_entries"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-3}

# 64 MiB: 1 MiB pieces of markup-like text, of random bytes and of
# low-entropy binary (small integers), in turn.
python3 - "$work/data.bin" <<'PY'
import random, struct, sys
rng = random.Random(20240501)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(4000)]
MiB = 1 << 20
with open(sys.argv[1], 'wb') as f:
    for i in range(64):
        kind = i % 3
        if kind == 0:
            parts, size = [], 0
            while size < MiB:
                w = '<item id="%d">%s</item>\n' % (rng.randint(0, 99999), ' '.join(rng.choices(words, k=8)))
                parts.append(w); size += len(w)
            f.write(''.join(parts).encode()[:MiB])
        elif kind == 1:
            f.write(rng.randbytes(MiB))
        else:
            f.write(struct.pack('<%dH' % (MiB // 2), *(min(int(rng.expovariate(0.05)), 65535) for _ in range(MiB // 2))))
PY

# best of $runs: "seconds peak-KiB"; the archive is made anew before each run
measure() {
  local best="" mem=0 t m
  for _ in $(seq "$runs"); do
    rm -f "$work/out.zip"
    "$tool" create "$work/new.zip"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
    read -r t m < "$work/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    if [ "$m" -gt "$mem" ]; then mem=$m; fi
  done
  echo "$best $mem"
}
read -r t_tool m_tool < <(measure "$tool" add "$work/new.zip" data.bin "$work/data.bin")
size_tool=$(stat -c %s "$work/new.zip")
"$tool" list "$work/new.zip" >/dev/null
read -r t_zlib m_zlib < <(measure "$zlib9" "$work/data.bin")
read -r t_zip m_zip < <(measure zip -q -9 "$work/out.zip" "$work/data.bin")
size_zip=$(stat -c %s "$work/out.zip")

size_zlib=$("$zlib9" "$work/data.bin")
limit_kib=$(( (64 * 1024 * 22 / 10) + 16 * 1024 ))

echo "64 MiB mixed data, best of $runs runs"
printf '  %-28s %6.2f s  peak %4d MiB  size %d\n' "tavrin-zip add (maximum)" "$t_tool" $((m_tool / 1024)) "$size_tool"
printf '  %-28s %6.2f s  peak %4d MiB  size %d\n' "zlib level 9 alone" "$t_zlib" $((m_zlib / 1024)) "$size_zlib"
printf '  %-28s %6.2f s  peak %4d MiB  size %d\n' "Info-ZIP zip -9" "$t_zip" $((m_zip / 1024)) "$size_zip"
awk -v a="$t_tool" -v b="$t_zlib" -v c="$t_zip" -v m="$m_tool" -v l="$limit_kib" 'BEGIN {
  printf "  tavrin-zip / zlib 9: %.3f (goal <= 1.05)\n", a / b
  printf "  tavrin-zip / zip -9: %.3f (goal <= 1.25)\n", a / c
  printf "  peak memory: %d MiB (goal <= %d MiB)\n", m / 1024, l / 1024 }'

echo "2000 small entries added one by one (each a new file, flushed and renamed)"
"$many" "$work/many.zip" 2000 | sed 's/^/  /'
