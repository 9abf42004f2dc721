#!/bin/bash
# Start-up, reply latency and peak memory of the desktop program `tavrin`,
# over RUNS runs of each movie (bench/movies/*.swfs, made here with the movie
# tool), on one Xvfb server started for all runs:
#   1. process start -> the movie's first fscommand in the host (the mtime of
#      the file its SaveData writes), and -> process exit after its Quit;
#      the same without any X server (Qt's offscreen platform) for comparison;
#      and Quit -> exit once the reply movie below has played for a while;
#   2. synchronous reply: GetAppDirectory in a loop, the reply read on the next
#      line, timed inside the movie with getTimer(); and the player's own
#      asynchronous path, in frames and ms until the movie sees the reply;
#   3. peak memory of tavrin and all its children together (sums of RSS and
#      of anonymous RSS, sampled every 50 ms over the process's session).
# Each run gets a fresh folder (the program hard-linked, tavrin.ini, the
# movie). One extra run first warms the disk cache and is not counted.
# The start-up runs come in two kinds: cold (the program's cache folder,
# $XDG_CACHE_HOME/tavrin, empty: the first start after installation) and
# warm (the cache the earlier runs left). With a second build (BEFORE), its
# program takes turns with this one in the same run, and the figures stand
# side by side.
#   bash bench/startup.sh [BUILD_DIR [BEFORE_BUILD_DIR]]   (default: build)
# Environment: RUNS (10), WARMUP (1), RUN_TIMEOUT seconds per run (120),
# NO_BUILD=1 to use the build folders as they are (e.g. someone else's build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
before=${2:-}
for dir in "$build" $before; do
  if [ "${NO_BUILD:-0}" != 1 ]; then
    cmake --build "$dir" --target tavrin >/dev/null
  fi
  [ -x "$dir/gui/tavrin" ] || { echo "no program at $dir/gui/tavrin (build the tavrin target)" >&2; exit 1; }
done
exe="$build/gui/tavrin"
for tool in Xvfb python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/movies"
for src in bench/movies/*.swfs; do
  python3 tools/swfmake.py "$src" -o "$work/movies/$(basename "${src%.swfs}").swf"
done
# One copy of the program on the work folder's file system, hard-linked into
# every run's folder (it reads the settings file beside itself).
cp "$exe" "$work/tavrin"
if [ -n "$before" ]; then
  mkdir "$work/before" && cp "$before/gui/tavrin" "$work/before/tavrin"
fi

python3 - "$work" <<'PY'
import os, statistics, sys

work = sys.argv[1]
RUNS = int(os.environ.get("RUNS", "10"))
WARMUP = int(os.environ.get("WARMUP", "1"))
RUN_TIMEOUT = float(os.environ.get("RUN_TIMEOUT", "120"))

sys.path.insert(0, "bench")
from startuprun import Failed, XServer, fields, load, numbers, run_movie, stop_on_signals  # noqa: E402
import startuprun  # noqa: E402

startuprun.WORK = work
startuprun.RUN_TIMEOUT = RUN_TIMEOUT
stop_on_signals()


# ---- the runs ----
results = {k: [] for k in ("first_x", "exit_x", "quit_x", "clock_x", "first_off", "exit_off",
                           "quit_off", "cpu_x", "cpu_off", "sync_call", "sync_seen", "sync_calls", "sync_loop",
                           "async_frames", "async_ms", "async_sameline", "async_timeouts",
                           "rss", "anon", "procs")}
# Start-up side by side: variant -> figure -> values.
VARIANTS = [("before", "before/tavrin")] if os.path.exists(os.path.join(work, "before", "tavrin")) else []
VARIANTS += [("cold", "tavrin"), ("warm", "tavrin")]
side = {v: {} for v, _ in VARIANTS}
xvfb = None
load_before = load()
try:
    xvfb = XServer()
    on_x = {"DISPLAY": xvfb.display}
    offscreen = {"QT_QPA_PLATFORM": "offscreen"}
    # The warm runs share one cache folder; every cold run gets an empty one.
    warm_cache = {"XDG_CACHE_HOME": os.path.join(work, "cache-warm")}
    on_x_warm = dict(on_x, **warm_cache)
    serial = 0

    def run(kind, movie, env, expect, marker=None, program="tavrin"):
        global serial
        serial += 1
        return run_movie("%02d-%s" % (serial, kind), movie, env, expect, marker, program)

    for i in range(WARMUP):
        run("warmup", "first-command.swf", on_x_warm, ["first.txt"])
        if VARIANTS[0][0] == "before":
            run("warmup-before", "first-command.swf", on_x_warm, ["first.txt"], program="before/tavrin")

    def memory(sampler, into=results):
        into.setdefault("rss", []).append(sampler.peak_rss / 2**20)
        into.setdefault("anon", []).append(sampler.peak_anon / 2**20)
        into.setdefault("procs", []).append(sampler.most_processes)

    def cpu(sampler, into, total, by_kind):
        if sampler.cpu_at_marker is not None:  # else the program ended before a sample
            into.setdefault(total, []).append(sampler.cpu_at_marker)
            for k, seconds in sampler.cpu_by_kind.items():
                into.setdefault(by_kind + k, []).append(seconds)

    for i in range(RUNS):
        print("run %d of %d" % (i + 1, RUNS), file=sys.stderr, flush=True)
        # The variants take turns, so that a change in the machine's load
        # falls on all of them alike.
        for variant, program in VARIANTS:
            if variant == "cold":
                cache = os.path.join(work, "cache-cold-%d" % i)
                os.makedirs(cache)
                env = dict(on_x, XDG_CACHE_HOME=cache)
            else:
                env = on_x_warm
            start, end, files, sampler = run("first-" + variant, "first-command.swf", env, ["first.txt"],
                                             marker="first.txt", program=program)
            mtime, text = files["first.txt"]
            into = side[variant]
            cpu(sampler, into, "cpu", "cpukind_")
            into.setdefault("first", []).append(mtime - start)
            into.setdefault("exit", []).append(end - start)
            into.setdefault("quit", []).append(end - mtime)
            into.setdefault("clock", []).append(float(text) / 1000)
            memory(sampler, into)
            if variant == "warm":
                results["first_x"].append(mtime - start)
                results["exit_x"].append(end - start)
                results["quit_x"].append(end - mtime)
                results["clock_x"].append(float(text) / 1000)
                cpu(sampler, results, "cpu_x", "cpukind_x_")
                memory(sampler)

        start, end, files, sampler = run("first-off", "first-command.swf", dict(offscreen, **warm_cache),
                                         ["first.txt"], marker="first.txt")
        cpu(sampler, results, "cpu_off", "cpukind_off_")
        mtime, text = files["first.txt"]
        results["first_off"].append(mtime - start)
        results["exit_off"].append(end - start)
        results["quit_off"].append(end - mtime)

        # The reply movie quits once it has played for a while: its Quit,
        # unlike the start-up movie's, meets a player that has settled.
        for variant, program in VARIANTS:
            if variant == "cold":
                continue
            _, end, files, sampler = run("sync-" + variant, "round-trip.swf", on_x_warm, ["roundtrip.txt"],
                                         program=program)
            side[variant].setdefault("quit_played", []).append(end - files["roundtrip.txt"][0])
        r = fields(files["roundtrip.txt"][1])
        per = float(r["per"])
        results["sync_per"] = int(per)
        results["sync_call"] += [ms / per for ms in numbers(r["batches"])]
        results["sync_loop"].append(float(r["loop"]) / float(r["calls"]))
        results["sync_seen"].append(int(r["seen"]))
        results["sync_calls"].append(int(r["calls"]))
        memory(sampler)

        _, _, files, sampler = run("async", "async-reply.swf", on_x_warm, ["async.txt"])
        r = fields(files["async.txt"][1])
        results["async_frames"] += numbers(r["frames"])
        results["async_ms"] += numbers(r["ms"])
        results["async_sameline"].append(int(r["sameline"]))
        results["async_timeouts"].append(int(r["timeouts"]))
        memory(sampler)
except (Failed, RuntimeError) as e:
    print("startup bench failed: %s" % e, file=sys.stderr)
    sys.exit(1)
finally:
    if xvfb is not None:
        xvfb.stop()
load_after = load()


def row(label, values, unit, scale=1.0, fmt="%8.2f", note=""):
    if not values:
        print("  %-46s %8s" % (label, "n/a"))
        return
    med = statistics.median(values) * scale
    lo, hi = min(values) * scale, max(values) * scale
    print(("  %-46s " + fmt + " " + fmt + " " + fmt + "  %-4s %s") % (label, med, lo, hi, unit, note))


r = results
cpus = os.cpu_count()
print("tavrin start-up and replies: %d runs of each movie (median, min, max)" % RUNS)
print("  load average %s before, %s after; %d CPUs" % (load_before, load_after, cpus))
print("  %-46s %8s %8s %8s" % ("", "median", "min", "max"))


def cell(values, scale=1.0, fmt="%.2f"):
    if not values:
        return "n/a"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values) * scale, min(values) * scale,
                                                   max(values) * scale)


names = {"before": "before", "cold": "cold cache", "warm": "warm cache"}
print("Start-up under Xvfb, side by side: median (min-max)")
print("  %-44s" % "" + "".join("%-22s" % names[v] for v, _ in VARIANTS))


def side_row(label, key, fmt="%.2f", unit="s"):
    print("  %-44s" % label + "".join("%-22s" % cell(side[v].get(key, []), fmt=fmt) for v, _ in VARIANTS)
          + " " + unit)


side_row("process start -> first fscommand", "first")
side_row("  CPU time of all processes by then", "cpu")
for key in sorted({k for v in side.values() for k in v if k.startswith("cpukind_")}):
    side_row("    of which " + key[len("cpukind_"):], key)
side_row("quit overhead (first fscommand -> exit)", "quit")
side_row("quit overhead after playing (reply movie)", "quit_played")
side_row("peak RSS sum", "rss", fmt="%.0f", unit="MiB")
side_row("peak anonymous RSS sum", "anon", fmt="%.0f", unit="MiB")
side_row("processes", "procs", fmt="%.0f", unit="")
print("Start-up, under Xvfb, warm cache (goal: first fscommand <= 0.5 s)")
row("process start -> first fscommand in the host", r["first_x"], "s")
row("  CPU time of all processes by then (+-0.1 s)", r["cpu_x"], "s")
for key in sorted(k for k in r if k.startswith("cpukind_x_")):
    row("    of which %s" % key[len("cpukind_x_"):], r[key], "s")
row("process start -> exit after Quit", r["exit_x"], "s")
row("quit overhead (first fscommand -> exit)", r["quit_x"], "s")
row("player clock at the first action (getTimer)", r["clock_x"], "s")
print("Start-up, offscreen (no X server)")
row("process start -> first fscommand in the host", r["first_off"], "s")
row("  CPU time of all processes by then (+-0.1 s)", r["cpu_off"], "s")
for key in sorted(k for k in r if k.startswith("cpukind_off_")):
    row("    of which %s" % key[len("cpukind_off_"):], r[key], "s")
row("process start -> exit after Quit", r["exit_off"], "s")
row("quit overhead (first fscommand -> exit)", r["quit_off"], "s")
print("Replies, under Xvfb")
row("synchronous GetAppDirectory, per call", r["sync_call"], "ms", fmt="%8.3f",
    note="(%d batches of %d calls)" % (len(r["sync_call"]), r["sync_per"]))
row("  the same loop without the call, per pass", r["sync_loop"], "ms", fmt="%8.3f")
print("  %-46s %d of %d" % ("  replies read on the next line", sum(r["sync_seen"]), sum(r["sync_calls"])))
row("asynchronous path: frames until seen (1 = next)", r["async_frames"], "fr", fmt="%8.0f",
    note="(%d calls, 24 fps)" % len(r["async_frames"]))
row("asynchronous path: ms until seen", r["async_ms"], "ms", fmt="%8.0f")
next_frame = sum(1 for f in r["async_frames"] if f <= 1)
print("  %-46s %d of %d; on the same line %d; lost %d" % (
    "  seen on the next frame", next_frame, len(r["async_frames"]), sum(r["async_sameline"]),
    sum(r["async_timeouts"])))
print("Peak memory, tavrin and its children together (per run, Xvfb runs)")
row("RSS sum", r["rss"], "MiB", fmt="%8.0f")
row("anonymous RSS sum (no shared libraries)", r["anon"], "MiB", fmt="%8.0f")
row("processes", r["procs"], "", fmt="%8.0f")
PY
