#!/bin/bash
# CPU time (user + system, median of $RUNS runs) of making the demo card's
# package that plays in a browser with `tavrin-pack` on the demo card's
# folder, by this build and by a peer build (a checkout before the
# launcher's archive, e.g. e019854), alternating in one run; both figures and
# their ratio, and the machine's load at the start and the end.
#   bash bench/launcher_bench.sh [BUILD_DIR] [PEER_BUILD_DIR]
# Without PEER_BUILD_DIR, e019854 (the last commit before the archive) is
# checked out in a scratch worktree, its tavrin-pack built there
# (RelWithDebInfo, no desktop program) and the worktree removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(realpath "${1:-build}")
peer=${2:-}
runs=${RUNS:-7}
work=$(mktemp -d)
peer_tree=""
cleanup() {
  rm -rf "$work"
  if [ -n "$peer_tree" ]; then git -C "$source_dir" worktree remove --force "$peer_tree" || true; fi
}
trap cleanup EXIT

cmake --build "$build" --target tavrin-pack tavrin_demo_card_swf >/dev/null
if [ -z "$peer" ]; then
  peer_tree="$work/peer"
  git worktree add --detach "$peer_tree" e019854 >/dev/null 2>&1
  ln -s "$(realpath player/web/node_modules)" "$peer_tree/player/web/node_modules"
  peer="$peer_tree/build"
  cmake -S "$peer_tree" -B "$peer" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_GUI=OFF >/dev/null
  cmake --build "$peer" --target tavrin-pack tavrin_fonts -j2 >/dev/null
fi
peer=$(realpath "$peer")

# The demo card's folder: its settings, its movie and its example card.
card="$work/demo"
mkdir -p "$card"
cp demo/tavrin.ini "$card/"
cp "$build/demo/card/card.swf" "$card/"
cp -r demo/card/cards "$card/"

# One package made by PACK into OUT; prints "user+sys" seconds.
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$1" --force -o "$2" "$card" >/dev/null 2>&1
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
this_times=() peer_times=()
cpu "$build/pack/tavrin-pack" "$work/this" >/dev/null # warm the caches once each
cpu "$peer/pack/tavrin-pack" "$work/peer-out" >/dev/null
for _ in $(seq "$runs"); do
  this_times+=("$(cpu "$build/pack/tavrin-pack" "$work/this")")
  peer_times+=("$(cpu "$peer/pack/tavrin-pack" "$work/peer-out")")
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
this_median=$(printf '%s\n' "${this_times[@]}" | median)
peer_median=$(printf '%s\n' "${peer_times[@]}" | median)
unzip -tqq "$work/this/demo.zip" >/dev/null
unzip -tqq "$work/peer-out/demo.zip" >/dev/null

echo "The demo card's web package by tavrin-pack, CPU time (user+sys), median of $runs runs, alternating"
printf '  %-34s %6.3f s  (%s)  size %d\n' "this build ($build)" "$this_median" "${this_times[*]}" \
  "$(stat -c %s "$work/this/demo.zip")"
printf '  %-34s %6.3f s  (%s)  size %d\n' "peer ($peer)" "$peer_median" "${peer_times[*]}" \
  "$(stat -c %s "$work/peer-out/demo.zip")"
awk -v a="$this_median" -v b="$peer_median" 'BEGIN { printf "  this / peer: %.3f (goal: this <= 0.15 s)\n", a / b }'
echo "  load average at the start: $load_start; at the end: $load_end"
