"""The files an installed Tavrin needs beside its programs: the desktop entry,
the man pages and the icon.

Each check is a function that returns the problems it finds in one file; the
shipped files must have none, and a few broken samples must have some, so
that a check that stopped looking (a tool that no longer reports on standard
error, say) fails here instead of passing everything.

Run as a program: exit status 0 when everything passed, 1 on any failure,
77 (CTest's skip) when nothing failed but a tool was missing.

    python3 test_assets.py [PACKAGING-FOLDER]
"""

import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGING = os.path.abspath(os.path.join(HERE, ".."))
MAN_DIR = os.path.join(PACKAGING, "man")
DESKTOP = os.path.join(PACKAGING, "tavrin.desktop")
ICON = os.path.join(PACKAGING, "tavrin.svg")
MAN_PAGES = ["tavrin.1", "tavrin-console.1", "tavrin-zip.1", "tavrin-pack.1"]
# Terminals (man's usual output) and groff's default typesetter.
GROFF_DEVICES = ["utf8", "ps"]

SVG_NS = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"


def run(argv):
    """Runs a tool with a plain locale; returns (status, stdout + stderr)."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, check=False)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def need(test, tool):
    path = shutil.which(tool)
    if path is None:
        test.skipTest(f"{tool} is not installed")
    return path


# ---- Checks: each returns a list of problems ----


def desktop_problems(path):
    """desktop-file-validate's errors, warnings and hints: any output is one."""
    status, output = run(["desktop-file-validate", path])
    problems = [line for line in output.splitlines() if line.strip()]
    if status != 0 and not problems:
        problems.append(f"desktop-file-validate exited with {status}")
    return problems


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


def man_problems(path, device):
    """groff's warnings (all of them, -ww) for the page on Device."""
    status, output = run(["groff", "-man", "-ww", "-z", "-T", device, path])
    problems = [line for line in output.splitlines() if line.strip()]
    if status != 0 and not problems:
        problems.append(f"groff exited with {status}")
    return problems


def man_header_problems(path):
    """The .TH line names the page as its file does (tavrin-zip.1: TAVRIN-ZIP 1),
    and every Tavrin page SEE ALSO refers to exists beside it."""
    problems = []
    name, _, section = os.path.basename(path).rpartition(".")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    th = re.search(r"^\.TH\s+(\S+)\s+(\S+)", text, re.M)
    if not th:
        return ["no .TH line"]
    title = th.group(1).replace("\\-", "-")
    if title != name.upper() or th.group(2) != section:
        problems.append(f".TH says {title}({th.group(2)}), the file is {name}({section})")
    for ref, ref_section in re.findall(r"^\.BR\s+(tavrin\S*)\s+\((\w+)\)", text, re.M):
        ref_file = ref.replace("\\-", "-") + "." + ref_section
        if not os.path.isfile(os.path.join(os.path.dirname(path), ref_file)):
            problems.append(f"refers to {ref_file}, which is not beside it")
    return problems


def svg_problems(path):
    """A well-formed SVG document with a square viewBox of positive size,
    no external references and no reference to an id it lacks."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return [f"not well-formed: {e}"]
    problems = []
    if root.tag != SVG_NS + "svg":
        problems.append(f"the root element is {root.tag}, not an SVG svg element")
    box = root.get("viewBox")
    if box is None:
        problems.append("no viewBox")
    else:
        try:
            _, _, width, height = (float(v) for v in box.replace(",", " ").split())
        except ValueError:
            problems.append(f"viewBox {box!r} is not four numbers")
        else:
            if width <= 0 or height <= 0:
                problems.append(f"viewBox {box!r} has no area")
            elif width != height:
                problems.append(f"viewBox {box!r} is not square")
    ids = {e.get("id") for e in root.iter() if e.get("id")}
    for e in root.iter():
        if e.tag in (SVG_NS + "script", SVG_NS + "foreignObject"):
            problems.append(f"has a {e.tag[len(SVG_NS):]} element")
        for attr, value in e.attrib.items():
            refs = []
            if attr in ("href", XLINK_HREF):
                refs.append(value.strip())
            refs += re.findall(r"url\(\s*['\"]?([^'\")]*)", value)
            for ref in refs:
                if not ref.startswith("#"):
                    problems.append(f"{attr} refers outside the file: {ref!r}")
                elif ref[1:] not in ids:
                    problems.append(f"{attr} refers to a missing id: {ref!r}")
    return problems


# ---- The shipped files ----


class DesktopEntry(unittest.TestCase):
    def test_validates_without_any_message(self):
        need(self, "desktop-file-validate")
        self.assertEqual(desktop_problems(DESKTOP), [])

    def test_icon_and_program_are_shipped(self):
        entry = read_desktop_entry(DESKTOP)
        self.assertTrue(os.path.isfile(os.path.join(PACKAGING, entry["Icon"] + ".svg")),
                        f"Icon={entry['Icon']} has no {entry['Icon']}.svg beside the entry")
        program = entry["Exec"].split()[0]
        self.assertIn(program + ".1", MAN_PAGES, f"Exec starts {program}, which has no man page")


class ManPages(unittest.TestCase):
    def test_groff_reports_nothing(self):
        need(self, "groff")
        for page in MAN_PAGES:
            for device in GROFF_DEVICES:
                with self.subTest(page=page, device=device):
                    self.assertEqual(man_problems(os.path.join(MAN_DIR, page), device), [])

    def test_header_and_references(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                self.assertEqual(man_header_problems(os.path.join(MAN_DIR, page)), [])


class Icon(unittest.TestCase):
    def test_svg_is_self_contained(self):
        self.assertEqual(svg_problems(ICON), [])


# ---- The checks see faults ----

def man_utf8_problems(path):
    return man_problems(path, "utf8")


BROKEN_SAMPLES = [
    # (tool the check runs, check, file name, content, what is wrong)
    ("desktop-file-validate", desktop_problems, "a.desktop", "[Desktop Entry]\nName=A\nExec=a\n", "no Type"),
    ("desktop-file-validate", desktop_problems, "b.desktop",
     "[Desktop Entry]\nType=Application\nName=B\nExec=b\nCategories=Qt;\n", "Qt without a main category"),
    ("groff", man_utf8_problems, "c.1", ".TH C 1\n.SH NAME\nc \\- c\n.XY nothing\n", "unknown macro"),
    ("groff", man_utf8_problems, "d.1", ".TH D 1\n.SH NAME\nd \\- d\n\\fBbold \\*[nostring]\n",
     "undefined string"),
    (None, man_header_problems, "e.1", ".TH F 1\n.SH NAME\ne \\- e\n", "title of another page"),
    (None, man_header_problems, "tavrin-g.1", ".TH TAVRIN\\-G 1\n.SH SEE ALSO\n.BR tavrin\\-h (1)\n",
     "reference to a page not shipped"),
    (None, svg_problems, "h.svg", '<svg xmlns="http://www.w3.org/2000/svg"><rect/>', "not well-formed"),
    (None, svg_problems, "i.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>',
     "no viewBox"),
    (None, svg_problems, "j.svg", '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 16"/>', "not square"),
    (None, svg_problems, "k.svg",
     '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 8 8">'
     '<image xlink:href="logo.png" width="8" height="8"/></svg>', "external image"),
    (None, svg_problems, "l.svg",
     '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect fill="url(#none)" width="8" height="8"/>'
     '</svg>', "missing gradient"),
]


class ChecksSeeFaults(unittest.TestCase):
    def test_broken_samples_have_problems(self):
        with tempfile.TemporaryDirectory() as folder:
            for tool, check, name, content, fault in BROKEN_SAMPLES:
                with self.subTest(sample=name, fault=fault):
                    if tool:
                        need(self, tool)
                    path = os.path.join(folder, name)
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(content)
                    self.assertNotEqual(check(path), [], f"the check missed: {fault}")


def main():
    global PACKAGING, MAN_DIR, DESKTOP, ICON
    if len(sys.argv) > 1:
        PACKAGING = os.path.abspath(sys.argv[1])
        MAN_DIR = os.path.join(PACKAGING, "man")
        DESKTOP = os.path.join(PACKAGING, "tavrin.desktop")
        ICON = os.path.join(PACKAGING, "tavrin.svg")
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.failures or result.errors or result.unexpectedSuccesses:
        return 1
    return 77 if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
