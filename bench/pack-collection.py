#!/usr/bin/env python3
"""tavrin-pack on a collection of old packages of the demo card's size, in
one run: converted with -j 1 and with -j 2 (each into an OUTDIR of its own),
then run again over the -j 2 outputs.

Each old package is what the old program exported: LOM_resource.xml, the
manifest launching the movie, the demo card's movie and its card text (the
example card, UTF-16 as the export stores it), names in CP1251 without the
UTF-8 flag. Prints for each run the sources a second, the CPU time a
source (the program's user + system time) and the processors it kept busy
(CPU time over the run's time), the ratio -j 2 / -j 1, the
rerun's rate (every line "unchanged" and no output's modification time
changed), and checks every output with Python's zipfile (every CRC). The
machine's load average is printed with every figure: the machine may be
shared.

  python3 bench/pack-collection.py [--count N] [BUILD]   (default: 1000, build)
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "pack", "tests"))
from oldpackage import old_package  # noqa: E402
MOVIE_NAME = "карточка.swf"
DATA_NAME = "карточки/пример.txt"


def make_collection(folder, count, movie):
    with open(os.path.join(SOURCE, "export", "support", "LOM_resource.xml"), "rb") as f:
        resource_xml = f.read()
    with open(os.path.join(SOURCE, "export", "support", "imsmanifest.xml"), encoding="utf-8") as f:
        manifest = f.read().replace('href="card.swf"', 'href="%s"' % MOVIE_NAME)
    manifest = manifest.replace("</resource>", '  <file href="%s"/>\n    </resource>' % DATA_NAME, 1).encode()
    with open(os.path.join(SOURCE, "demo", "card", "cards", "primer.txt"), encoding="utf-8") as f:
        text = f.read()
    for i in range(count):
        data = b"\xff\xfe" + ("%s\nУрок %d\n" % (text, i)).encode("utf-16-le")
        # A hundred to a folder, as collections are kept.
        path = os.path.join(folder, "раздел %02d" % (i // 100), "урок %04d.zip" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        old_package(path, [("LOM_resource.xml", resource_xml), ("imsmanifest.xml", manifest),
                           (MOVIE_NAME, movie), (DATA_NAME, data)])


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def run(tool, args, count):
    """Runs tavrin-pack; returns (seconds, CPU seconds, lines by status)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.run([tool, *args], capture_output=True, text=True)
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    statuses = {}
    for line in p.stdout.splitlines():
        statuses.setdefault(line.split("\t")[1], []).append(line)
    if sum(len(v) for v in statuses.values()) != count:
        sys.exit("tavrin-pack gave %d lines for %d sources:\n%s" % (len(p.stdout.splitlines()), count, p.stderr))
    return seconds, cpu, statuses


def outputs(folder):
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.join(parent, n) for n in names]
    return sorted(found)


def check_outputs(folder, count):
    found = outputs(folder)
    if len(found) != count:
        sys.exit("%d outputs in %s for %d sources" % (len(found), folder, count))
    for path in found:
        with zipfile.ZipFile(path) as z:
            bad = z.testzip()
            if bad:
                sys.exit("%s: bad CRC in %s" % (path, bad))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1000, help="old packages in the collection (1000)")
    parser.add_argument("build", nargs="?", default="build")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    subprocess.run(["cmake", "--build", build, "--target", "tavrin-pack", "tavrin_demo_card_swf"], check=True,
                   stdout=subprocess.DEVNULL)
    tool = os.path.join(build, "pack", "tavrin-pack")
    with open(os.path.join(build, "demo", "card", "card.swf"), "rb") as f:
        movie = f.read()

    work = tempfile.mkdtemp(prefix="tavrin-pack-bench-")
    try:
        src = os.path.join(work, "src")
        make_collection(src, args.count, movie)
        size = os.path.getsize(outputs(src)[0])
        print("%d old packages of %d bytes (the demo card's movie of %d bytes and its text); %d processors"
              % (args.count, size, len(movie), os.cpu_count()))
        rates = {}
        for jobs in (1, 2):
            out = os.path.join(work, "out-j%d" % jobs)
            at_start = load()
            seconds, cpu, statuses = run(tool, ["-j", str(jobs), "-o", out, src], args.count)
            if list(statuses) != ["converted"]:
                sys.exit("-j %d: not all converted: %s" % (jobs, {k: len(v) for k, v in statuses.items()}))
            rates[jobs] = args.count / seconds
            # Processors busy: the CPU time the run had over its time; on a
            # shared machine (the kernel's autogroups share the processors
            # between sessions) a run may get less than -j processors.
            print("-j %d: %7.2f sources a second (%.1f s), CPU %.2f s a source, %.2f processors busy; load %s -> %s"
                  % (jobs, rates[jobs], seconds, cpu / args.count, cpu / seconds, at_start, load()))
            check_outputs(out, args.count)
        print("-j 2 / -j 1: %.2fx (goal >= 1.7 on two idle processors)" % (rates[2] / rates[1]))

        out = os.path.join(work, "out-j2")
        times = {path: os.stat(path).st_mtime_ns for path in outputs(out)}
        at_start = load()
        seconds, cpu, statuses = run(tool, ["-o", out, src], args.count)
        if list(statuses) != ["unchanged"]:
            sys.exit("rerun: not all unchanged: %s" % {k: len(v) for k, v in statuses.items()})
        rewritten = [p for p, t in times.items() if os.stat(p).st_mtime_ns != t]
        if rewritten:
            sys.exit("rerun: %d outputs rewritten, e.g. %s" % (len(rewritten), rewritten[0]))
        print("rerun: %7.1f sources a second (%.2f s), none rewritten (goal >= 50); load %s -> %s"
              % (args.count / seconds, seconds, at_start, load()))
        print("every output read whole by zipfile (all CRCs)")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
