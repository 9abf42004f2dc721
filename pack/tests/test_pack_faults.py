"""tavrin-pack under real faults: a run killed in the middle of a
collection, a disk that fills up, two runs at once on one OUTDIR. Every
output is checked afterwards with Python's zipfile (every CRC): outputs are
whole or absent, never cut, and a run after the fault completes the job.

The program comes from TAVRIN_PACK. The full-disk case runs in a private
mount namespace on a small tmpfs (unshare); it is skipped where namespaces
cannot be had.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "tests"))
from filefaults import makes_unnamed_files, namespaces_missing, unnamed_sizes  # noqa: E402
from test_pack import MANIFEST, MOVIE, old_package  # noqa: E402

TOOL = os.environ.get("TAVRIN_PACK", "")


def make_collection(folder, count):
    """Count old packages under SRC/a/ and SRC/b/, each with a card text of
    its own; returns their paths."""
    sources = []
    for i in range(count):
        path = os.path.join(folder, "ab"[i % 2], "урок %02d.zip" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        old_package(path, [("LOM_resource.xml", b"<lom/>"),
                           ("imsmanifest.xml", MANIFEST.format(href="ролик.swf").encode()),
                           ("ролик.swf", MOVIE),
                           ("данные/урок.txt", ("Урок %d. " % i).encode("cp1251") * 200)])
        sources.append(path)
    return sources


def files_below(folder):
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.join(parent, n) for n in names]
    return sorted(found)


def hidden(path):
    return os.path.basename(path).startswith(".")


def broken_outputs(folder):
    """Outputs that zipfile cannot read whole, with the reason."""
    broken = []
    for path in files_below(folder):
        if hidden(path):
            continue
        try:
            with zipfile.ZipFile(path) as z:
                bad = z.testzip()
            if bad:
                broken.append((path, "bad CRC in " + bad))
        except (zipfile.BadZipFile, OSError) as e:
            broken.append((path, str(e)))
    return broken


def run_pack(*args, **kwargs):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=600, **kwargs)


def statuses(result):
    return {line.split("\t")[0]: line.split("\t")[1] for line in result.stdout.splitlines()}


# ---- a small tmpfs of our own ----

NO_NAMESPACES = namespaces_missing()


def full_disk(params):
    """Inside the namespace, PARAMS["out"] a tmpfs with room for two
    outputs and a half: the collection is converted two at a time, the
    tmpfs grown, and the collection converted again. Prints what it saw as
    JSON."""
    out, sources = params["out"], params["sources"]
    first = run_pack("-j", "2", "-o", out, *sources)
    left = files_below(out)
    broken = broken_outputs(out)
    grown = subprocess.run(["mount", "-o", "remount,size=64m", "tmpfs", out], capture_output=True, text=True)
    second = run_pack("-j", "2", "-o", out, *sources)
    print(json.dumps({"first": [first.returncode, first.stdout], "left": left, "broken": broken,
                      "grown": [grown.returncode, grown.stderr],
                      "second": [second.returncode, second.stdout], "after": files_below(out),
                      "brokenAfter": broken_outputs(out)}))


@unittest.skipUnless(TOOL, "TAVRIN_PACK is not set")
class Faults(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src")
        self.out = os.path.join(self.tmp.name, "out")

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_run_killed_in_the_middle_leaves_whole_outputs(self):
        sources = make_collection(self.src, 8)
        p = subprocess.Popen([TOOL, "-j", "2", "-o", self.out, self.src], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        # Killed while outputs are being written, after one is done. Where
        # the file system makes files without a name, those being written
        # have none and go with the process.
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and p.poll() is None:
            found = files_below(self.out) if os.path.isdir(self.out) else []
            if any(not hidden(f) for f in found) and (any(hidden(f) for f in found) or unnamed_sizes(p.pid, self.out)):
                break
            time.sleep(0.005)
        self.assertIsNone(p.poll(), "the run ended before it could be killed")
        unnamed_files = makes_unnamed_files(self.out)
        p.send_signal(signal.SIGKILL)
        p.communicate()
        if unnamed_files:
            self.assertEqual([f for f in files_below(self.out) if hidden(f)], [])
        whole = [f for f in files_below(self.out) if not hidden(f)]
        self.assertGreater(len(whole), 0)
        self.assertLess(len(whole), len(sources))
        self.assertEqual(broken_outputs(self.out), [])

        rerun = run_pack("-j", "2", "-o", self.out, self.src)
        self.assertEqual(rerun.returncode, 0, rerun.stdout + rerun.stderr)
        self.assertEqual(sorted(statuses(rerun)), sorted(sources))
        self.assertEqual(sorted(statuses(rerun).values()).count("unchanged"), len(whole))
        self.assertEqual(len([f for f in files_below(self.out) if not hidden(f)]), len(sources))
        self.assertEqual(broken_outputs(self.out), [])

    def test_two_runs_at_once_on_one_outdir(self):
        sources = make_collection(self.src, 6)
        runs = [subprocess.Popen([TOOL, "--force", "-j", "2", "-o", self.out, self.src], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(2)]
        for p in runs:
            stdout, stderr = p.communicate(timeout=600)
            self.assertEqual(p.returncode, 0, stdout + stderr)
            self.assertEqual(sorted(line.split("\t")[0] for line in stdout.splitlines()), sorted(sources))
        after = files_below(self.out)
        self.assertEqual([f for f in after if hidden(f)], [])
        self.assertEqual(len(after), len(sources))
        self.assertEqual(broken_outputs(self.out), [])

    def test_a_full_disk_fails_the_sources_that_do_not_fit(self):
        if NO_NAMESPACES:
            self.skipTest(NO_NAMESPACES)
        sources = make_collection(self.src, 4)
        # The size of one output decides the tmpfs's.
        sample = os.path.join(self.tmp.name, "sample")
        self.assertEqual(run_pack("-o", sample, sources[0]).returncode, 0)
        size = os.path.getsize(files_below(sample)[0])
        os.makedirs(self.out)
        r = subprocess.run(["unshare", "-rm", "sh", "-c",
                            'mount -t tmpfs -o size=%d tmpfs "$0" && exec "$@"' % (size * 5 // 2), self.out,
                            sys.executable, os.path.abspath(__file__), json.dumps({"out": self.out,
                                                                                   "sources": sources})],
                           capture_output=True, text=True, timeout=900)
        self.assertEqual(r.returncode, 0, r.stderr)
        seen = json.loads(r.stdout)
        code, stdout = seen["first"]
        self.assertEqual(code, 1, stdout)
        lines = [line.split("\t") for line in stdout.splitlines()]
        self.assertEqual(sorted(line[0] for line in lines), sorted(sources))
        failed = [line for line in lines if line[1] == "failed"]
        self.assertTrue(failed, stdout)
        self.assertLess(len(failed), len(sources), stdout)
        for line in failed:
            self.assertIn("No space left on device", line[2])
        # The sources that fitted, whole; nothing half-written left.
        self.assertEqual(seen["left"], sorted(os.path.join(self.out, os.path.basename(s)) for s in sources
                                              if [s, "converted", ""] in lines))
        self.assertEqual(seen["broken"], [])
        self.assertEqual(seen["grown"][0], 0, seen["grown"][1])
        code, stdout = seen["second"]
        self.assertEqual(code, 0, stdout)
        again = [line.split("\t") for line in stdout.splitlines()]
        self.assertEqual(sorted(line[1] for line in again),
                         sorted("unchanged" if line[1] == "converted" else "converted" for line in lines))
        self.assertEqual(len(seen["after"]), len(sources))
        self.assertEqual(seen["brokenAfter"], [])


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1].startswith("{"):
        full_disk(json.loads(sys.argv[1]))
    else:
        unittest.main()
