"""Replies of the data, folder and settings commands, seen by a real movie.

The runner movie reads its script, calls each command and writes back what
the movie received. The program runs once, without a display, for the whole
class; each test checks one group of its steps.
"""
import codecs
import os
import unittest

import harness

CARD_TEXT = "Карточка № 7: «ёжик» и Ёлка.\r\nВторая строка; знаки | & < > \" '"
# SaveData's text as a script line holds it: no line break.
SAVED_TEXT = "Сохранено: «ёжик» | второе поле | "
CAPTION = "Тест команд"

# Data files in the character sets LoadData recognises by their preamble.
LOADS = [
    ("utf8.txt", codecs.BOM_UTF8 + CARD_TEXT.encode("utf-8")),
    ("utf16le.txt", codecs.BOM_UTF16_LE + CARD_TEXT.encode("utf-16-le")),
    ("utf16be.txt", codecs.BOM_UTF16_BE + CARD_TEXT.encode("utf-16-be")),
    ("данные/карточка.txt", codecs.BOM_UTF8 + CARD_TEXT.encode("utf-8")),
]

# A folder to list: files, a sub-folder, a name to escape, a Cyrillic name,
# and a hidden file the listing leaves out. Listed in case-insensitive name
# order.
LISTING_FILES = ["a.txt", "Tom & Jerry.txt", "пример.txt", ".hidden"]
LISTING_FOLDERS = ["sub"]
LISTED = [("a.txt", False), ("sub", True), ("Tom & Jerry.txt", False), ("пример.txt", False)]

INI_CASES = [
    # (command as spelled, argument, expected reply)
    ("GetIniValue", "Карточка|Автор", "Иванова А. Б."),
    ("GetIniValue", "params|caption", CAPTION),
    ("getinivalue", "Нет|Ключа|по умолчанию", "по умолчанию"),
]

STEPS = (
    [("GetAppDirectory", "", "GetAppDirectoryData")]
    + [("LoadData", "in/" + name, "LoadedData") for name, _ in LOADS]
    + [("GetDirectoryContent", "listing", "GetDirectoryContentData"),
       ("GetDirectoryContent", "empty", "GetDirectoryContentData")]
    + [(command, arg, "GetIniValueData") for command, arg, _ in INI_CASES]
    + [("SaveData", "saved.txt|" + SAVED_TEXT),
       ("Frobnicate", "x", "FrobnicateData", 15),
       ("LoadData", "in/empty.txt", "LoadedData"),
       ("quit", "")]
)


def step_number(command, arg):
    """The step's line number in the script."""
    return next(i for i, step in enumerate(STEPS, start=1) if step[0] == command and step[1] == arg)


def listing_document(folder_arg, entries):
    """The file-list reply document for a listing of `folder_arg`; entries
    are (name, is_folder) in the order the program reports them."""
    def escape(text):
        return (text.replace("&", "&amp;").replace("<", "&lt;")
                .replace(">", "&gt;").replace('"', "&quot;"))
    lines = ['<?xml version="1.0" encoding="utf-16"?>', "<result>"]
    if entries:
        lines.append("\t<fileList>")
        for name, is_folder in entries:
            attrs = ' name="%s"' % escape(folder_arg + "\\" + name)
            if is_folder:
                attrs += ' isFolder="true"'
            lines.append("\t\t<item%s/>" % attrs)
        lines.append("\t</fileList>")
    else:
        lines.append("\t<fileList/>")
    lines.append("</result>")
    return "\r\n".join(lines)


class CommandRepliesTest(harness.ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        p = cls.p = harness.Program.layout("commands")
        p.add_movie("runner.swf")
        p.write_settings(caption=CAPTION, extra={"Карточка": {"Автор": "Иванова А. Б."}})
        for name, data in LOADS + [("empty.txt", codecs.BOM_UTF8)]:
            p.write(os.path.join("in", name), data)
        for name in LISTING_FILES:
            p.write(os.path.join("listing", name), b"x")
        for name in LISTING_FOLDERS:
            os.makedirs(p.path("listing", name))
        os.makedirs(p.path("empty"))
        p.write_script(STEPS)
        try:
            p.start()
            cls.exit_status = p.wait_exit(harness.START_TIMEOUT + harness.STEP_TIMEOUT)
        finally:
            p.stop()

    def reply(self, command, arg):
        return self.p.step_result(step_number(command, arg), 0)

    def test_quit_in_any_letter_case_ends_the_program(self):
        self.assertEqual(self.exit_status, 0)

    def test_app_directory_is_the_programs_folder(self):
        self.assertEqual(self.reply("GetAppDirectory", ""), ("txt", os.path.join(self.p.folder, "")))

    def test_load_data_by_preamble(self):
        for name, _ in LOADS:
            with self.subTest(file=name):
                self.assertEqual(self.reply("LoadData", "in/" + name), ("txt", CARD_TEXT))

    def test_directory_content_documents(self):
        self.assertEqual(self.reply("GetDirectoryContent", "listing"), ("txt", listing_document("listing", LISTED)))
        self.assertEqual(self.reply("GetDirectoryContent", "empty"), ("txt", listing_document("empty", [])))

    def test_ini_values(self):
        for command, arg, want in INI_CASES:
            with self.subTest(arg=arg):
                self.assertEqual(self.reply(command, arg), ("txt", want))

    def test_save_data_writes_utf8_with_preamble(self):
        self.assertEqual(self.reply("SaveData", "saved.txt|" + SAVED_TEXT), ("sent", None))
        with open(self.p.path("saved.txt"), "rb") as f:
            self.assertEqual(f.read(), codecs.BOM_UTF8 + SAVED_TEXT.encode("utf-8"))

    def test_unknown_command_is_ignored(self):
        self.assertEqual(self.reply("Frobnicate", "x"), ("timeout", None))

    def test_empty_reply_is_the_empty_text(self):
        # Not null: a movie compares the reply with "".
        self.assertEqual(self.reply("LoadData", "in/empty.txt"), ("txt", ""))


if __name__ == "__main__":
    unittest.main()
