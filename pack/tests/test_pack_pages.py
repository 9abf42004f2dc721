"""tavrin-pack on packages of pages that embed Flash movies (pagepackages):
each page that embeds a movie gets one script reference, in its own
encoding, every other byte and entry kept; the player is added below
tavrin-flash/; the line tells the pages changed, the movies by kind, the
bridged fscommand handlers and the files the manifest lists but the
package lacks. Packages that cannot be converted are reported and leave
nothing behind.

The program comes from TAVRIN_PACK.
"""
import hashlib
import os
import re
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path

import pagepackages as pp

TOOL = os.environ.get("TAVRIN_PACK", "")
SCRIPT = "tavrin-flash/flash.js"


def tag(src):
    return '<script src="%s" charset="utf-8"></script>' % src


def swf(version, tags=b"", signature=b"FWS"):
    """A movie of VERSION: a 0x0 frame, one frame, TAGS, the end tag."""
    body = b"\x00" + struct.pack("<HH", 12 << 8, 1) + tags + b"\x00\x00"
    if signature == b"CWS":
        body = zlib.compress(body)
    return signature + bytes([version]) + struct.pack("<I", 8 + len(body)) + body


def file_attributes(flags):
    return struct.pack("<H", 69 << 6 | 4) + bytes([flags, 0, 0, 0])


AVM1 = swf(6)
AVM1_V8 = swf(8, file_attributes(0x00))
AVM2 = swf(9, file_attributes(0x08))
AVM2_CWS = swf(10, file_attributes(0x08), b"CWS")
AVM2_ZWS = b"ZWS\x0d" + bytes(20)
BROKEN = b"FWS\x09\x40\x00\x00\x00\xff"


def inserted(page, src):
    """PAGE (text) with the script reference right after <head>."""
    at = page.index("<head>") + len("<head>")
    return page[:at] + tag(src) + page[at:]


class PagePackages(unittest.TestCase):
    def setUp(self):
        if not TOOL:
            self.skipTest("TAVRIN_PACK is not set")
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.out = os.path.join(self.root, "out")

    def tearDown(self):
        self.tmp.cleanup()

    def package(self, name, entries):
        path = os.path.join(self.root, name + ".zip")
        pp.write_zip(path, entries)
        return path

    def convert(self, *sources, options=()):
        result = subprocess.run([TOOL, *options, "-o", self.out, *sources], capture_output=True, text=True,
                                timeout=300)
        lines = {line.split("\t")[0]: line.split("\t")[1:] for line in result.stdout.splitlines()}
        return result, lines

    def output(self, source):
        return os.path.join(self.out, os.path.basename(source))


class ShapesTest(PagePackages):
    def test_each_shape_gets_the_player_in_its_movie_pages_and_nothing_else_changes(self):
        # Page -> the reference it gets; the others stay as they are.
        cases = {
            "object-embed": ({"index.html": SCRIPT}, "1 page changed, 1 movie (1 AVM1), DoFSCommand bridged"),
            "swfobject": ({"index.html": SCRIPT}, "1 page changed, 1 movie (1 AVM1), DoFSCommand bridged"),
            "frameset": ({"content/movie.htm": "../" + SCRIPT},
                         "1 page changed, 1 movie (1 AVM1), DoFSCommand bridged"),
            "course": ({"index.html": SCRIPT}, "1 page changed, 1 movie (1 AVM1), DoFSCommand bridged"),
        }
        sources = {name: self.package(name, entries)
                   for name, entries in pp.shapes(AVM1, "/* swfobject */").items()}
        result, lines = self.convert(*sources.values())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for name, (changed, detail) in cases.items():
            with self.subTest(shape=name):
                self.assertEqual(lines[sources[name]], ["converted", detail])
                with zipfile.ZipFile(sources[name]) as was, zipfile.ZipFile(self.output(sources[name])) as now:
                    self.assertIsNone(now.testzip())
                    before = was.infolist()
                    after = now.infolist()
                    self.assertEqual([i.filename for i in after[:len(before)]], [i.filename for i in before])
                    for info in before:
                        data = was.read(info)
                        if info.filename in changed:
                            self.assertEqual(now.read(info.filename).decode(),
                                             inserted(data.decode(), changed[info.filename]))
                        else:
                            # Copied as stored.
                            new = now.getinfo(info.filename)
                            self.assertEqual((new.CRC, new.compress_size, new.compress_type),
                                             (info.CRC, info.compress_size, info.compress_type))
                    added = [i.filename for i in after[len(before):]]
                    self.assertEqual(added[0], SCRIPT)
                    self.assertIn("tavrin-flash/player/ruffle.js", added)
                    self.assertTrue(all(n.startswith("tavrin-flash/") for n in added), added)
                    script = now.read(SCRIPT).decode()
                    self.assertTrue(script.startswith("// The web player"), script[:80])
                    self.assertIn('window.TavrinFlashSetup = {"player":null,', script)
                    self.assertIn("TavrinPacked", script)

    def test_a_hosted_player_is_not_carried(self):
        source = self.package("object-embed", pp.shapes(AVM1, "")["object-embed"])
        result, lines = self.convert(source, options=("--player-url", "https://example.org/player/"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with zipfile.ZipFile(self.output(source)) as z:
            self.assertEqual([n for n in z.namelist() if n.startswith("tavrin-flash/")], [SCRIPT])
            self.assertIn('{"player":"https://example.org/player/"', z.read(SCRIPT).decode())

    def test_a_converted_package_converts_again_to_the_same_pages(self):
        source = self.package("course", pp.shapes(AVM1, "")["course"])
        self.assertEqual(self.convert(source)[0].returncode, 0)
        again = os.path.join(self.root, "again")
        os.rename(self.out, again)
        result, lines = self.convert(os.path.join(again, "course.zip"))
        self.assertEqual(lines[os.path.join(again, "course.zip")],
                         ["converted", "0 pages changed, 1 movie (1 AVM1), DoFSCommand bridged"])
        with zipfile.ZipFile(os.path.join(again, "course.zip")) as a, zipfile.ZipFile(self.output(source)) as b:
            self.assertEqual(a.namelist(), b.namelist())
            self.assertEqual(a.read("index.html"), b.read("index.html"))


class EncodingsTest(PagePackages):
    def test_pages_keep_their_encoding_byte_for_byte(self):
        text = "Cours d'été: «leçon» ünd Größe"
        cases = [
            # (what, page bytes, the inserted reference's bytes)
            ("UTF-16LE with its mark", b"\xff\xfe" + pp.object_embed_page(charset="utf-16", text=text)
             .encode("utf-16-le"), tag(SCRIPT).encode("utf-16-le")),
            ("UTF-16BE without a mark", pp.object_embed_page(charset="utf-16", text=text).encode("utf-16-be"),
             tag(SCRIPT).encode("utf-16-be")),
            ("ISO-8859-1", pp.object_embed_page(charset="iso-8859-1", text=text).encode("iso-8859-1"),
             tag(SCRIPT).encode("ascii")),
            ("UTF-8 with its mark", b"\xef\xbb\xbf" + pp.object_embed_page(text=text).encode("utf-8"),
             tag(SCRIPT).encode("ascii")),
        ]
        for what, page, reference in cases:
            with self.subTest(what):
                source = self.package("page", [
                    ("imsmanifest.xml", pp.manifest("index.html", ["index.html", "probe.swf"])),
                    ("index.html", page),
                    ("probe.swf", AVM1),
                ])
                result, lines = self.convert(source, options=("--force",))
                self.assertEqual(lines[source][0], "converted", lines[source])
                with zipfile.ZipFile(self.output(source)) as z:
                    now = z.read("index.html")
                head = "<head>".encode("utf-16-le" if "LE" in what else "utf-16-be" if "BE" in what else "ascii")
                at = page.index(head) + len(head)
                self.assertEqual(now, page[:at] + reference + page[at:])

    def test_where_the_reference_goes(self):
        cases = [
            ("after <head> with attributes", '<html><HEAD profile="x"><title>t</title></HEAD><body>{e}</body></html>',
             '<html><HEAD profile="x">{t}<title>t</title></HEAD><body>{e}</body></html>'),
            ("after <html> without a head", '<!DOCTYPE html><html lang="en"><body>{e}</body></html>',
             '<!DOCTYPE html><html lang="en">{t}<body>{e}</body></html>'),
            ("after the doctype", '<!DOCTYPE html>\n<body>{e}</body>', '<!DOCTYPE html>{t}\n<body>{e}</body>'),
            ("at the start", '{e}', '{t}{e}'),
            ("not in a comment, not <header>", '<!-- <head> --><header></header><head></head>{e}',
             '<!-- <head> --><header></header><head>{t}</head>{e}'),
        ]
        embed = '<embed src="probe.swf" width="10" height="10">'
        for what, page, expected in cases:
            with self.subTest(what):
                source = self.package("page", [
                    ("imsmanifest.xml", pp.manifest("page.htm", [])),
                    ("page.htm", page.format(e=embed)),
                    ("probe.swf", AVM1),
                ])
                self.convert(source, options=("--force",))
                with zipfile.ZipFile(self.output(source)) as z:
                    self.assertEqual(z.read("page.htm").decode(), expected.format(e=embed, t=tag(SCRIPT)))


class ReportTest(PagePackages):
    def test_movies_calls_and_missing_files(self):
        files = ["index.html", "Movies/Intro.SWF", "movies/ab c.swf", "movies/de%20f.swf", "movies/v8.swf",
                 "movies/cws.swf", "movies/zws.swf", "movies/broken.swf", "media/missing one.mp3",
                 "./media/../gone.swf", "http://example.org/elsewhere.swf"]
        entries = [
            ("index.html", pp.object_embed_page("movies/intro.swf")),
            ("plain.html", "<html><head></head><body>No movie here.</body></html>"),
            ("movies/intro.swf", AVM1), ("movies/ab c.swf", AVM1_V8), ("movies/de f.swf", AVM2),
            ("movies/v8.swf", AVM1_V8), ("movies/cws.swf", AVM2_CWS), ("movies/zws.swf", AVM2_ZWS),
            ("movies/broken.swf", BROKEN),
        ]
        detail = ("1 page changed, 7 movies (3 AVM1, 3 AVM2: may not play fully, 1 unreadable: may not play), "
                  "DoFSCommand bridged, missing: media/missing one.mp3, gone.swf")
        manifests = [
            ("UTF-8", pp.manifest("index.html", files).encode("utf-8")),
            ("UTF-16", pp.manifest("index.html", files, title="Leçon", encoding="UTF-16").encode("utf-16")),
            ("ISO-8859-1", pp.manifest("index.html", files, title="Leçon", encoding="ISO-8859-1")
             .encode("iso-8859-1")),
            ("empty organizations", re.sub(r"<organizations.*</organizations>", "<organizations/>",
                                           pp.manifest("index.html", files), flags=re.S).encode("utf-8")),
        ]
        for what, manifest in manifests:
            with self.subTest(what):
                source = self.package("course", [("imsmanifest.xml", manifest)] + entries)
                result, lines = self.convert(source, options=("--force",))
                self.assertEqual(lines[source], ["converted", detail])
                with zipfile.ZipFile(self.output(source)) as z:
                    self.assertEqual(z.read("imsmanifest.xml"), manifest)
                    self.assertEqual(z.read("plain.html"), b"<html><head></head><body>No movie here.</body></html>")

    def test_a_manifest_that_is_no_xml_is_said(self):
        source = self.package("course", [("imsmanifest.xml", "<manifest"), ("index.html", pp.object_embed_page()),
                                         ("probe.swf", AVM1)])
        result, lines = self.convert(source)
        self.assertEqual(lines[source], ["converted", "1 page changed, 1 movie (1 AVM1), DoFSCommand bridged, "
                                                      "the manifest is not XML: its files not checked"])


class FailuresTest(PagePackages):
    def test_packages_that_cannot_be_converted_leave_nothing(self):
        shapes = pp.shapes(AVM1, "")
        noise = b"".join(hashlib.sha256(bytes([i])).digest() for i in range(200))
        damaged = self.package("damaged", shapes["course"] + [("filler.txt", noise)])
        image = bytearray(Path(damaged).read_bytes())
        at = image.index(b"filler.txt") + 2000
        image[at:at + 8] = b"\xff" * 8
        Path(damaged).write_bytes(bytes(image))
        no_flash = self.package("no-flash", [
            ("imsmanifest.xml", pp.manifest("index.html", ["index.html"])),
            ("index.html", "<html><head></head><body><p>Text only.</p></body></html>")])
        no_manifest = self.package("no-manifest", [("index.html", pp.object_embed_page()), ("probe.swf", AVM1)])
        result, lines = self.convert(damaged, no_flash, no_manifest)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(lines[damaged], ["failed", 'damaged entry "filler.txt"'])
        self.assertEqual(lines[no_flash], ["failed", 'the launching resource "index.html" is not a Flash movie'])
        self.assertEqual(lines[no_manifest], ["failed", "no manifest (imsmanifest.xml)"])
        made = os.listdir(self.out) if os.path.exists(self.out) else []
        self.assertEqual(made, [])


if __name__ == "__main__":
    unittest.main()
