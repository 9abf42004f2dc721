"""Packages made by tavrin-pack in a browser: an old package (names in
CP1251 without the UTF-8 flag, the movie and the data file in folders under
Cyrillic names) converted, unpacked as a web server's administrator would
(Python's zipfile: names with the UTF-8 flag as UTF-8, others as CP437, as
learning platforms do too) and played in headless Chromium from the loopback
server and from a disk (file://); the probe card reads the data file. The
same package made with --player-url, loading the player from the one copy
that --player-dir wrote on the server, plays both ways too.

Needs Chromium, its driver and Selenium (scripts/setup); no display. The
program comes from TAVRIN_PACK.
"""
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

import harness
import test_web as web

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pack", "tests"))
from oldpackage import old_package  # noqa: E402

DATA_NAME = "Карты/Проба.txt"
DATA = "Данные «проба» из старого пакета"
MOVIE_NAME = "ролики/проба.swf"
# The probe reads the data file in other letter case than it is stored.
PROBE_READS = ("CARDS\\\\Probe.TXT", "КАРТЫ\\\\проба.TXT")
MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="OLD-PACKAGE" xmlns="http://www.imsglobal.org/xsd/imscp_v1p1">
  <organizations default="ORG">
    <organization identifier="ORG">
      <title>Проба</title>
      <item identifier="ITEM" identifierref="RES"><title>Проба</title></item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="RES" type="webcontent" href="{movie}">
      <file href="{movie}"/>
    </resource>
  </resources>
</manifest>
"""


def setUpModule():
    if not os.environ.get("TAVRIN_PACK"):
        raise unittest.SkipTest("TAVRIN_PACK is not set (run the tests through ctest)")
    # Its own site and browser profile: e2e.web may run beside it.
    web.WORK_FOLDER = "pack"
    web.setUpModule()


def tearDownModule():
    web.tearDownModule()


def probe_movie(folder):
    """The probe card reading its data file from DATA_NAME's folder."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "movies", "webprobe.swfs"),
              encoding="utf-8") as f:
        text = f.read()
    assert text.count(PROBE_READS[0]) == 1
    source = os.path.join(folder, "probe.swfs")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text.replace(*PROBE_READS))
    output = os.path.join(folder, "probe.swf")
    swfmake = os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "tools", "swfmake.py")
    subprocess.run([sys.executable, swfmake, source, "-o", output], check=True)
    with open(output, "rb") as f:
        return f.read()


def run_pack(*args):
    result = subprocess.run([os.environ["TAVRIN_PACK"], *args], capture_output=True, text=True, timeout=300)
    return result


def unpack_package(package, folder):
    """Unpacks PACKAGE into FOLDER of the served site with Python's zipfile,
    as a server's administrator or a learning platform would; gives the
    names it wrote."""
    folder = os.path.join(web.ROOT, folder)
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(package) as z:
        z.extractall(folder)
        return folder, [info.filename for info in z.infolist()]


# What the probe's commands answer once it has run, from the server and
# from a disk alike; {app} is the page's folder.
PROBE_ANSWERS = [
    ("LoadData", "карты\\проба.TXT", [["LoadedData", DATA]]),
    ("LoadData", "{app}Карты/Проба.txt", [["LoadedData", DATA]]),
    ("GetDirectoryContent", "Карты", [["GetDirectoryContentData", "\r\n".join([
        '<?xml version="1.0" encoding="utf-16"?>', "<result>", "\t<fileList>",
        '\t\t<item name="Карты\\Проба.txt"/>', "\t</fileList>", "</result>"])]]),
    ("GetAppDirectory", "", [["GetAppDirectoryData", "{app}"]]),
    ("LoadData", "Карты\\нет.txt", []),
]


def converted_probe(work, *options):
    """The probe card as an old package in WORK, converted by tavrin-pack
    with OPTIONS; gives the output."""
    old = os.path.join(work, "урок.zip")
    old_package(old, [
        ("imsmanifest.xml", MANIFEST.format(movie=MOVIE_NAME).encode("utf-8")),
        ("ролики/", b""),
        (MOVIE_NAME, probe_movie(work)),
        ("Карты/", b""),
        (DATA_NAME, DATA.encode("cp1251")),
        ("saves/", b""),
    ])
    out = os.path.join(work, "out")
    result = run_pack(*options, "-o", out, old)
    if result.returncode != 0:
        raise AssertionError("tavrin-pack failed: " + result.stdout + result.stderr)
    return os.path.join(out, "урок.zip")


class PackTest(web.WebPage):
    """Converted old packages play their probe, which reads the data file
    stored under a Cyrillic name in a folder."""

    def play_probe(self, name):
        """Plays the unpacked package NAME from the server and from a disk."""
        for way in web.WAYS:
            with self.subTest(way):
                url = web.page_url(way, name)
                self.open(url)
                first = " / ".join([DATA, "no caption", "nothing saved yet"])
                self.wait(lambda: web.BROWSER.title == first, "the probe's caption %r" % first)
                app = url[:url.rindex("/") + 1]
                for command, argument, expected in PROBE_ANSWERS:
                    answered = web.BROWSER.execute_script(
                        "return window.tavrinHost.commands.serve(arguments[0], arguments[1]);",
                        command, argument.replace("{app}", app))
                    self.assertEqual(answered, [[n, v.replace("{app}", app)] for n, v in expected],
                                     (way, command, argument))

    def test_a_converted_old_package_plays(self):
        package = converted_probe(web.work_dir("old"))
        folder, names = unpack_package(package, "old")
        # The unpacked files are where the page looks for them: under the
        # names its description lists.
        with open(os.path.join(folder, "tavrin-web", "card.json"), encoding="utf-8") as f:
            card = json.load(f)
        self.assertEqual(names, card["files"])
        self.assertTrue(os.path.isfile(os.path.join(folder, *DATA_NAME.split("/"))), os.listdir(folder))
        self.play_probe("old")

    def test_a_package_with_a_hosted_player_plays(self):
        # One copy of the player on the server, written by tavrin-pack.
        result = run_pack("--player-dir", os.path.join(web.ROOT, "player"))
        self.assertEqual(result.returncode, 0, result.stderr)
        package = converted_probe(web.work_dir("hosted"), "--player-url", web.SERVER.url + "player/")
        self.assertLess(os.path.getsize(package), 1 << 20)
        folder, names = unpack_package(package, "hosted")
        self.assertFalse([n for n in names if n.startswith("player/")])
        self.play_probe("hosted")


if __name__ == "__main__":
    unittest.main()
