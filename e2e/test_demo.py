"""A click through the demo card, as a user would do it.

A copy of the demo folder laid out by the build runs on an X server of the
test's own. The test opens the example card through the open dialog, edits
the text, saves it under a new name through the save dialog, lists the cards
folder, exports the card with the attributes dialog filled in, and quits;
then it checks the files left behind. Screenshots of each stage go to
screenshots/demo-*.png in the build folder.
"""
import codecs
import os
import shutil
import subprocess
import unittest
import zipfile

import harness

# Centres of the demo card's buttons (the movie fills the 680 x 412 client
# area one to one).
BUTTONS = {
    "open": (89, 239), "save": (256, 239), "list": (423, 239), "export": (590, 239),
    "settings": (89, 271), "where": (256, 271), "maximize": (423, 271), "quit": (590, 271),
}
CONTENT_END = (660, 210)  # the lower right corner of the card's text field
HEADER = ((340, 4), (0x2F, 0x4F, 0x6F))  # a point of the card's title bar and its colour
ADDED_TEXT = " Правка из теста."


class DemoClickThroughTest(harness.ProgramTestCase):
    USE_X = True

    def test_open_edit_save_list_export_quit(self):
        x = self.xserver
        demo = harness.env_path("TAVRIN_DEMO_DIR")
        if not os.path.exists(os.path.join(demo, "tavrin")):
            self.skipTest("the demo folder is not laid out")
        p = harness.Program(os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "runs", "demo"), x)
        shutil.rmtree(p.folder, ignore_errors=True)
        shutil.copytree(demo, p.folder, symlinks=True)
        cards = p.path("cards")
        edited = os.path.join(cards, "edited.txt")
        package = os.path.join(cards, "edited.zip")
        for left_over in (edited, package):  # from a user's own run of the demo
            if os.path.exists(left_over):
                os.remove(left_over)
        self.addCleanup(p.stop)
        p.start()

        with open(p.path("tavrin.ini"), encoding="utf-8") as f:
            caption = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Caption="))
        main = x.wait_window(caption, harness.START_TIMEOUT, program=p)
        with open(os.path.join(cards, "primer.txt"), "rb") as f:
            primer = f.read().decode("utf-8-sig").replace("\r\n", "\n")

        # The card is on the screen once its title bar is.
        point, colour = HEADER
        harness.wait_until(lambda: x.pixel(main, *point) == colour, harness.START_TIMEOUT,
                           lambda: "the card's title bar" + p.diagnosis())

        # The window has the application's icon: the compiled-in SVG, drawn
        # (xprop shows the icon's pixels as shaded blocks) only when Qt's SVG
        # icon plugin is there.
        icon = x.run("xprop", "-id", str(main), "_NET_WM_ICON")
        self.assertRegex(icon, r"Icon \(\d+ x \d+\)", "no window icon")
        self.assertTrue(any(c in icon for c in "░▒▓█"), "the window icon is blank:\n" + icon[:400])

        # Open: the dialog comes up with the example card chosen.
        x.click(main, *BUTTONS["open"])
        dialog = x.wait_window("Открыть карточку", exclude=(main,), program=p)
        x.screenshot("demo-1-open-dialog.png")
        x.key(dialog, "Return")
        x.wait_window_gone(dialog)

        # Edit: append to the card's text.
        x.click(main, *CONTENT_END)
        x.key(main, "ctrl+End")
        x.type(main, ADDED_TEXT)
        x.screenshot("demo-2-edited.png", main)

        # Save under a new name.
        x.click(main, *BUTTONS["save"])
        dialog = x.wait_window("Сохранить карточку", exclude=(main,), program=p)
        x.key(dialog, "ctrl+a")
        x.type(dialog, edited)
        x.key(dialog, "Return")
        x.wait_window_gone(dialog)
        harness.wait_until(lambda: os.path.exists(edited) and os.path.getsize(edited) > 3,
                           harness.STEP_TIMEOUT, "the saved card")
        x.screenshot("demo-3-saved.png", main)

        # List the cards folder (shown in the card; the screenshot shows it).
        x.click(main, *BUTTONS["list"])
        x.screenshot("demo-4-list.png", main)

        # Export with the attributes filled in and the root item bound.
        x.click(main, *BUTTONS["export"])
        dialog = x.wait_window("Атрибуты карты", exclude=(main,), program=p)
        x.type(dialog, "Демонстрация")
        x.key(dialog, "Tab")
        x.type(dialog, "Карточка из теста")
        x.key(dialog, "Tab")
        x.type(dialog, "Тест")
        x.key(dialog, "Tab", "Insert")
        select = x.wait_window("Выберите элемент рубрикатора", program=p)
        x.key(select, "Return")
        x.wait_window_gone(select)
        x.screenshot("demo-5-export-dialog.png")
        x.key(dialog, "Tab", "Return")
        x.wait_window_gone(dialog)
        harness.wait_until(lambda: os.path.exists(package), harness.STEP_TIMEOUT, "the package")
        x.screenshot("demo-6-exported.png", main)

        # Quit.
        x.click(main, *BUTTONS["quit"])
        self.assertEqual(p.wait_exit(), 0)

        saved = harness.read_data_file(edited)
        self.assertEqual(saved, primer + ADDED_TEXT)
        test = subprocess.run(["unzip", "-t", package], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        with zipfile.ZipFile(package) as z:
            names = z.namelist()
            # The card's absolute name keeps its folders, each with a folder
            # entry of its own, after the three fixed entries.
            stored = edited.lstrip("/")
            parts = stored.split("/")
            folders = ["/".join(parts[:i]) + "/" for i in range(1, len(parts))]
            first = ["LOM_resource.xml", "imsmanifest.xml", "card.swf"] + folders + [stored]
            self.assertEqual(names[: len(first)], first)
            # The demo's settings add the launcher that plays it in a browser.
            self.assertIn("index.html", names[len(first) :])
            self.assertIn("player/ruffle.js", names)
            self.assertEqual(z.read(stored), codecs.BOM_UTF16_LE + saved.encode("utf-16-le"))
            with open(p.path("card.swf"), "rb") as f:
                self.assertEqual(z.read("card.swf"), f.read())
            metadata = z.read("LOM_resource.xml").decode("utf-8")
        for text in ("Демонстрация", "Карточка из теста", "Тест", "Все предметы"):
            self.assertIn(text, metadata)


if __name__ == "__main__":
    unittest.main()
