#!/usr/bin/env python3
"""Start-up, reply latency and peak memory of `tavrin --browser` (the card in
Debian's chromium, served over HTTP on 127.0.0.1) beside the Qt window
(`tavrin`, Qt WebEngine) on the same movies, in one run on one Xvfb server:

  first   process start -> the movie's first fscommand served by the host
          (the mtime of the file its SaveData writes), cold (an empty cache
          folder: a new browser profile, no player hint) and warm (the
          cache folder the earlier runs left: the browser's profile with its
          HTTP and code caches);
  memory  peak sums of RSS and of anonymous RSS over every process of the
          program's session (the program and the browser's or the web
          engine's processes), sampled every 50 ms;
  call    one synchronous fscommand round trip (GetAppDirectory, its reply
          read on the next line), timed inside the movie with getTimer().

  python3 bench/browser-startup.py [BUILD_DIR]     (default: build)
Environment: RUNS (5), RUN_TIMEOUT seconds per run (120)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "bench"))
import startuprun  # noqa: E402
from startuprun import Failed, XServer, fields, numbers, run_movie, stop_on_signals  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
exe = os.path.join(build, "gui", "tavrin")
if not os.path.exists(exe):
    sys.exit("no program at %s (build the tavrin target)" % exe)
browser = shutil.which("chromium")
if not browser:
    sys.exit("chromium is missing (scripts/setup installs it)")
RUNS = int(os.environ.get("RUNS", "5"))

work = tempfile.mkdtemp(prefix="tavrin-browser-bench.")
os.makedirs(os.path.join(work, "movies"))
for name in ("first-command", "round-trip"):
    subprocess.run([sys.executable, os.path.join(root, "tools", "swfmake.py"),
                    os.path.join(root, "bench", "movies", name + ".swfs"),
                    "-o", os.path.join(work, "movies", name + ".swf")], check=True)
shutil.copy2(exe, os.path.join(work, "tavrin"))
startuprun.WORK = work
startuprun.RUN_TIMEOUT = float(os.environ.get("RUN_TIMEOUT", "120"))
stop_on_signals()

# The browser's flags for this machine: no sandbox as root, and nothing of
# its own on the network.
flags = "--disable-background-networking --disable-component-update --disable-sync --test-type"
if os.geteuid() == 0:
    flags = "--no-sandbox " + flags
PLAYERS = [("qt", [], {}), ("browser", ["--browser"], {"TAVRIN_BROWSER": browser, "TAVRIN_BROWSER_FLAGS": flags})]
figures = {}
serial = 0
xvfb = None
try:
    xvfb = XServer()
    for i in range(RUNS + 1):  # the first round warms the disk cache and is not counted
        print("round %d of %d" % (i, RUNS), file=sys.stderr, flush=True)
        for player, args, env_extra in PLAYERS:
            for variant in ("cold", "warm"):
                serial += 1
                cache = os.path.join(work, "cache-%s-%s" % (player, "cold-%d" % serial if variant == "cold" else "warm"))
                os.makedirs(cache, exist_ok=True)
                env = dict(env_extra, DISPLAY=xvfb.display, XDG_CACHE_HOME=cache)
                start, _, files, sampler = run_movie("%03d-%s-%s" % (serial, player, variant), "first-command.swf",
                                                     env, ["first.txt"], program="tavrin", args=args)
                if i == 0:
                    continue
                f = figures.setdefault((player, variant), {})
                f.setdefault("first", []).append(files["first.txt"][0] - start)
                f.setdefault("rss", []).append(sampler.peak_rss / 2**20)
                f.setdefault("anon", []).append(sampler.peak_anon / 2**20)
                f.setdefault("procs", []).append(sampler.most_processes)
            serial += 1
            cache = os.path.join(work, "cache-%s-warm" % player)
            env = dict(env_extra, DISPLAY=xvfb.display, XDG_CACHE_HOME=cache)
            _, _, files, _ = run_movie("%03d-%s-call" % (serial, player), "round-trip.swf", env, ["roundtrip.txt"],
                                       program="tavrin", args=args)
            if i == 0:
                continue
            r = fields(files["roundtrip.txt"][1])
            figures[(player, "warm")].setdefault("call", []).extend(ms / float(r["per"]) for ms in numbers(r["batches"]))
except (Failed, RuntimeError) as e:
    print("browser bench failed: %s" % e, file=sys.stderr)
    sys.exit(1)
finally:
    if xvfb is not None:
        xvfb.stop()
    shutil.rmtree(work, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


print("%d runs each, medians; Xvfb, %d cores, %s" % (RUNS, os.cpu_count(), subprocess.run(
    [browser, "--version"], capture_output=True, text=True).stdout.strip()))
print("%-22s %10s %12s %12s %6s %10s" % ("", "first (s)", "peak RSS MiB", "anon MiB", "procs", "call (ms)"))
for player, _, _ in PLAYERS:
    for variant in ("cold", "warm"):
        f = figures[(player, variant)]
        call = "%10.2f" % median(f["call"]) if "call" in f else "%10s" % "-"
        print("%-22s %10.2f %12.0f %12.0f %6d %s" % (
            "%s, %s" % ("tavrin --browser" if player == "browser" else "tavrin (Qt window)", variant),
            median(f["first"]), median(f["rss"]), median(f["anon"]), max(f["procs"]), call))
