"""The installed layout: the build tree installed with `cmake --install` into a
scratch DESTDIR under the prefix /usr, as the Debian package lays it out.

Checks that the programs, the web player, the export's support files, the
desktop entry, the icon, the compressed manual pages and the documentation
land where a Debian system keeps them and nothing else is installed, and
that the installed programs run from there: the desktop program answers
--version, and tavrin-console, started in an empty folder, exports a
package with the support files of share/tavrin/support.

    python3 test_install.py BUILD-DIR VERSION GUI(1|0) [CMAKE]

Exit status 0 when everything passed, 1 on any failure, 77 (CTest's skip)
when nothing failed but a tool was missing.
"""

import gzip
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
RUFFLE = os.path.join(SOURCE, "player", "web", "node_modules", "@ruffle-rs", "ruffle")
PREFIX = "usr"
SUPPORT_FILES = ["LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"]
MAN_PAGES = ["tavrin.1", "tavrin-console.1", "tavrin-zip.1", "tavrin-pack.1"]
# The launch page's scripts (export/web), which the packages' launcher
# carries (SCORM packages also tavrin-scorm.js); the desktop page loads
# tavrin-replies.js from there too.
PAGE_SCRIPTS = ["tavrin-unicode.js", "tavrin-text.js", "tavrin-settings.js", "tavrin-storage.js", "tavrin-commands.js",
                "tavrin-replies.js", "tavrin-packed.js", "tavrin-web.js", "tavrin-scorm.js"]

BUILD = None
CMAKE = "cmake"
VERSION = None
GUI = True
ROOT = None  # the DESTDIR, installed once for all tests


def installed(*parts):
    return os.path.join(ROOT, PREFIX, *parts)


def read(path, opener=open):
    with opener(path, "rb") as f:
        return f.read()


def install():
    global ROOT
    ROOT = tempfile.mkdtemp(prefix="tavrin-install-")
    env = dict(os.environ, DESTDIR=ROOT)
    p = subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/" + PREFIX], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if p.returncode != 0:
        raise RuntimeError("cmake --install failed:\n" + p.stdout.decode("utf-8", "replace"))


def programs():
    return (["tavrin"] if GUI else []) + ["tavrin-console", "tavrin-zip", "tavrin-pack"]


def expected_files():
    """Every file the install must make, relative to the prefix."""
    files = {f"bin/{p}" for p in programs()}
    files |= {f"share/tavrin/support/{f}" for f in SUPPORT_FILES}
    files |= {f"share/man/man1/{p}.gz" for p in MAN_PAGES}
    files |= {"share/doc/tavrin/copyright", "share/doc/tavrin/changelog.gz",
              "share/applications/tavrin.desktop", "share/icons/hicolor/scalable/apps/tavrin.svg",
              "share/lintian/overrides/tavrin", "share/bash-completion/completions/tavrin-pack"}
    if not GUI:  # the web player comes with the desktop program
        return files
    web = {"share/tavrin/web/index.html", "share/tavrin/web/bridge.js",
           "share/tavrin/web/attributes-form.js",
           "share/tavrin/web/node_modules/@ruffle-rs/ruffle/package.json",
           "share/tavrin/web/package/index.html", "share/tavrin/web/package/tavrin-tables.js",
           # Every package's launcher, compressed once by the build.
           "share/tavrin/web/tavrin-launcher.zip"}
    web |= {f"share/tavrin/web/package/{f}" for f in PAGE_SCRIPTS}
    # The player's device fonts, cut down by the build when it could.
    web |= {f"share/tavrin/web/fonts/{f}" for f in os.environ.get("TAVRIN_INSTALLED_FONTS", "").split(",") if f}
    for name in os.listdir(RUFFLE):
        if name.endswith((".js", ".wasm")) or name.startswith("LICENSE"):
            web.add(f"share/tavrin/web/node_modules/@ruffle-rs/ruffle/{name}")
    return files | web


class Layout(unittest.TestCase):
    def test_the_files_and_nothing_else(self):
        found = set()
        for folder, _, names in os.walk(os.path.join(ROOT, PREFIX)):
            for name in names:
                found.add(os.path.relpath(os.path.join(folder, name), os.path.join(ROOT, PREFIX)))
        missing = expected_files() - found
        self.assertEqual(missing, set(), "not installed")
        # Nothing else: no tests, libraries, nor the web player's source maps.
        self.assertEqual(found - expected_files(), set(), "installed but not expected")
        self.assertEqual(os.listdir(ROOT), [PREFIX], "installed outside the prefix")

    def test_regular_files_with_plain_permissions(self):
        """Files are copies, not links into the source tree (node_modules may
        be a symbolic link there); programs 755, the rest 644, folders 755."""
        for folder, dirs, names in os.walk(ROOT):
            for d in dirs:
                mode = stat.S_IMODE(os.lstat(os.path.join(folder, d)).st_mode)
                self.assertEqual(oct(mode), oct(0o755), os.path.join(folder, d))
            for name in names:
                path = os.path.join(folder, name)
                with self.subTest(path=os.path.relpath(path, ROOT)):
                    info = os.lstat(path)
                    self.assertTrue(stat.S_ISREG(info.st_mode), "not a regular file")
                    want = 0o755 if os.path.relpath(folder, ROOT) == f"{PREFIX}/bin" else 0o644
                    self.assertEqual(oct(stat.S_IMODE(info.st_mode)), oct(want))

    def test_copies_of_the_sources(self):
        cases = [(f"share/tavrin/support/{f}", os.path.join(SOURCE, "export", "support", f)) for f in SUPPORT_FILES]
        cases += [("share/applications/tavrin.desktop", os.path.join(SOURCE, "packaging", "tavrin.desktop")),
                  ("share/icons/hicolor/scalable/apps/tavrin.svg", os.path.join(SOURCE, "packaging", "tavrin.svg"))]
        if GUI:
            cases += [("share/tavrin/web/node_modules/@ruffle-rs/ruffle/ruffle.js", os.path.join(RUFFLE, "ruffle.js")),
                      ("share/tavrin/web/index.html", os.path.join(SOURCE, "player", "web", "index.html"))]
            cases += [(f"share/tavrin/web/package/{f}", os.path.join(SOURCE, "export", "web", f)) for f in PAGE_SCRIPTS]
        for target, source in cases:
            with self.subTest(file=target):
                self.assertEqual(read(installed(target)), read(source))


class Compressed(unittest.TestCase):
    """Manual pages and the changelog as Debian wants them: gzip -9 without
    a file name or time stamp in the header, and the text unchanged."""

    def check(self, target, source):
        data = read(installed(target))
        self.assertEqual(data[:2], b"\x1f\x8b", "not gzip")
        flags, mtime, extra = data[3], int.from_bytes(data[4:8], "little"), data[8]
        self.assertEqual(flags & 0x08, 0, "the header names the file")
        self.assertEqual(mtime, 0, "the header has a time stamp")
        self.assertEqual(extra, 2, "not compressed with -9")
        self.assertEqual(gzip.decompress(data), read(source))

    def test_manual_pages(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                self.check(f"share/man/man1/{page}.gz", os.path.join(SOURCE, "packaging", "man", page))

    def test_changelog_names_this_version(self):
        self.check("share/doc/tavrin/changelog.gz", os.path.join(SOURCE, "packaging", "changelog"))
        first = gzip.decompress(read(installed("share/doc/tavrin/changelog.gz"))).decode().splitlines()[0]
        self.assertTrue(first.startswith(f"tavrin ({VERSION}) "),
                        f"the changelog's last entry is {first!r}, the program is {VERSION}")


def copyright_fields(paragraph):
    """A paragraph of the copyright file: field -> (first line, continuation lines)."""
    fields, name = {}, None
    for line in paragraph.splitlines():
        if line.startswith(" ") and name:
            fields[name][1].append(line[1:])
        elif ": " in line:
            name, value = line.split(": ", 1)
            fields[name] = (value, [])
    return fields


class Documents(unittest.TestCase):
    def test_copyright_is_machine_readable_and_covers_the_web_player(self):
        text = read(installed("share/doc/tavrin/copyright")).decode()
        paragraphs = [p for p in text.split("\n\n") if p.strip()]
        self.assertTrue(paragraphs[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                                 "copyright-format/1.0/"))
        fields = [copyright_fields(p) for p in paragraphs[1:]]
        files = {f["Files"][0]: f for f in fields if "Files" in f}
        self.assertIn("*", files)
        ruffle = files.get("usr/share/tavrin/web/node_modules/@ruffle-rs/ruffle/*")
        self.assertIsNotNone(ruffle, "no paragraph for the web player")
        if os.path.isfile(os.path.join(RUFFLE, "package.json")):
            with open(os.path.join(RUFFLE, "package.json"), encoding="utf-8") as f:
                declared = json.load(f)["license"]  # "(MIT OR Apache-2.0)"
            self.assertEqual(ruffle["License"][0].lower(), declared.strip("()").lower())
        # Every licence named has its text: in the paragraph that names it,
        # or in a stand-alone License paragraph.
        texts = {f["License"][0] for f in fields if "License" in f and f["License"][1]}
        for paragraph in files.values():
            for name in paragraph["License"][0].split(" or "):
                self.assertIn(name, texts, f"no text of the licence {name}")

    def test_desktop_entry_validates_where_installed(self):
        if shutil.which("desktop-file-validate") is None:
            self.skipTest("desktop-file-validate is not installed")
        p = subprocess.run(["desktop-file-validate", installed("share/applications/tavrin.desktop")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        self.assertEqual((p.returncode, p.stdout.decode()), (0, ""))


def complete(words, cwd):
    """What the installed completion of tavrin-pack offers for the last of
    Words (the one being typed), one per line."""
    script = ('source "$0"; COMP_WORDS=(tavrin-pack "$@"); COMP_CWORD=$(($# )); _tavrin_pack; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    p = subprocess.run(["bash", "-c", script, installed("share", "bash-completion", "completions", "tavrin-pack"),
                        *words], cwd=cwd, capture_output=True, text=True, timeout=60, check=True)
    return sorted(line for line in p.stdout.splitlines() if line)


class Completion(unittest.TestCase):
    def test_options_values_folders_and_packages(self):
        with tempfile.TemporaryDirectory() as folder:
            for d in ("cards", "old packages"):
                os.mkdir(os.path.join(folder, d))
            for f in ("a.zip", "B.ZIP", "notes.txt"):
                open(os.path.join(folder, f), "w").close()
            cases = [
                (["--sc"], ["--scorm"]),
                (["-"], sorted(["-o", "--output", "--code-page", "--title", "--scorm", "--force", "-j", "--jobs",
                                "--shard", "--report", "--help", "--version"])),
                (["--scorm", ""], ["1.2", "2004"]),
                (["-o", ""], ["cards", "old packages"]),
                (["-o", "out", ""], sorted(["cards", "old packages", "a.zip", "B.ZIP"])),
                (["-o", "out", "--", "-"], []),
                (["--report", "n"], ["notes.txt"]),
                (["-j", ""], []),
            ]
            for words, offered in cases:
                with self.subTest(words=words):
                    self.assertEqual(complete(words, folder), offered)


class InstalledPrograms(unittest.TestCase):
    def test_the_desktop_program_runs_from_the_prefix(self):
        if not GUI:  # a build without it installs none: nothing to run
            return
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        p = subprocess.run([installed("bin", "tavrin"), "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, env=env, timeout=60, check=False)
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertIn(VERSION, p.stdout.decode())

    def test_the_export_finds_the_installed_support_files(self):
        """Started in an empty folder, with none beside the program either:
        the package gets the manifest of share/tavrin/support."""
        with tempfile.TemporaryDirectory() as work:
            lines = [{"answer": {"attributes": {"title": "Дроби", "bindings": []}}},
                     {"fscommand": "SaveDLR", "args": "lesson.txt|1/2 + 1/4 = 3/4"},
                     {"fscommand": "Quit"}]
            text = "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines)
            p = subprocess.run([installed("bin", "tavrin-console")], input=text.encode(), cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60, check=False)
            output = p.stdout.decode("utf-8", "replace")
            self.assertEqual(p.returncode, 0, output)
            self.assertTrue(os.path.isfile(os.path.join(work, "lesson.zip")), output)
            with zipfile.ZipFile(os.path.join(work, "lesson.zip")) as z:
                names = z.namelist()
                self.assertIn("imsmanifest.xml", names)
                self.assertEqual(z.read("imsmanifest.xml"),
                                 read(os.path.join(SOURCE, "export", "support", "imsmanifest.xml")))
                self.assertIn("Дроби", z.read("LOM_resource.xml").decode("utf-8"))


def main():
    global BUILD, VERSION, GUI, CMAKE
    if len(sys.argv) not in (4, 5):
        print(__doc__, file=sys.stderr)
        return 2
    BUILD, VERSION, GUI = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3] in ("1", "ON", "TRUE")
    if len(sys.argv) == 5:
        CMAKE = sys.argv[4]
    install()
    try:
        suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
    if result.failures or result.errors or result.unexpectedSuccesses:
        return 1
    return 77 if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
