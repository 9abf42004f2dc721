#!/usr/bin/env python3
"""Start-up of the desktop program `tavrin`, phase by phase, under Xvfb.

Each variant (a build's program, with extra environment if given) plays
bench/movies/first-command.swfs, whose first action is an fscommand; the
variants take turns, run after run, so that the machine's load falls on all
of them alike. Printed per variant (median, min-max over the runs):
  - process start -> the first fscommand in the host, and its ratio to the
    first variant's;
  - CPU time of all the program's processes by then, by process kind;
  - peak anonymous and resident memory of all its processes together;
  - for programs that report start-up marks (tavrin.startup logging), the
    phases: engine start, page parse, the player's set-up until it asks for
    its WebAssembly, the transfer, the compile, fonts, the player's build,
    the movie until its first frame, the first fscommand;
  - with --loop, the speed of movie scripts (bench/movies/script-loop.swfs)
    early in the play and once settled, and its ratio to the first variant's.

  python3 bench/startup-phases.py [--runs N] [--loop] \
      --variant NAME BUILD_DIR [ENV=VALUE ...] [--variant ...]

Without --variant: one variant, "this", of build/. Example, the landed
program against a first build of the project and an engine flag:
  python3 bench/startup-phases.py --loop --variant first ../first/build \
      --variant this build \
      --variant liftoff build QTWEBENGINE_CHROMIUM_FLAGS=--js-flags=--liftoff-only
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import startuprun  # noqa: E402
from startuprun import Failed, XServer, fields, load, run_movie, stop_on_signals  # noqa: E402

# Phases: label, first mark, last mark. Marks are the page's (milliseconds
# since the epoch), "start" is the process's start, "host" the first
# fscommand's file in the host.
PHASES = [
    ("engine start: process -> page asked for", "start", "page-requested"),
    ("engine start: page asked for -> navigation", "page-requested", "navigation"),
    ("page parse (scripts, player script)", "navigation", "parsed"),
    ("player set-up until it asks for its wasm", "parsed", "wasm-request"),
    ("wasm transfer", "wasm-request", "wasm-received"),
    ("transfer -> compile starts", "wasm-received", "compile-start"),
    ("wasm compile + instantiate", "compile-start", "compile-end"),
    ("player build (fonts, renderer, audio)", "compile-end", "player"),
    ("movie: player built -> header read", "player", "metadata"),
    ("movie: header -> first fscommand", "metadata", "fscommand"),
    ("fscommand: page -> host's file", "fscommand", "host"),
]
SIDE = [
    ("fonts requested -> all received", "fonts-request", "fonts-received"),
    ("fonts received before compile ends by", "fonts-received", "compile-end"),
]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--loop", action="store_true", help="also time movie scripts")
    parser.add_argument("--no-build", action="store_true", help="use the build folders as they are")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--variant", nargs="+", action="append", metavar="NAME BUILD_DIR [ENV=VALUE]",
                        help="a program to time: its name, its build folder, extra environment")
    args = parser.parse_args()
    variants = []
    for v in args.variant or [["this", "build"]]:
        if len(v) < 2 or any("=" not in e for e in v[2:]):
            parser.error("--variant NAME BUILD_DIR [ENV=VALUE ...]")
        variants.append((v[0], v[1], dict(e.split("=", 1) for e in v[2:])))
    if len({v[0] for v in variants}) != len(variants):
        parser.error("variant names must differ")
    return args, variants


def marks_of(folder):
    """The page's start-up marks from the program's log, or None."""
    try:
        with open(os.path.join(folder, "program.log"), "rb") as f:
            for line in f.read().decode("utf-8", "replace").splitlines():
                at = line.find("startup marks ")
                if at >= 0:
                    return json.loads(line[at + len("startup marks "):])
    except (OSError, ValueError):
        pass
    return None


def cell(values, fmt="%.2f"):
    if not values:
        return "n/a"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    args, variants = parse_args()
    os.chdir(ROOT)
    for _, build, _ in variants:
        if not args.no_build:
            subprocess.run(["cmake", "--build", build, "--target", "tavrin"], check=True, stdout=subprocess.DEVNULL)
        if not os.access(os.path.join(build, "gui", "tavrin"), os.X_OK):
            sys.exit("no program at %s/gui/tavrin (build the tavrin target)" % build)
    for tool in ("Xvfb",):
        if shutil.which(tool) is None:
            sys.exit("%s is missing (scripts/setup installs it)" % tool)

    work = tempfile.mkdtemp(prefix="tavrin-phases.")
    startuprun.WORK = work
    startuprun.RUN_TIMEOUT = args.timeout
    stop_on_signals()
    try:
        os.makedirs(os.path.join(work, "movies"))
        for movie in ("first-command", "script-loop"):
            subprocess.run([sys.executable, "tools/swfmake.py", "bench/movies/%s.swfs" % movie,
                            "-o", os.path.join(work, "movies", movie + ".swf")], check=True)
        # One copy of each program on the work folder's file system, hard-linked
        # into every run's folder.
        for name, build, _ in variants:
            os.makedirs(os.path.join(work, "programs", name))
            shutil.copy2(os.path.join(build, "gui", "tavrin"), os.path.join(work, "programs", name, "tavrin"))
        return measure(args, variants, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(args, variants, work):
    figures = {name: {} for name, _, _ in variants}
    load_before = load()
    xvfb = XServer()
    serial = [0]

    def run(name, movie, expect, marker=None):
        env = {"DISPLAY": xvfb.display, "XDG_CACHE_HOME": os.path.join(work, "cache-" + name),
               "QT_LOGGING_RULES": "tavrin.startup.info=true"}
        env.update(next(extra for n, _, extra in variants if n == name))
        serial[0] += 1
        label = "%03d-%s-%s" % (serial[0], name, movie.split(".")[0])
        result = run_movie(label, movie, env, expect, marker, program=os.path.join("programs", name, "tavrin"))
        return result + (os.path.join(work, "runs", label),)

    try:
        for _ in range(args.warmup):
            for name, _, _ in variants:
                run(name, "first-command.swf", ["first.txt"])
        for i in range(args.runs):
            print("run %d of %d" % (i + 1, args.runs), file=sys.stderr, flush=True)
            for name, _, _ in variants:
                f = figures[name]
                start, _, files, sampler, folder = run(name, "first-command.swf", ["first.txt"], marker="first.txt")
                host = files["first.txt"][0]
                f.setdefault("first", []).append(host - start)
                if sampler.cpu_at_marker is not None:
                    f.setdefault("cpu", []).append(sampler.cpu_at_marker)
                    for kind, seconds in sampler.cpu_by_kind.items():
                        f.setdefault("cpu:" + kind, []).append(seconds)
                f.setdefault("anon", []).append(sampler.peak_anon / 2**20)
                f.setdefault("rss", []).append(sampler.peak_rss / 2**20)
                marks = marks_of(folder)
                if marks:
                    marks = dict(marks, start=start * 1000, host=host * 1000)
                    for label, a, b in PHASES + SIDE:
                        if a in marks and b in marks:
                            f.setdefault(label, []).append(marks[b] - marks[a])
                if args.loop:
                    _, _, files, _, _ = run(name, "script-loop.swf", ["loop.txt"])
                    speeds = fields(files["loop.txt"][1])
                    f.setdefault("loop early", []).append(float(speeds["early"]))
                    f.setdefault("loop steady", []).append(float(speeds["steady"]))
    except Failed as e:
        print("startup-phases failed: %s" % e, file=sys.stderr)
        return 1
    finally:
        xvfb.stop()
    report(args, variants, figures, load_before, load())
    return 0


def report(args, variants, figures, load_before, load_after):
    names = [name for name, _, _ in variants]
    first = names[0]
    width = 24
    print("tavrin start-up phase by phase, under Xvfb: %d runs, median (min-max)" % args.runs)
    print("  load average %s before, %s after; %d CPUs" % (load_before, load_after, os.cpu_count()))
    for name, build, env in variants:
        print("  %-10s %s %s" % (name, build, " ".join("%s=%s" % kv for kv in env.items())))

    def line(label, key, fmt="%.2f", scale=1.0):
        cells = []
        for n in names:
            values = [v * scale for v in figures[n].get(key, [])]
            cells.append("%-*s" % (width, cell(values, fmt)))
        print("  %-44s%s" % (label, "".join(cells)))

    def ratio(label, key):
        base = figures[first].get(key)
        cells = []
        for n in names:
            values = figures[n].get(key)
            text = "%.2f" % (statistics.median(values) / statistics.median(base)) if values and base else "n/a"
            cells.append("%-*s" % (width, text))
        print("  %-44s%s" % (label, "".join(cells)))

    print("  %-44s%s" % ("", "".join("%-*s" % (width, n) for n in names)))
    line("process start -> first fscommand (s)", "first")
    ratio("  against %s (median)" % first, "first")
    line("CPU time of all processes by then (s)", "cpu")
    kinds = sorted({k for n in names for k in figures[n] if k.startswith("cpu:")})
    for k in kinds:
        line("  of which " + k[4:], k)
    line("peak anonymous memory, all processes (MiB)", "anon", fmt="%.0f")
    line("peak resident memory, all processes (MiB)", "rss", fmt="%.0f")
    if any(label in figures[n] for n in names for label, _, _ in PHASES):
        print("  phases (ms)")
        for label, _, _ in PHASES + SIDE:
            line("  " + label, label, fmt="%.0f")
    if args.loop:
        print("  movie scripts (pieces of work per second)")
        line("  early in the play (1-3 s)", "loop early", fmt="%.0f")
        line("  settled (6-10 s)", "loop steady", fmt="%.0f")
        ratio("    against %s (median)" % first, "loop steady")


if __name__ == "__main__":
    sys.exit(main())
