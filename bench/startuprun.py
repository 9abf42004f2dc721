"""Runs of the desktop program `tavrin` for the start-up benchmarks
(bench/startup.sh, bench/startup-phases.py): each run in a fresh folder,
its processes sampled for CPU time and memory while it plays.

Set WORK (the benchmark's work folder, holding the programs and movies/)
and RUN_TIMEOUT before the first run."""
import os
import signal
import subprocess
import sys
import threading
import time

WORK = None
RUN_TIMEOUT = 120.0
SAMPLE = 0.05

# The virtual X server of the end-to-end tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import XServer  # noqa: E402,F401

class Failed(Exception):
    pass


def stop_on_signals():
    """SIGTERM and SIGHUP end the benchmark through its finally blocks."""
    def on_signal(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)


def kill_group(process):
    if process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(5)
            return
        except subprocess.TimeoutExpired:
            pass


# ---- memory of a process session ----
TICK = os.sysconf("SC_CLK_TCK")


def stat_of(pid):
    """(session, CPU seconds used so far), or None once the process is gone."""
    try:
        with open("/proc/%s/stat" % pid, "rb") as f:
            fields = f.read().rpartition(b")")[2].split()
        # From the state on: state ppid pgrp session ... utime (12th) stime
        return int(fields[3]), (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return None


def kind_of(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            args = f.read().decode(errors="replace").split("\0")
    except OSError:
        return "?"
    for a in args:
        if a.startswith("--type="):
            kind = a[len("--type="):]
            # The page's renderer is forked from the zygote and keeps its name.
            return "page renderer + zygote" if kind == "zygote" else kind
    return "tavrin"


def memory_of(pid):
    """(RSS, anonymous RSS) in bytes, or None once the process is gone.
    (PSS from smaps_rollup would count shared pages once, but reading it
    costs about 10 ms per page process: too much to do every 50 ms.)"""
    try:
        rss = anon = None
        with open("/proc/%s/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) * 1024
                elif line.startswith("RssAnon:"):
                    anon = int(line.split()[1]) * 1024
                    break
        return (rss, anon) if rss is not None and anon is not None else None
    except (OSError, IndexError, ValueError):
        return None


class Sampler(threading.Thread):
    """Peak RSS and anonymous RSS sums of every process in the session `sid`
    (the program starts a session of its own; its helper processes stay in
    it), and their CPU time when the file `marker` first showed up."""

    def __init__(self, sid, marker=None):
        super().__init__(daemon=True)
        self.sid = sid
        self.marker = marker
        self.cpu = {}  # pid -> CPU seconds at its last sample
        self.kind = {}  # pid -> "tavrin" or the helper's --type
        self.cpu_at_marker = None
        self.cpu_by_kind = {}
        self.stop_event = threading.Event()
        self.peak_rss = self.peak_anon = 0
        self.most_processes = 0
        self.members = set()
        self.tick = 0

    def run(self):
        while not self.stop_event.is_set():
            members = self.members
            # New processes are looked for on every fifth sample (a scan of
            # /proc); members are read every time.
            if not members or self.tick % 5 == 0:
                members = self.members = {p for p in os.listdir("/proc")
                                          if p.isdigit() and (stat_of(p) or (0,))[0] == self.sid}
            self.tick += 1
            for p in members:
                st = stat_of(p)
                if st:
                    self.cpu[p] = st[1]
                    if p not in self.kind:
                        self.kind[p] = kind_of(p)
            if self.marker and self.cpu_at_marker is None and os.path.exists(self.marker):
                self.cpu_at_marker = sum(self.cpu.values())
                for p, seconds in self.cpu.items():
                    k = self.kind.get(p, "?")
                    self.cpu_by_kind[k] = self.cpu_by_kind.get(k, 0) + seconds
            rss = anon = 0
            for p in members:
                m = memory_of(p)
                if m:
                    rss += m[0]
                    anon += m[1]
            self.peak_rss = max(self.peak_rss, rss)
            self.peak_anon = max(self.peak_anon, anon)
            self.most_processes = max(self.most_processes, len(members))
            self.stop_event.wait(SAMPLE)


# ---- one run ----
def run_movie(name, movie, env_extra, expect, marker=None, program="tavrin", args=()):
    """Runs the program (a path under the work folder) on a movie in a fresh
    folder until it exits.
    Answers (start, exit time, {file: (mtime, text)}, sampler); times are
    wall-clock seconds. `marker`: a file whose appearance the sampler notes;
    `args`: the program's command line."""
    folder = os.path.join(WORK, "runs", name)
    os.makedirs(folder)
    os.link(os.path.join(WORK, program), os.path.join(folder, "tavrin"))
    os.link(os.path.join(WORK, "movies", movie), os.path.join(folder, "movie.swf"))
    with open(os.path.join(folder, "tavrin.ini"), "wb") as f:
        f.write(b"[Params]\r\nMovie=movie.swf\r\nCaption=Tavrin start-up\r\n"
                b"Width=680\r\nHeight=412\r\nMaximize=0\r\nShowContextMenu=0\r\n")
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    env.setdefault("LANG", "C.UTF-8")
    env.update(env_extra)
    log = open(os.path.join(folder, "program.log"), "wb")
    ended = {}
    start = time.time()
    process = subprocess.Popen([os.path.join(folder, "tavrin")] + list(args), cwd=folder, env=env,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    sampler = Sampler(process.pid, marker and os.path.join(folder, marker))
    sampler.start()

    def waiter():
        process.wait()
        ended["at"] = time.time()
    w = threading.Thread(target=waiter, daemon=True)
    w.start()
    try:
        w.join(RUN_TIMEOUT)
        if w.is_alive():
            raise Failed("%s did not end within %.0f s" % (name, RUN_TIMEOUT))
    finally:
        sampler.stop_event.set()
        sampler.join()
        kill_group(process)
        log.close()
    files = {}
    for file in expect:
        path = os.path.join(folder, file)
        try:
            st = os.stat(path)
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            raise Failed("%s: the movie wrote no %s (exit status %s); log:\n%s"
                         % (name, file, process.returncode, tail(folder)))
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        files[file] = (st.st_mtime_ns / 1e9, data.decode("utf-8", errors="replace"))
    if process.returncode != 0:
        raise Failed("%s ended with status %d; log:\n%s" % (name, process.returncode, tail(folder)))
    return start, ended["at"], files, sampler


def tail(folder):
    try:
        with open(os.path.join(folder, "program.log"), "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-15:])
    except OSError:
        return ""


def fields(text):
    return dict(part.split("=", 1) for part in text.split())


def numbers(text):
    return [float(x) for x in text.split(",") if x != ""]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
