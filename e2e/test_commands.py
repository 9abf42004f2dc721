"""Replies of the data, folder and settings commands, seen by a real movie.

The runner movie reads its script, calls each command and writes back what
the movie received; the program runs without a display.
"""
import codecs
import os
import unittest

import harness

CARD_TEXT = "Карточка № 7: «ёжик» и Ёлка.\r\nВторая строка; знаки | & < > \" '"
# SaveData's text as a script line holds: no line break.
SAVED_TEXT = "Сохранено: «ёжик» | второе поле | "
CAPTION = "Тест команд"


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
    def test_replies_reach_the_movie(self):
        p = self.program()
        p.add_movie("runner.swf")
        p.write_settings(caption=CAPTION, extra={"Карточка": {"Автор": "Иванова А. Б."}})

        # Data files in the character sets LoadData recognises by preamble.
        loads = [
            ("utf8.txt", codecs.BOM_UTF8 + CARD_TEXT.encode("utf-8")),
            ("utf16le.txt", codecs.BOM_UTF16_LE + CARD_TEXT.encode("utf-16-le")),
            ("utf16be.txt", codecs.BOM_UTF16_BE + CARD_TEXT.encode("utf-16-be")),
            ("данные/карточка.txt", codecs.BOM_UTF8 + CARD_TEXT.encode("utf-8")),
            ("empty.txt", codecs.BOM_UTF8),
        ]
        for name, data in loads:
            p.write(os.path.join("in", name), data)

        # A folder to list: files, a sub-folder, a name to escape, a
        # Cyrillic name, and a hidden file the listing leaves out.
        for name in ("a.txt", "Tom & Jerry.txt", "пример.txt", ".hidden"):
            p.write(os.path.join("listing", name), b"x")
        os.makedirs(p.path("listing", "sub"))
        os.makedirs(p.path("empty"))

        steps = [("GetAppDirectory", "", "GetAppDirectoryData")]
        steps += [("LoadData", "in/" + name, "LoadedData") for name, _ in loads]
        steps += [
            ("GetDirectoryContent", "listing", "GetDirectoryContentData"),
            ("GetDirectoryContent", "empty", "GetDirectoryContentData"),
            ("GetIniValue", "Карточка|Автор", "GetIniValueData"),
            ("GetIniValue", "Params|Caption", "GetIniValueData"),
            ("getinivalue", "Нет|Ключа|по умолчанию", "GetIniValueData"),
            ("SaveData", "saved.txt|" + SAVED_TEXT),
            ("Frobnicate", "x", "FrobnicateData", 15),
            ("quit", ""),
        ]
        p.write_script(steps)
        p.start()

        # Entries in case-insensitive name order, hidden ones left out.
        listed = [("a.txt", False), ("sub", True), ("Tom & Jerry.txt", False), ("пример.txt", False)]
        expected = [os.path.join(p.folder, "")]
        expected += [CARD_TEXT] * 4 + [""]
        expected += [listing_document("listing", listed), listing_document("empty", []),
                     "Иванова А. Б.", CAPTION, "по умолчанию"]
        for number, want in enumerate(expected, start=1):
            with self.subTest(step=steps[number - 1][:2]):
                self.assertEqual(p.step_result(number, harness.START_TIMEOUT), ("txt", want))

        saved_step = len(expected) + 1
        self.assertEqual(p.step_result(saved_step), ("sent", None))
        with open(p.path("saved.txt"), "rb") as f:
            self.assertEqual(f.read(), codecs.BOM_UTF8 + SAVED_TEXT.encode("utf-8"))

        # An unknown command is ignored: no reply, and the movie goes on.
        self.assertEqual(p.step_result(saved_step + 1), ("timeout", None))
        # "quit" in any letter case closes the window and ends the program.
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
