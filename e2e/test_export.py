"""The package export (SaveDLR) with its dialogs filled in by the test.

The runner movie asks for two exports; the test fills the attributes dialog
through the keyboard (its tab order: title, description, author, bindings
list, add and delete buttons, OK, Cancel), binds two rubricator items through
the selection dialog (Insert in the list, then the add button reached with
Tab and pressed with Space), confirms the first export and cancels the
second.
Then it checks the package: four entries in order and what each holds.
With Scorm=2004 the program writes a SCORM package, the card's four entries
first and unchanged.
"""
import codecs
import datetime
import os
import re
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ET
import zipfile
from xml.sax.saxutils import escape

import harness

ATTRIBUTES_TITLE = "Атрибуты карты"
SELECT_TITLE = "Выберите элемент рубрикатора"
TITLE = "Дроби: сложение ёЁ №5 'x'"
DESCRIPTION = ["Описание, строка 1", "строка 2 <b> & конец"]
AUTHOR = "Петров П. П."
CARD_DATA = "Текст карточки: «дроби» & проценты"  # field 2 of the argument

# The classification block of one binding, lines joined by CR LF.
BLOCK_LINES = [
    (0, "<classification>"),
    (1, "<taxonPath>"),
    (2, "<source>"),
    (3, '<string language="ru">___SOURCE_TITLE___</string>'),
    (3, '<string language="x-GUID">___SOURCE_GUID___</string>'),
    (2, "</source>"),
    (2, "<taxon>"),
    (3, "<id>___TAXON_GUID___</id>"),
    (3, "<entry>"),
    (4, '<string language="ru">___TAXON_TITLE___</string>'),
    (3, "</entry>"),
    (2, "</taxon>"),
    (1, "</taxonPath>"),
    (0, "</classification>"),
]


def rubricator_items(path):
    """(source title, source GUID, [(title, id) of the root item and of its
    first child]) of the rubricator file."""
    ns = {"l": "http://ltsc.ieee.org/xsd/LOM"}
    root = ET.parse(path).getroot()
    general = root.find("l:general", ns)
    guid = general.find("l:identifier/l:entry", ns).text
    title = general.find("l:title/l:string", ns).text
    classification = next(c for c in root.findall("l:classification", ns) if c.find("l:purpose", ns) is not None)
    taxon = classification.find("l:taxonPath/l:taxon", ns)
    child = taxon.find("l:taxon", ns)
    item = lambda t: (t.find("l:entry/l:string", ns).text, t.find("l:id", ns).text)  # noqa: E731
    return title, guid, [item(taxon), item(child)]


def xml_text(text):
    """A value as the export inserts it: markup characters escaped."""
    return escape(text, {'"': "&quot;", "'": "&apos;"})


def expected_metadata_pattern(template, title, description, author, source, bindings):
    """A regular expression (bytes) for the metadata document: the template
    with every placeholder filled in, the resource GUID left open."""
    source_title, source_guid = map(xml_text, source)
    title, description, author = map(xml_text, (title, description, author))
    bindings = [tuple(map(xml_text, binding)) for binding in bindings]
    blocks = ""
    block = "".join(" " * indent + text + "\r\n" for indent, text in BLOCK_LINES)
    for taxon_title, taxon_guid in bindings:
        blocks += (block.replace("___TAXON_TITLE___", taxon_title).replace("___TAXON_GUID___", taxon_guid)
                   .replace("___SOURCE_GUID___", source_guid).replace("___SOURCE_TITLE___", source_title))
    today = datetime.date.today()
    values = [
        ("___TITLE___", title), ("___DESCRIPTION___", description), ("___AUTHOR___", author),
        ("___DATE___", "%04d-%02d-01 12:00:00 +03:00" % (today.year, today.month)),
        ("___SIZE___", "!" * 33), ("___CLASSIFICATION___", blocks),
    ]
    text = template.decode("utf-8")
    parts = text.split("___GUID___")
    filled = []
    for part in parts:
        for placeholder, value in values:
            part = part.replace(placeholder, value)
        filled.append(re.escape(part.encode("utf-8")))
    guid = rb"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"
    return re.compile(b"\\A" + guid.join(filled) + b"\\Z")


class ExportTest(harness.ProgramTestCase):
    USE_X = True

    def test_export_with_attributes_filled_in(self):
        x = self.xserver
        p = self.program()
        p.add_movie("runner.swf")
        p.write_settings()
        for name in ("LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"):
            shutil.copyfile(os.path.join(harness.support_dir(), name), p.path(name))
        steps = [
            ("SaveDLR", "card.xml|" + CARD_DATA + "|лишнее поле"),
            ("SaveDLR", "cancelled.xml|x"),
            ("Quit", ""),
        ]
        p.write_script(steps)
        p.start()

        # First export: fill in every field, bind two items, confirm.
        dialog = x.wait_window(ATTRIBUTES_TITLE, harness.START_TIMEOUT, program=p)
        x.type(dialog, TITLE)
        x.key(dialog, "Tab")
        x.type(dialog, DESCRIPTION[0])
        x.key(dialog, "Return")
        x.type(dialog, DESCRIPTION[1])
        x.key(dialog, "Tab")
        x.type(dialog, AUTHOR)
        x.key(dialog, "Tab")
        # The root item through Insert in the list, then its first child
        # through the add button, the next stop after the list.
        for keys, moves in ((["Insert"], []), (["Tab", "space"], ["Down"])):
            x.key(dialog, *keys)
            select = x.wait_window(SELECT_TITLE, program=p)
            if moves:
                x.key(select, *moves)
            x.screenshot("export-select-%d.png" % len(moves))
            x.key(select, "Return")
            x.wait_window_gone(select)
        x.screenshot("export-attributes.png")
        x.key(dialog, "Return")  # OK, the default button
        x.wait_window_gone(dialog)
        self.assertEqual(p.step_result(1), ("sent", None))

        # Second export: Escape cancels it; nothing is written.
        dialog = x.wait_window(ATTRIBUTES_TITLE, program=p)
        x.key(dialog, "Escape")
        x.wait_window_gone(dialog)
        self.assertEqual(p.step_result(2), ("sent", None))
        self.assertEqual(p.wait_exit(), 0)
        self.assertFalse(os.path.exists(p.path("cancelled.zip")))

        package = p.path("card.zip")
        test = subprocess.run(["unzip", "-t", package], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)

        with zipfile.ZipFile(package) as z:
            self.assertEqual(z.namelist(), ["LOM_resource.xml", "imsmanifest.xml", "movie.swf", "card.xml"])
            self.assertIsNone(z.testzip())
            entries = {name: z.read(name) for name in z.namelist()}

        with open(p.path("imsmanifest.xml"), "rb") as f:
            self.assertEqual(entries["imsmanifest.xml"], f.read())
        with open(p.path("movie.swf"), "rb") as f:
            self.assertEqual(entries["movie.swf"], f.read())
        self.assertEqual(entries["card.xml"], codecs.BOM_UTF16_LE + CARD_DATA.encode("utf-16-le"))

        source_title, source_guid, items = rubricator_items(p.path("LOM_rubricator.xml"))
        with open(p.path("LOM_resource.xml"), "rb") as f:
            pattern = expected_metadata_pattern(f.read(), TITLE, "\r\n".join(DESCRIPTION), AUTHOR,
                                                (source_title, source_guid), items)
        self.assertRegex(entries["LOM_resource.xml"], pattern)

    def test_scorm_setting_exports_a_scorm_package(self):
        """Scorm=2004: the desktop program writes the SCORM package, the
        card's four entries first and unchanged."""
        x = self.xserver
        p = self.program()
        p.add_movie("runner.swf")
        p.write_settings(Scorm="2004")
        for name in ("LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"):
            shutil.copyfile(os.path.join(harness.support_dir(), name), p.path(name))
        p.write_script([("SaveDLR", "card.xml|" + CARD_DATA), ("Quit", "")])
        p.start()
        dialog = x.wait_window(ATTRIBUTES_TITLE, harness.START_TIMEOUT, program=p)
        x.type(dialog, TITLE)
        x.key(dialog, "Return")
        x.wait_window_gone(dialog)
        self.assertEqual(p.step_result(1), ("sent", None))
        self.assertEqual(p.wait_exit(), 0)

        with zipfile.ZipFile(p.path("card.zip")) as z:
            names = z.namelist()
            self.assertEqual(names[:5], ["LOM_resource.xml", "imsmanifest.xml", "movie.swf", "card.xml", "index.html"])
            self.assertIn("tavrin-scorm.js", names)
            with open(p.path("movie.swf"), "rb") as f:
                self.assertEqual(z.read("movie.swf"), f.read())
            self.assertEqual(z.read("card.xml"), codecs.BOM_UTF16_LE + CARD_DATA.encode("utf-16-le"))
            self.assertIn(xml_text(TITLE).encode("utf-8"), z.read("LOM_resource.xml"))
            manifest = z.read("imsmanifest.xml").decode("utf-8")
            self.assertIn("<schemaversion>2004 4th Edition</schemaversion>", manifest)
            self.assertIn('adlcp:scormType="sco"', manifest)
            self.assertIn('"scorm": "2004"', z.read("tavrin-web/card.json").decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
