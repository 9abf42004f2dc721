"""tavrin-pack on a corpus made here: an old package (names in CP1251
without the UTF-8 flag, nested folders, the movie in a subfolder under a
Cyrillic name), a card folder, a damaged archive, a ZIP that is no package
and a package whose launching resource is not a movie. Checks the lines,
the statuses, the exit status, the outputs (the entries first and as they
were stored, the launcher, the manifest launching index.html) and that the
sources are left as they were. Then several sources at once (-j), shares
of a collection (--shard), SCORM packages and the progress line on a
terminal.

The program comes from TAVRIN_PACK.
"""
import csv
import hashlib
import json
import os
import pty
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

from oldpackage import old_package

TOOL = os.environ.get("TAVRIN_PACK", "")

MOVIE = b"FWS\x06" + struct.pack("<I", 17) + b"\x00\x00\x0c\x01\x00\x00\x00\x00\x00"
MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="M1" xmlns="http://www.imsglobal.org/xsd/imscp_v1p1">
  <organizations/>
  <resources>
    <resource identifier="R1" type="webcontent" href="{href}">
      <file href="{href}"/>
    </resource>
  </resources>
</manifest>
"""


def schemas_dir():
    """The public schemas: TAVRIN_SHARED_DIR/schemas, else shared/schemas
    beside the source tree; None when neither is there."""
    shared = os.environ.get("TAVRIN_SHARED_DIR")
    for folder in ([Path(shared) / "schemas"] if shared else []) + [
            Path(__file__).resolve().parents[3] / "shared" / "schemas"]:
        if (folder / "imscp_v1p1.xsd").is_file():
            return folder
    return None


def manifest_files(text):
    """The href of each file element of the manifest's resources."""
    root = ET.fromstring(text)
    return [f.get("href") for f in root.iter() if f.tag.rsplit("}", 1)[-1] == "file"]


def checksums(root):
    sums = {}
    for folder, _, names in os.walk(root):
        for n in names:
            p = os.path.join(folder, n)
            sums[p] = hashlib.sha256(Path(p).read_bytes()).hexdigest()
    return sums


class Corpus:
    """The corpus in a scratch folder: SRC/old/урок.zip, SRC/card/ and the
    sources that fail (damaged, plain, page, text); OUT for the outputs."""

    def setUp(self):
        if not TOOL:
            self.skipTest("TAVRIN_PACK is not set")
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.src = os.path.join(self.root, "src")
        self.out = os.path.join(self.root, "out")
        os.makedirs(os.path.join(self.src, "old"))
        movie_name = "ролики/карта.swf"
        self.old_entries = [
            ("LOM_resource.xml", b"<lom/>"),
            ("imsmanifest.xml", MANIFEST.format(href=movie_name).encode()),
            ("ролики/", b""),
            (movie_name, MOVIE),
            ("данные/уроки/первый.txt", "Привет".encode("cp1251") * 50),
        ]
        self.old = os.path.join(self.src, "old", "урок.zip")
        old_package(self.old, self.old_entries)
        card = os.path.join(self.src, "card")
        os.makedirs(os.path.join(card, "data"))
        Path(os.path.join(card, "tavrin.ini")).write_bytes("[Params]\nMovie=card.swf\nCaption=Карта\n".encode())
        Path(os.path.join(card, "card.swf")).write_bytes(MOVIE)
        Path(os.path.join(card, "data", "one.txt")).write_bytes(b"one")
        Path(os.path.join(card, "helper.exe")).write_bytes(b"MZ")
        # Programs known by their first bytes: the desktop program's copy
        # beside a card on Linux, a script that starts it.
        Path(os.path.join(card, "tavrin")).write_bytes(b"\x7fELF\x02\x01\x01" + bytes(64))
        Path(os.path.join(card, "run")).write_bytes(b"#!/bin/sh\nexec ./tavrin\n")
        self.damaged = os.path.join(self.src, "damaged.zip")
        old_package(self.damaged, [("imsmanifest.xml", MANIFEST.format(href="a.swf").encode()), ("a.swf", MOVIE * 40)])
        image = bytearray(Path(self.damaged).read_bytes())
        at = image.index(b"a.swf", 60) + 10  # inside the movie's deflated data
        image[at:at + 8] = b"\xff" * 8
        Path(self.damaged).write_bytes(bytes(image))
        self.no_package = os.path.join(self.src, "plain.zip")
        with zipfile.ZipFile(self.no_package, "w") as z:
            z.writestr("readme.txt", "hello")
        self.not_movie = os.path.join(self.src, "page.zip")
        with zipfile.ZipFile(self.not_movie, "w") as z:
            z.writestr("imsmanifest.xml", MANIFEST.format(href="page.html"))
            z.writestr("page.html", "<html></html>")
        self.not_zip = os.path.join(self.src, "text.zip")
        Path(self.not_zip).write_bytes(b"this is no archive" * 10)

    def tearDown(self):
        self.tmp.cleanup()

    def run_pack(self, *args):
        return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=300)

    def lines(self, result):
        return {line.split("\t")[0]: line.split("\t")[1:] for line in result.stdout.splitlines()}

    def check_package(self, path, made_metadata=False):
        """The output at PATH: its manifest lists exactly its files and
        validates against the public schemas (xmllint), and so does its
        metadata document when tavrin-pack MADE_METADATA."""
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            manifest = z.read("imsmanifest.xml")
            lom = z.read("LOM_resource.xml") if made_metadata else None
        self.assertEqual(sorted(manifest_files(manifest)), files, path)
        schemas = schemas_dir()
        if schemas is None or shutil.which("xmllint") is None:
            return  # the list alone: no schemas or no xmllint here
        checks = [("imsmanifest.xml", manifest, schemas / "cp-and-lom.xsd")]
        if lom is not None:
            checks.append(("LOM_resource.xml", lom, schemas / "lom" / "lom.xsd"))
        for name, text, schema in checks:
            document = os.path.join(self.root, "check-" + name)
            Path(document).write_bytes(text)
            said = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", str(schema), document],
                                  capture_output=True, text=True)
            self.assertEqual(said.returncode, 0, "%s of %s: %s" % (name, path, said.stderr))


class PackTest(Corpus, unittest.TestCase):
    def test_a_collection(self):
        before = checksums(self.src)
        report = os.path.join(self.root, "report.csv")
        result = self.run_pack("-o", self.out, "--report", report, self.src)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = self.lines(result)
        expected = {
            self.old: ("converted", ""),
            os.path.join(self.src, "card"): ("converted", ""),
            self.damaged: ("failed", "damaged entry"),
            self.no_package: ("failed", "no manifest"),
            self.not_movie: ("failed", "not a Flash movie"),
            self.not_zip: ("failed", "not a ZIP archive"),
        }
        self.assertEqual(set(lines), set(expected), result.stdout)
        for source, (status, words) in expected.items():
            with self.subTest(source=source):
                self.assertEqual(lines[source][0], status, lines[source])
                self.assertIn(words, lines[source][1])
        self.assertEqual(result.stderr, "tavrin-pack: 2 converted, 0 unchanged, 4 failed\n")
        self.assertEqual(checksums(self.src), before)
        with open(report, newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["source", "status", "detail"])
        self.assertEqual({r[0]: r[1] for r in rows[1:]}, {s: e[0] for s, e in expected.items()})
        # Failed sources leave no output and no half-written file.
        made = sorted(os.path.relpath(p, self.out) for p in checksums(self.out))
        self.assertEqual(made, ["card.zip", os.path.join("old", "урок.zip")])

        # The old package: its entries first, as stored, the manifest
        # launching the page, then the launcher.
        with zipfile.ZipFile(self.old) as z:
            source_infos = z.infolist()
        with zipfile.ZipFile(os.path.join(self.out, "old", "урок.zip")) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            first = infos[:len(source_infos)]
            for was, now in zip(source_infos, first):
                with self.subTest(entry=was.filename):
                    # An old name in UTF-8 with the flag, the name the
                    # manifest and the launcher know: what any unzipper
                    # writes (zipfile reads names without the flag as CP437).
                    name = was.filename.encode("cp437").decode("cp1251")
                    self.assertEqual(now.filename, name)
                    self.assertEqual(now.flag_bits & 0x800, 0 if name.isascii() else 0x800)
                    if was.filename != "imsmanifest.xml":
                        self.assertEqual((now.CRC, now.compress_size, now.compress_type),
                                         (was.CRC, was.compress_size, was.compress_type))
            image = Path(os.path.join(self.out, "old", "урок.zip")).read_bytes()
            source_image = Path(self.old).read_bytes()
            for was in source_infos:
                if was.filename != "imsmanifest.xml" and was.compress_size:
                    data = source_image[was.header_offset + 30 + len(was.orig_filename.encode("cp437")):][:was.compress_size]
                    self.assertIn(data, image)
            names = [i.filename for i in infos]
            self.assertIn("index.html", names[len(source_infos):])
            manifest = z.read("imsmanifest.xml").decode()
            self.assertIn('href="index.html"', manifest)
            self.assertIn('href="данные/уроки/первый.txt"', manifest)
            card = json.loads(z.read("tavrin-web/card.json"))
            self.assertIn("ролики/карта.swf", card["files"])
            self.assertEqual(card["codePage"], 1251)

        # The card folder: the export's first entries, its files but the
        # program, then the launcher.
        with zipfile.ZipFile(os.path.join(self.out, "card.zip")) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
            self.assertEqual(names[:3], ["LOM_resource.xml", "imsmanifest.xml", "card.swf"])
            self.assertIn("data/one.txt", names)
            self.assertIn("index.html", names)
            for program in ("helper.exe", "tavrin", "run"):
                self.assertNotIn(program, names)
            self.assertIn("Карта", z.read("LOM_resource.xml").decode())
            self.assertIn('href="index.html"', z.read("imsmanifest.xml").decode())
        self.check_package(os.path.join(self.out, "old", "урок.zip"))
        self.check_package(os.path.join(self.out, "card.zip"), made_metadata=True)

    def test_a_card_folder_without_caption_is_titled_by_its_name(self):
        card = os.path.join(self.src, "card")
        Path(os.path.join(card, "tavrin.ini")).write_bytes(b"[Params]\nMovie=card.swf\n")
        renamed = os.path.join(self.src, "Урок 5")
        os.rename(card, renamed)
        for args, title in ((), "Урок 5"), (("--title", "Дроби"), "Дроби"):
            with self.subTest(args=args):
                result = self.run_pack("--force", *args, "-o", self.out, renamed)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                with zipfile.ZipFile(os.path.join(self.out, "Урок 5.zip")) as z:
                    self.assertEqual(json.loads(z.read("tavrin-web/card.json"))["title"], title)
                    self.assertIn("<string language=\"ru\">%s</string>" % title, z.read("LOM_resource.xml").decode())
                self.check_package(os.path.join(self.out, "Урок 5.zip"), made_metadata=True)

    def test_a_rerun_leaves_outputs_and_force_makes_them_again(self):
        first = self.run_pack("-o", self.out, self.old, os.path.join(self.src, "card"))
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        made = checksums(self.out)
        again = self.run_pack("-o", self.out, self.old, os.path.join(self.src, "card"))
        self.assertEqual(again.returncode, 0)
        self.assertEqual([v[0] for v in self.lines(again).values()], ["unchanged", "unchanged"])
        self.assertEqual(checksums(self.out), made)
        forced = self.run_pack("--force", "-o", self.out, self.old)
        self.assertEqual(self.lines(forced)[self.old][0], "converted")
        self.assertEqual(os.path.join(self.out, "урок.zip") in checksums(self.out), True)

    def test_a_converted_package_is_converted_again_with_this_launcher(self):
        self.assertEqual(self.run_pack("-o", self.out, self.old).returncode, 0)
        converted = os.path.join(self.out, "урок.zip")
        again = os.path.join(self.root, "again")
        result = self.run_pack("-o", again, converted)
        self.assertEqual(result.returncode, 0, result.stdout)
        with zipfile.ZipFile(converted) as a, zipfile.ZipFile(again + "/урок.zip") as b:
            self.assertEqual(a.namelist(), b.namelist())
            self.assertIn('href="index.html"', b.read("imsmanifest.xml").decode())
        self.check_package(again + "/урок.zip")

    def test_files_of_an_earlier_launcher_leave_the_manifest(self):
        self.assertEqual(self.run_pack("-o", self.out, self.old).returncode, 0)
        # As an earlier version made it: a player file this one has not,
        # listed in the manifest.
        earlier = os.path.join(self.root, "earlier.zip")
        stale = ["player/core.ruffle.0123.js", "tavrin-old.js"]
        with zipfile.ZipFile(os.path.join(self.out, "урок.zip")) as z, zipfile.ZipFile(earlier, "w") as e:
            for info in z.infolist():
                data = z.read(info)
                if info.filename == "imsmanifest.xml":
                    data = data.replace(b'<file href="index.html"/>',
                                        b"".join(b'<file href="%s"/>' % n.encode() for n in stale) +
                                        b'<file href="index.html"/>')
                e.writestr(info, data)
            for name in stale:
                e.writestr(name, "// an earlier launcher's file")
        result = self.run_pack("-o", os.path.join(self.root, "again"), earlier)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with zipfile.ZipFile(os.path.join(self.root, "again", "earlier.zip")) as z:
            self.assertNotIn("player/core.ruffle.0123.js", z.namelist())
            listed = manifest_files(z.read("imsmanifest.xml"))
        self.assertNotIn("player/core.ruffle.0123.js", listed)
        self.assertIn("index.html", listed)
        self.check_package(os.path.join(self.root, "again", "earlier.zip"))

    def test_code_page_decodes_old_names(self):
        # Read as CP866 the movie's stored name is another name than the
        # manifest's, which is Unicode.
        result = self.run_pack("--code-page", "866", "-o", self.out, self.old)
        self.assertEqual(self.lines(result)[self.old],
                         ["failed", 'the launching resource "ролики/карта.swf" is not in the package'])
        result = self.run_pack("--code-page", "1251", "-o", self.out, self.old)
        self.assertEqual(self.lines(result)[self.old][0], "converted")

    def test_usage_errors(self):
        bad_options = [["--bogus"], ["--code-page", "x"], ["-j", "0"], ["-j", "x"], ["-j0"], ["--jobs=257"], ["-j"],
                       ["--shard", "0/2"], ["--shard", "3/2"], ["--shard", "1"], ["--shard", "1/0"],
                       ["--shard", "1/2x"], ["--shard", "/2"], ["--scorm", "3"], ["--scorm", ""], ["--scorm"]]
        for args in ([], ["-o", self.out], [self.old], *[[*o, "-o", self.out, self.old] for o in bad_options]):
            with self.subTest(args=args):
                result = self.run_pack(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
        self.assertFalse(os.path.exists(self.out))

    def test_a_hosted_player(self):
        hosted = os.path.join(self.root, "hosted")
        result = self.run_pack("--player-dir", hosted)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        whole = os.path.join(self.root, "whole")
        self.assertEqual(self.run_pack("-o", whole, self.old).returncode, 0)
        # The copy to host is the player/ folder of a package that carries it.
        with zipfile.ZipFile(os.path.join(whole, "урок.zip")) as z:
            carried = {n[len("player/"):]: z.read(n) for n in z.namelist()
                       if n.startswith("player/") and not n.endswith("/")}
        self.assertIn("ruffle.js", carried)
        self.assertEqual({os.path.relpath(p, hosted): Path(p).read_bytes() for p in checksums(hosted)}, carried)

        output = os.path.join(self.out, "урок.zip")
        for args, status in ((["--player-url", "http://cdn.example/tavrin/player"], "converted"),
                             (["--player-url", "http://cdn.example/tavrin/player/"], "unchanged"),
                             (["--player-url", "../player/"], "converted"),
                             ([], "converted"),
                             ([], "unchanged"),
                             (["--player-url", "HTTPS://cdn.example/p/"], "converted")):
            with self.subTest(args=args):
                result = self.run_pack(*args, "-o", self.out, self.old)
                self.assertEqual(self.lines(result)[self.old][0], status, result.stdout + result.stderr)
                with zipfile.ZipFile(output) as z:
                    card = json.loads(z.read("tavrin-web/card.json"))
                    names = z.namelist()
                    comment = z.comment.decode()
                url = args[1] if args else None
                if url and not url.endswith("/"):
                    url += "/"
                self.assertEqual(card.get("player"), url)
                # The address is kept beside the version: another one makes the output again.
                self.assertEqual(comment.splitlines()[0].partition(" player=")[2], url or "", comment)
                # Only the package's own files; the description still names
                # the player's by their entries below the address.
                self.assertEqual(any(n.startswith("player/") for n in names), url is None)
                self.assertEqual(any(n.startswith("player/") for n in card["files"]), url is None)
                self.assertIn("player/fonts/DejaVuSans.ttf", card["packed"])
                if url:
                    self.assertLess(os.path.getsize(output), 1 << 20)
                self.check_package(output)

    def test_player_addresses_that_are_refused(self):
        for url in ("", "ftp://cdn.example/player/", "javascript:alert(1)", "//cdn.example/player/",
                    "http:///player/", "http:player/", "file:///srv/player/", "player dir/",
                    "http://cdn.example/player/?v=1", "http://cdn.example/player/#x", "c:\\player"):
            with self.subTest(url=url):
                result = self.run_pack("--player-url", url, "-o", self.out, self.old)
                self.assertEqual((result.returncode, result.stdout), (2, ""), result.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_help_and_version(self):
        self.assertTrue(self.run_pack("--help").stdout.startswith("Usage: tavrin-pack"))
        self.assertTrue(self.run_pack("--version").stdout.startswith("tavrin-pack "))

    def test_a_missing_source_fails_its_line(self):
        missing = os.path.join(self.root, "missing.zip")
        result = self.run_pack("-o", self.out, missing, self.old)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.lines(result)[missing], ["failed", "not found"])
        self.assertEqual(self.lines(result)[self.old][0], "converted")


def made_by(package):
    with zipfile.ZipFile(package) as z:
        return z.comment.decode().splitlines()[0]


class BulkTest(Corpus, unittest.TestCase):
    """Several sources at once, shares of a collection, SCORM packages and
    the progress line."""

    def collection(self, copies):
        """Copies of the old package beside the corpus's own."""
        for i in range(copies):
            old_package(os.path.join(self.src, "old", "копия %02d.zip" % i), self.old_entries)

    def test_parallel_jobs_give_one_whole_line_per_source(self):
        self.collection(5)
        report = os.path.join(self.root, "report.csv")
        result = self.run_pack("-j", "3", "-o", self.out, "--report", report, self.src)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(all(len(line.split("\t")) == 3 for line in lines), lines)
        sources = [line.split("\t")[0] for line in lines]
        self.assertEqual(len(sources), 11)
        self.assertEqual(len(set(sources)), 11)
        with open(report, newline="") as f:
            rows = list(csv.reader(f))[1:]
        self.assertEqual(sorted(r[0] for r in rows), sorted(sources))
        self.assertEqual({r[0]: r[1] for r in rows}, {k: v[0] for k, v in self.lines(result).items()})
        self.assertEqual(result.stderr, "tavrin-pack: 7 converted, 0 unchanged, 4 failed\n")
        for path in checksums(self.out):
            with self.subTest(output=path), zipfile.ZipFile(path) as z:
                self.assertIsNone(z.testzip())
        self.assertEqual(len(checksums(self.out)), 7)
        # Run again at once: nothing is made again.
        again = self.run_pack("--jobs=3", "-o", self.out, self.src)
        self.assertEqual(sorted(v[0] for v in self.lines(again).values()).count("unchanged"), 7)

    def test_shards_split_the_sources_in_name_order(self):
        folder = os.path.join(self.root, "many")
        os.makedirs(folder)
        for i in range(10):
            Path(os.path.join(folder, "p%d.zip" % i)).write_bytes(b"no archive")
        missing = os.path.join(self.root, "missing.zip")
        names = [os.path.join(folder, "p%d.zip" % i) for i in range(10)]
        expected = {1: [missing] + names[0::3], 2: names[1::3], 3: names[2::3]}
        for index, sources in expected.items():
            with self.subTest(shard=index):
                result = self.run_pack("-j", "1", "--shard", "%d/3" % index, "-o", self.out, missing, folder)
                self.assertEqual([line.split("\t")[0] for line in result.stdout.splitlines()], sources)
                self.assertEqual(result.returncode, 1)
        whole = self.run_pack("--shard=1/1", "-o", self.out, folder)
        self.assertEqual(len(whole.stdout.splitlines()), 10)

    def test_scorm_packages_and_the_options_an_output_was_made_with(self):
        version = self.run_pack("--version").stdout.split()[1]
        card = os.path.join(self.src, "card")
        outputs = [os.path.join(self.out, "урок.zip"), os.path.join(self.out, "card.zip")]
        cases = [  # options, what each line says, the comment, the manifest's words
            ([], "converted", "tavrin-pack " + version, None),
            (["--scorm", "1.2"], "converted", "tavrin-pack %s scorm=1.2" % version, "adlcp_rootv1p2"),
            (["--scorm=1.2"], "unchanged", "tavrin-pack %s scorm=1.2" % version, "adlcp_rootv1p2"),
            ([], "converted", "tavrin-pack " + version, None),
            (["--scorm", "2004"], "converted", "tavrin-pack %s scorm=2004" % version, "adlcp_v1p3"),
        ]
        for options, status, comment, namespace in cases:
            with self.subTest(options=options):
                result = self.run_pack(*options, "-o", self.out, self.old, card)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual([v[0] for v in self.lines(result).values()], [status, status])
                for output in outputs:
                    self.assertEqual(made_by(output), comment)
                    with zipfile.ZipFile(output) as z:
                        manifest = z.read("imsmanifest.xml").decode()
                        card_json = json.loads(z.read("tavrin-web/card.json"))
                        names = z.namelist()
                    self.assertIn('href="index.html"', manifest)
                    if namespace:
                        self.assertIn(namespace, manifest)
                        self.assertIn("tavrin-scorm.js", names)
                        self.assertEqual(card_json["scorm"], options[-1].split("=")[-1])
                    else:
                        self.assertNotIn("adlcp", manifest)
                        self.assertNotIn("tavrin-scorm.js", names)
        # A SCORM package converted again: its runtime goes with its old
        # launcher.
        again = os.path.join(self.root, "again")
        result = self.run_pack("--scorm", "2004", "-o", again, outputs[0])
        self.assertEqual(self.lines(result)[outputs[0]][0], "converted", result.stdout)
        with zipfile.ZipFile(os.path.join(again, "урок.zip")) as z:
            self.assertEqual(z.namelist().count("tavrin-scorm.js"), 1)

    def test_a_progress_line_on_a_terminal_only(self):
        self.collection(1)
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([TOOL, "-j", "2", "-o", self.out, self.src], stdout=subprocess.PIPE, stderr=slave)
        finally:
            os.close(slave)
        terminal = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            terminal += chunk
        os.close(master)
        stdout = p.communicate(timeout=300)[0].decode()
        self.assertEqual(p.returncode, 1)
        self.assertEqual(len(stdout.splitlines()), 7)
        text = terminal.decode()
        self.assertIn("\r\x1b[K[", text)
        self.assertIn(" 0/7, 0 failed", text)
        self.assertIn(" 7/7, 4 failed", text)
        # Erased before the summary, which stands alone on its line.
        self.assertTrue(text.endswith("\r\x1b[Ktavrin-pack: 3 converted, 0 unchanged, 4 failed\r\n"), repr(text[-200:]))


if __name__ == "__main__":
    unittest.main()
