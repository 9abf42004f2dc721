"""Archive changes under real faults: a disk that fills up, a kill in the
middle, two writers at once, a folder that refuses new files, a name of
thousands of levels. Every archive is checked afterwards by independent
readers (Python's zipfile with every CRC, Info-ZIP unzip where present):
it must hold the old entries or the new ones, byte for byte.

tavrin-zip comes from TAVRIN_ZIP_TOOL, the console host (for the package
export) from TAVRIN_CONSOLE. The full-disk cases run in a private mount
namespace on a 2 MiB tmpfs (unshare); they are skipped where namespaces
cannot be had.
"""
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "tests"))
from filefaults import makes_unnamed_files, namespaces_missing, unnamed_sizes  # noqa: E402

TOOL = os.environ.get("TAVRIN_ZIP_TOOL", "")
CONSOLE = os.environ.get("TAVRIN_CONSOLE", "")
SOURCE_DIR = os.environ.get("TAVRIN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
MiB = 1 << 20


def text_data(size, seed):
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(2, 9))) for _ in range(500)]
    parts, n = [], 0
    while n < size:
        w = '<item id="%d">%s</item>\n' % (rng.randint(0, 99999), " ".join(rng.choices(words, k=6)))
        parts.append(w)
        n += len(w)
    return "".join(parts).encode()[:size]


def random_data(size, seed):
    return random.Random(seed).randbytes(size)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tool(*args, stdin=None, **kwargs):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, **kwargs)


def start(command, data, **kwargs):
    """A process started with Data on its standard input, which is closed."""
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    p.stdin.write(data)
    p.stdin.close()
    p.stdin = None
    return p


def contents(archive):
    """Entry name -> bytes, in directory order, every CRC checked; None when
    the file is no readable archive."""
    try:
        with zipfile.ZipFile(archive) as z:
            if z.testzip() is not None:
                return None
            return {n: z.read(n) for n in z.namelist()}
    except (zipfile.BadZipFile, OSError, EOFError):
        return None


def unzip_ok(archive):
    if not shutil.which("unzip"):
        return True
    return subprocess.run(["unzip", "-tqq", archive], capture_output=True).returncode == 0


def leftovers(folder, keep):
    return sorted(n for n in os.listdir(folder) if n not in keep)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def without_identifiers(entries):
    """The entries with every identifier (GUID) text blanked."""
    if entries is None:
        return None
    guid = re.compile(rb"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")
    return {n: guid.sub(b"GUID", b) if n.endswith(".xml") else b for n, b in entries.items()}


def describe(entries):
    return None if entries is None else {n: (len(b), digest(b)) for n, b in entries.items()}


# ---- the package export through the console host ----

def make_card_app(folder, movie):
    """A program folder for the console host: its settings, the export's
    support files and the movie."""
    os.makedirs(folder, exist_ok=True)
    shutil.copy(CONSOLE, os.path.join(folder, "tavrin-console"))
    for name in ("LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"):
        shutil.copy(os.path.join(SOURCE_DIR, "export", "support", name), folder)
    write(os.path.join(folder, "movie.swf"), movie)
    write(os.path.join(folder, "tavrin-console.ini"), b"[Params]\nMovie=movie.swf\nMaximize=0\n")


def export_input(card, text, title):
    lines = [
        {"answer": {"attributes": {"title": title, "description": "", "author": "Tester", "bindings": []}}},
        {"fscommand": "SaveDLR", "args": card + "|" + text},
        {"fscommand": "Quit"},
    ]
    return "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines).encode()


def start_export(app, card, text, title):
    return start([os.path.join(app, "tavrin-console")], export_input(card, text, title), cwd=app)


def run_export(app, card, text, title):
    out, err = start_export(app, card, text, title).communicate()
    return out.decode(errors="replace") + err.decode(errors="replace")


# ---- a small tmpfs of our own ----

NO_NAMESPACES = namespaces_missing()


def on_full_disk(scenario, **params):
    """Runs the scenario in this file inside a private mount namespace whose
    folder is a fresh 2 MiB tmpfs; returns (exit status, report)."""
    folder = tempfile.mkdtemp(prefix="tavrin-full-")
    try:
        r = subprocess.run(["unshare", "-rm", "sh", "-c", 'mount -t tmpfs -o size=2m tmpfs "$0" && exec "$@"', folder,
                            sys.executable, os.path.abspath(__file__), scenario, folder, json.dumps(params)],
                           capture_output=True, text=True, timeout=300)
        return r.returncode, r.stdout + r.stderr
    finally:
        os.rmdir(folder)


class Scenario:
    """Checks made inside the namespace: failures are printed, and the exit
    status is 1 when there was any."""

    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok

    def finish(self):
        for f in self.failures:
            print("FAILED:", f)
        sys.exit(1 if self.failures else 0)


def full_disk_archive(folder, params):
    """A 1.3 MiB archive on the 2 MiB tmpfs, then one change that does not
    fit: it fails at once and the archive stays as it was."""
    s = Scenario()
    outside = tempfile.mkdtemp(prefix="tavrin-src-")
    try:
        archive = os.path.join(folder, "a.zip")
        old = {"big1.bin": random_data(600 * 1024, 1), "big2.bin": random_data(600 * 1024, 2),
               "small.txt": b"small entry\n"}
        # Made outside: the tmpfs has no room for the changes that make it.
        made = os.path.join(outside, "a.zip")
        tool("create", made, check=True)
        for name, data in old.items():
            tool("add", "--level", "fast", made, name, stdin=data, check=True)
        shutil.copy(made, archive)
        if params.get("links"):
            os.link(archive, os.path.join(folder, "b.zip"))
        s.check(contents(archive) == old, "the archive is not made")
        before = read(archive)
        more = os.path.join(outside, "more.bin")
        write(more, random_data(params.get("size", 900 * 1024), 3))
        args = [a.replace("ARCHIVE", archive).replace("MORE", more) for a in params["args"]]
        r = tool(*args)
        message = (r.stdout + r.stderr).decode(errors="replace")
        print(" ".join(params["args"]), "->", r.returncode, message.strip())
        s.check(r.returncode == 1, "exit status %d, not 1" % r.returncode)
        s.check(message.startswith("tavrin-zip: ") and message.count("\n") == 1, "not one line: " + message)
        s.check("No space left on device" in message, "the full disk is not named: " + message)
        s.check(read(archive) == before, "the archive's bytes changed")
        s.check(contents(archive) == old, "the entries changed: %s" % describe(contents(archive)))
        s.check(unzip_ok(archive), "unzip -t fails")
        s.check(leftovers(folder, {"a.zip", "b.zip"}) == [], "left behind: %s" % leftovers(folder, {"a.zip", "b.zip"}))
        if params.get("links"):
            s.check(os.path.samefile(archive, os.path.join(folder, "b.zip")), "the names went apart")
    finally:
        shutil.rmtree(outside)
    s.finish()


def full_disk_export(folder, params):
    """A package of 1.3 MiB on the 2 MiB tmpfs, exported again with other
    data: the new one does not fit, the old one stays."""
    s = Scenario()
    outside = tempfile.mkdtemp(prefix="tavrin-app-")
    try:
        app = os.path.join(outside, "app")
        make_card_app(app, random_data(1300 * 1024, 4))
        card = os.path.join(folder, "card.dat")
        package = os.path.join(folder, "card.zip")
        out = run_export(app, card, "первый", "Первый")
        first = contents(package)
        s.check(first is not None and first.get("movie.swf") == read(os.path.join(app, "movie.swf")),
                "the first package is not made: " + out)
        before = read(package) if os.path.exists(package) else b""
        out = run_export(app, card, "второй", "Второй")
        print("second export:", out.strip().replace("\n", " | "))
        s.check('"Error"' in out and "No space left on device" in out, "the full disk is not reported: " + out)
        s.check(read(package) == before, "the package's bytes changed")
        s.check(contents(package) == first, "the package's entries changed")
        s.check(unzip_ok(package), "unzip -t fails")
        s.check(leftovers(folder, {"card.zip"}) == [], "left behind: %s" % leftovers(folder, {"card.zip"}))
    finally:
        shutil.rmtree(outside)
    s.finish()


@unittest.skipUnless(TOOL, "TAVRIN_ZIP_TOOL is not set")
class FullDisk(unittest.TestCase):
    """A change that does not fit on the disk fails at once, with one line,
    and leaves the archive byte for byte as it was, nothing beside it."""

    def setUp(self):
        if NO_NAMESPACES:
            self.skipTest(NO_NAMESPACES)

    def test_changes_that_do_not_fit(self):
        cases = [
            ["add", "ARCHIVE", "more.bin", "MORE"],
            ["add", "--rebuild", "ARCHIVE", "more.bin", "MORE"],
            ["add", "--temp-files", "ARCHIVE", "more.bin", "MORE"],
            ["add", "--rebuild", "--temp-files", "ARCHIVE", "more.bin", "MORE"],
            ["add", "ARCHIVE", "big1.bin", "MORE"],  # replaces an entry
            ["add", "ARCHIVE", "deep/er/more.bin", "MORE"],  # with folder entries
            ["remove", "ARCHIVE", "small.txt"],
            ["remove", "--rebuild", "--temp-files", "ARCHIVE", "small.txt"],
            ["comment", "ARCHIVE", "a comment", "of two lines"],
        ]
        for args in cases:
            with self.subTest(args=" ".join(args)):
                size = 300 * 1024 if "big1.bin" in args else 900 * 1024
                status, report = on_full_disk("full_disk_archive", args=args, size=size)
                self.assertEqual(status, 0, report)

    def test_archive_with_two_names_keeps_them_together(self):
        status, report = on_full_disk("full_disk_archive", args=["add", "ARCHIVE", "more.bin", "MORE"], links=True)
        self.assertEqual(status, 0, report)

    @unittest.skipUnless(CONSOLE, "TAVRIN_CONSOLE is not set")
    def test_export_over_an_existing_package(self):
        status, report = on_full_disk("full_disk_export")
        self.assertEqual(status, 0, report)


# ---- kills ----

def hidden_temps(folder, name):
    return [n for n in os.listdir(folder) if n.startswith("." + name + ".")]


@unittest.skipUnless(TOOL, "TAVRIN_ZIP_TOOL is not set")
class Kill(unittest.TestCase):
    """SIGKILL at 10%, 50% and 90% of the time an operation takes, as soon as
    anything under the archive's name changes, and when a new file beside it
    has grown to half the archive's size: the archive is the old one or the
    new one, whole; nothing else stays where the file system makes files
    without a name, else at most a hidden temporary file."""

    FRACTIONS = (0.1, 0.5, 0.9)

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tavrin-kill-")
        cls.old = {"first.bin": random_data(24 * MiB, 5), "text.txt": text_data(2 * MiB, 6),
                   "last.bin": random_data(MiB, 7)}
        cls.template = os.path.join(cls.dir, "template.zip")
        tool("create", cls.template, check=True)
        for name, data in cls.old.items():
            tool("add", "--level", "none", cls.template, name, stdin=data, check=True)
        cls.source = os.path.join(cls.dir, "source.dat")
        write(cls.source, text_data(6 * MiB, 8) + random_data(2 * MiB, 9))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def fresh(self, name):
        folder = os.path.join(self.dir, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        archive = os.path.join(folder, "a.zip")
        shutil.copy(self.template, archive)
        return folder, archive

    def kill_at(self, args, expected_new, label):
        # The time of an uninterrupted run, and its result.
        folder, archive = self.fresh(label)
        start = time.monotonic()
        r = tool(*[archive if a == "ARCHIVE" else a for a in args])
        took = time.monotonic() - start
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(contents(archive), expected_new)
        print("%s: %.3f s uninterrupted" % (label, took))
        moments = [("%d%%" % (f * 100), f * took) for f in self.FRACTIONS]
        moments += [("first change", "change"), ("temp file half-written", "temp")]
        for moment, delay in moments:
            with self.subTest(operation=label, moment=moment):
                folder, archive = self.fresh(label)
                p = subprocess.Popen([TOOL, *[archive if a == "ARCHIVE" else a for a in args]],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if delay == "change":
                    self.wait_for_change(p, archive)
                elif delay == "temp":
                    self.wait_for_temp(p, folder, "a.zip", os.path.getsize(self.template) // 2)
                else:
                    time.sleep(delay)
                p.send_signal(signal.SIGKILL)
                p.wait()
                self.check_whole(folder, archive, "a.zip", self.old, expected_new)
                if makes_unnamed_files(folder):
                    self.assertEqual(hidden_temps(folder, "a.zip"), [])

    @staticmethod
    def wait_for_change(p, path):
        def state():
            st = os.stat(path)
            return st.st_ino, st.st_size, st.st_mtime_ns
        first = state()
        while p.poll() is None and state() == first:
            pass

    @staticmethod
    def wait_for_temp(p, folder, name, size):
        while p.poll() is None:
            for t in hidden_temps(folder, name):
                try:
                    if os.path.getsize(os.path.join(folder, t)) >= size:
                        return
                except FileNotFoundError:
                    pass
            if any(s >= size for s in unnamed_sizes(p.pid, folder)):
                return
            time.sleep(0.0005)

    def check_whole(self, folder, archive, name, old, new):
        # Each export draws a new resource identifier: it is not compared.
        found, old, new = (without_identifiers(c) for c in (contents(archive), old, new))
        self.assertIn(describe(found), (describe(old), describe(new)))
        self.assertTrue(unzip_ok(archive))
        others = [n for n in os.listdir(folder) if n != name]
        self.assertEqual([n for n in others if not n.startswith("." + name + ".")], [])
        self.assertLessEqual(len(others), 1)

    def test_add(self):
        new = dict(self.old, **{"added.dat": read(self.source)})
        self.kill_at(["add", "ARCHIVE", "added.dat", self.source], new, "add")

    def test_add_by_rebuild(self):
        new = dict(self.old, **{"added.dat": read(self.source)})
        self.kill_at(["add", "--rebuild", "--temp-files", "ARCHIVE", "added.dat", self.source], new, "add --rebuild")

    def test_remove(self):
        new = {n: b for n, b in self.old.items() if n != "first.bin"}
        self.kill_at(["remove", "ARCHIVE", "first.bin"], new, "remove")

    def test_remove_by_rebuild(self):
        new = {n: b for n, b in self.old.items() if n != "text.txt"}
        self.kill_at(["remove", "--rebuild", "ARCHIVE", "text.txt"], new, "remove --rebuild")

    @unittest.skipUnless(CONSOLE, "TAVRIN_CONSOLE is not set")
    def test_export_over_an_existing_package(self):
        app = os.path.join(self.dir, "app")
        make_card_app(app, text_data(6 * MiB, 10) + random_data(2 * MiB, 11))
        work = os.path.join(self.dir, "export")
        os.makedirs(work, exist_ok=True)
        card = os.path.join(work, "card.dat")
        package = os.path.join(work, "card.zip")
        run_export(app, card, "old", "Old")
        old = contents(package)
        self.assertIsNotNone(old)
        template = read(package)
        start = time.monotonic()
        run_export(app, card, "new", "New")
        took = time.monotonic() - start
        new = contents(package)
        self.assertIsNotNone(new)
        self.assertNotEqual(describe(new), describe(old))
        print("export: %.3f s uninterrupted" % took)
        for f in self.FRACTIONS:
            with self.subTest(moment="%d%%" % (f * 100)):
                write(package, template)
                p = start_export(app, card, "new", "New")
                time.sleep(f * took)
                p.send_signal(signal.SIGKILL)
                p.wait()
                p.stdout.close()
                p.stderr.close()
                self.check_whole(work, package, "card.zip", old, new)
                for t in hidden_temps(work, "card.zip"):
                    os.unlink(os.path.join(work, t))


# ---- two writers ----

@unittest.skipUnless(TOOL, "TAVRIN_ZIP_TOOL is not set")
class TwoWriters(unittest.TestCase):
    """Writers at the same time: the second is refused at once with the file
    layer's sharing violation, or succeeds after the first; no entry of a
    writer that succeeded is lost, and the archive stays well-formed."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrin-writers-")
        self.archive = os.path.join(self.dir, "a.zip")
        self.base = {"base.txt": b"base entry\n"}
        tool("create", self.archive, check=True)
        tool("add", self.archive, "base.txt", stdin=self.base["base.txt"], check=True)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def refused(self, r):
        text = r.stderr.decode(errors="replace")
        return r.returncode == 1 and "(code 20)" in text and "Cannot open file" in text

    def test_overlapping_additions(self):
        expected = dict(self.base)
        for delay in (0, 0.05, 0.3):
            with self.subTest(delay=delay):
                data = [text_data(4 * MiB, 20 + i) + str(delay).encode() for i in range(2)]
                names = ["first-%s.txt" % delay, "second-%s.txt" % delay]
                first = start([TOOL, "add", self.archive, names[0]], data[0])
                time.sleep(delay)
                second = tool("add", self.archive, names[1], stdin=data[1])
                out, err = first.communicate()
                results = [subprocess.CompletedProcess([], first.returncode, out, err), second]
                for name, d, r in zip(names, data, results):
                    if r.returncode == 0:
                        expected[name] = d
                    else:
                        self.assertTrue(self.refused(r), r.stderr)
                self.assertEqual(describe(contents(self.archive)), describe(expected))
                self.assertEqual(leftovers(self.dir, {"a.zip"}), [])

    def test_writers_that_try_again_lose_nothing(self):
        # Four writers adding small entries in a loop, trying again when
        # refused: every change is built on the one before it.
        script = (
            "import subprocess, sys, time\n"
            "tool, archive, who = sys.argv[1:4]\n"
            "for i in range(12):\n"
            "    for attempt in range(2000):\n"
            "        r = subprocess.run([tool, 'add', archive, 'w%s/%d.txt' % (who, i)],\n"
            "                           input=('%s %d' % (who, i)).encode(), capture_output=True)\n"
            "        if r.returncode == 0: break\n"
            "        if b'(code 20)' not in r.stderr: sys.exit(r.stderr.decode())\n"
            "        time.sleep(0.001)\n"
            "    else: sys.exit('never got the archive')\n")
        workers = [subprocess.Popen([sys.executable, "-c", script, TOOL, self.archive, str(w)],
                                    stderr=subprocess.PIPE) for w in range(4)]
        for w in workers:
            _, err = w.communicate(timeout=600)
            self.assertEqual(w.returncode, 0, err)
        expected = dict(self.base)
        for w in range(4):
            expected["w%d/" % w] = b""
            for i in range(12):
                expected["w%d/%d.txt" % (w, i)] = ("%d %d" % (w, i)).encode()
        self.assertEqual(contents(self.archive), expected)

    def test_readers_share_with_a_writer(self):
        writer = start([TOOL, "add", self.archive, "big.txt"], text_data(8 * MiB, 30))
        time.sleep(0.1)
        listed = tool("list", self.archive)
        writer.communicate()
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(writer.returncode, 0)


# ---- a folder that refuses new files ----

@unittest.skipUnless(TOOL, "TAVRIN_ZIP_TOOL is not set")
class ReadOnlyFolder(unittest.TestCase):
    """Where no new file can be made beside the archive, every change fails
    with the file layer's "Cannot create file" and the archive stays."""

    def test_changes_are_refused(self):
        root = tempfile.mkdtemp(prefix="tavrin-ro-")
        try:
            os.chmod(root, 0o755)
            folder = os.path.join(root, "cards")
            os.mkdir(folder)
            archive = os.path.join(folder, "a.zip")
            tool("create", archive, check=True)
            tool("add", archive, "one.txt", stdin=b"one", check=True)
            os.chmod(archive, 0o666)
            os.chmod(folder, 0o555)
            before = read(archive)
            # Root may write anywhere: the tool runs as nobody then.
            demote = None
            if os.geteuid() == 0:
                def demote():
                    os.setgid(65534)
                    os.setuid(65534)
            for args in (["add", archive, "two.txt"], ["add", "--rebuild", archive, "two.txt"],
                         ["remove", archive, "one.txt"], ["comment", archive, "note"]):
                with self.subTest(args=" ".join(args[:-1])):
                    r = subprocess.run([TOOL, *args], input=b"two", capture_output=True, preexec_fn=demote)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(b"Cannot create file " + archive.encode(), r.stderr)
                    self.assertEqual(read(archive), before)
                    self.assertEqual(os.listdir(folder), ["a.zip"])
        finally:
            os.chmod(os.path.join(root, "cards"), 0o755)
            shutil.rmtree(root)


# ---- a very deep name ----

@unittest.skipUnless(TOOL, "TAVRIN_ZIP_TOOL is not set")
class DeepName(unittest.TestCase):
    """A name of 5,000 folder levels goes in with its 5,000 folder entries in
    one change; a second name beside it finds them all present."""

    LEVELS = 5000

    def test_five_thousand_levels(self):
        folder = tempfile.mkdtemp(prefix="tavrin-deep-")
        try:
            archive = os.path.join(folder, "a.zip")
            tool("create", archive, check=True)
            deep = "a/" * self.LEVELS
            timings = []
            for args, name in ((["add"], deep + "x.txt"), (["add"], deep + "y.txt"),
                               (["add", "--rebuild"], deep + "z.txt")):
                start = time.monotonic()
                r = tool(*args, archive, name, stdin=name[-5:].encode())
                timings.append("%s %s: %.2f s" % (" ".join(args), name[-5:], time.monotonic() - start))
                self.assertEqual(r.returncode, 0, r.stderr)
            print("deep name, %d levels: %s" % (self.LEVELS, "; ".join(timings)))
            with zipfile.ZipFile(archive) as z:
                names = z.namelist()
                self.assertIsNone(z.testzip())
                self.assertEqual(len(names), self.LEVELS + 3)
                self.assertEqual(names[:2], ["a/", "a/a/"])
                self.assertEqual(names[self.LEVELS - 1], deep)
                self.assertEqual(names[self.LEVELS:], [deep + "x.txt", deep + "y.txt", deep + "z.txt"])
                self.assertEqual(z.read(deep + "y.txt"), b"y.txt")
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    # Inside the namespace: python3 test_zip_faults.py SCENARIO FOLDER PARAMS
    globals()[sys.argv[1]](sys.argv[2], json.loads(sys.argv[3]))
