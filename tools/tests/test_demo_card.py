"""The demo card movie, driven through its buttons against a simulated host."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)

from swfgen.movie import build_movie  # noqa: E402
from swfread import (Interpreter, Reader, button_actions, button_records, check_structure,  # noqa: E402
                     disassemble, edit_text, place_object2, read_swf, action_blocks)

SOURCE = os.path.join(HERE, "..", "..", "demo", "card", "card.swfs")
LABELS = ["Открыть", "Сохранить", "Список карточек", "Экспорт пакета", "Настройки",
          "Где программа", "Развернуть", "Выход"]

LISTING = ('<?xml version="1.0" encoding="utf-16"?>\r\n<result>\r\n\t<fileList>\r\n'
           '\t\t<item name="/opt/t/cards/primer.txt"/>\r\n'
           '\t\t<item name="/opt/t/cards/old" isFolder="true"/>\r\n'
           '\t\t<item name="/opt/t/cards/Tom &amp; &quot;Jerry&quot;.txt"/>\r\n'
           '\t</fileList>\r\n</result>')


def one_item(path):
    return ('<?xml version="1.0" encoding="utf-16"?>\r\n<result>\r\n\t<fileList>\r\n'
            f'\t\t<item name="{path}"/>\r\n\t</fileList>\r\n</result>')


@unittest.skipUnless(os.path.exists(SOURCE), "demo card source not in this tree")
class DemoCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SOURCE, encoding="utf-8") as f:
            cls.movie = read_swf(build_movie(f.read(), SOURCE))
        tags = cls.movie.tags
        cls.texts = {edit_text(t.body)["id"]: edit_text(t.body) for t in tags if t.name == "DefineEditText"}
        cls.buttons = {}
        for t in tags:
            if t.name == "DefineButton2":
                label = next(cls.texts[r["id"]]["text"] for r in button_records(t.body) if r["id"] in cls.texts)
                (cond, _, code), = button_actions(t.body)
                cls.buttons[label] = (t, code)
        cls.frames = [t.body for t in tags if t.name == "DoAction"]

    def setUp(self):
        self.vm = Interpreter()
        self.vm.run(self.frames[0])

    # --- helpers ------------------------------------------------------------

    def click(self, label):
        before = len(self.vm.urls)
        self.vm.run(self.buttons[label][1])
        return self.vm.urls[before:]

    def frame(self):
        self.vm.run(self.frames[1])

    def answer(self, var, value):
        """The host sets the reply; the card sees it on the next frame."""
        self.vm.globals[var] = value
        self.frame()

    def g(self, name):
        return self.vm.globals.get(name)

    # --- the movie ----------------------------------------------------------

    def test_movie_shape(self):
        m = self.movie
        self.assertEqual((m.version, m.frame_size), (8, (0, 13600, 0, 8240)))
        self.assertEqual(sorted(self.buttons), sorted(LABELS))
        fields = {t["var"]: t for t in self.texts.values() if t["var"]}
        self.assertEqual(fields["content"]["flags"][0] & 0x68, 0x60)  # multiline, wrap, editable
        self.assertIn("Демонстрационная карточка", [t.get("text") for t in self.texts.values()])
        for where, code in action_blocks(m.tags):
            check_structure(disassemble(code))

    def test_everything_placed_lies_inside_the_stage(self):
        extent = {}  # character id -> (right, bottom) in its own coordinates, twips
        for t in self.movie.tags:
            cid = int.from_bytes(t.body[:2], "little")
            if t.name == "DefineShape":
                b = Reader(t.body, 2).rect()
                extent[cid] = (b[1], b[3])
            elif t.name == "DefineEditText":
                b = self.texts[cid]["bounds"]
                extent[cid] = (b[1], b[3])
            elif t.name == "DefineButton2":
                extent[cid] = tuple(max(extent[r["id"]][i] + r["matrix"]["tx" if i == 0 else "ty"]
                                        for r in button_records(t.body)) for i in (0, 1))
        placed = [place_object2(t.body) for t in self.movie.tags if t.name == "PlaceObject2"]
        self.assertEqual(len(placed), 14)
        for p in placed:
            x, y = p["matrix"]["tx"], p["matrix"]["ty"]
            right, bottom = extent[p["id"]]
            with self.subTest(p.get("name", p["depth"])):
                self.assertTrue(x >= 0 and y >= 0 and x + right <= 13600 and y + bottom <= 8240,
                                (x, y, right, bottom))

    # --- the round trips ------------------------------------------------------

    def test_start_asks_for_the_program_folder_and_waits_for_the_reply(self):
        self.assertEqual(self.vm.urls, [("FSCommand:GetAppDirectory", "")])
        self.frame()  # no reply yet: still waiting
        self.assertIn("ждём", self.g("status"))
        self.answer("GetAppDirectoryData", "/opt/t/")
        self.assertEqual(self.g("cardsDir"), "/opt/t/cards")
        self.assertIn("/opt/t/cards", self.g("status"))

    def test_backslash_folders_keep_their_separator(self):
        self.answer("GetAppDirectoryData", "C:\\App\\")
        self.assertEqual(self.click("Открыть"),
                         [("FSCommand:OpenFileDialog", "Открыть карточку|false|C:\\App\\cards\\primer.txt|*.txt")])

    def test_listing_is_readable_with_folders_marked(self):
        self.answer("GetAppDirectoryData", "/opt/t/")
        self.assertEqual(self.click("Список карточек"), [("FSCommand:GetDirectoryContent", "/opt/t/cards")])
        self.answer("GetDirectoryContentData", LISTING)
        lines = self.g("answer").split("\n")
        self.assertEqual(lines[0], "Папка /opt/t/cards:")
        self.assertEqual([s.strip() for s in lines[1:4]], ["[папка] old", "primer.txt", 'Tom & "Jerry".txt'])
        self.assertEqual(self.g("status"), "GetDirectoryContent: файлов 2, папок 1")

    def test_empty_folder(self):
        self.click("Список карточек")
        self.answer("GetDirectoryContentData", '<?xml version="1.0" encoding="utf-16"?>\r\n<result>\r\n'
                                               '\t<fileList/>\r\n</result>')
        self.assertIn("(пусто)", self.g("answer"))

    def test_open_edit_save_export(self):
        self.answer("GetAppDirectoryData", "/opt/t/")
        self.click("Открыть")
        self.answer("OpenFileDialogData", one_item("/opt/t/cards/primer.txt"))
        self.assertEqual(self.vm.urls[-1], ("FSCommand:LoadData", "/opt/t/cards/primer.txt"))
        self.answer("LoadedData", "Строка 1\r\nСтрока 2")
        self.assertEqual(self.g("content"), "Строка 1\nСтрока 2")
        self.assertIn("primer.txt", self.g("status"))

        self.vm.globals["content"] = "Новый текст\rвторая строка | с чертой"
        self.assertEqual(self.click("Сохранить"),
                         [("FSCommand:SaveFileDialog", "Сохранить карточку|/opt/t/cards/primer.txt|*.txt")])
        self.answer("SaveFileDialogData", "/home/u/моя.txt")
        self.assertEqual(self.vm.urls[-1],
                         ("FSCommand:SaveData", "/home/u/моя.txt|Новый текст\nвторая строка | с чертой"))

        self.assertEqual(self.click("Экспорт пакета"),
                         [("FSCommand:SaveDLR", "/home/u/моя.txt|Новый текст\nвторая строка | с чертой")])
        self.assertIn("/home/u/моя.zip", self.g("answer"))

    def test_cancelled_dialogs_and_a_missing_reply(self):
        cases = [
            ("Открыть", "OpenFileDialogData", "", "выбор отменён"),
            ("Сохранить", "SaveFileDialogData", "", "сохранение отменено"),
        ]
        for label, var, reply, fragment in cases:
            with self.subTest(label):
                before = len(self.vm.urls)
                self.click(label)
                self.answer(var, reply)
                self.assertIn(fragment, self.g("status"))
                self.assertEqual(len(self.vm.urls), before + 1)  # nothing sent after the cancel
        # LoadData of a missing file gets no reply: the wait ends after its limit.
        self.click("Открыть")
        self.answer("OpenFileDialogData", one_item("/x/gone.txt"))
        for _ in range(62):
            self.frame()
        self.assertEqual(self.g("status"), "LoadData: нет ответа")

    def test_export_needs_a_card_file(self):
        self.assertEqual(self.click("Экспорт пакета"), [])
        self.assertIn("сначала", self.g("status"))

    def test_settings_read_two_values_in_turn(self):
        self.assertEqual(self.click("Настройки"), [("FSCommand:GetIniValue", "Params|Caption|(нет)")])
        self.answer("GetIniValueData", "Таврин")
        self.assertEqual(self.vm.urls[-1], ("FSCommand:GetIniValue", "Params|Movie|(нет)"))
        self.answer("GetIniValueData", "card.swf")
        self.assertEqual(self.g("answer"), "Файл настроек, раздел Params:\nCaption = Таврин\nMovie = card.swf")

    def test_window_commands(self):
        for label, url in (("Где программа", ("FSCommand:GetAppDirectory", "")),
                           ("Развернуть", ("FSCommand:Maximize", "")),
                           ("Выход", ("FSCommand:Quit", ""))):
            with self.subTest(label):
                self.assertEqual(self.click(label), [url])
        self.answer("GetAppDirectoryData", "/usr/lib/t/")
        self.assertEqual(self.g("status"), "GetAppDirectory: /usr/lib/t/")


if __name__ == "__main__":
    unittest.main()
