"""The window caption, the message boxes and the save dialog, on an X server
of the test's own.

The runner movie sends malformed arguments and a missing file name; the test
finds each message box by its title (the application title), presses Return
and checks that the movie goes on and nothing was written. Then the save
dialog, in Russian, is given the name of a file that exists: it asks before
the file is replaced, and the confirmed name reaches the movie as any other.
"""
import os
import unittest

import harness

INI_CAPTION = "Tavrin E2E: окно"
SAVE_TITLE = "Сохранить карточку"
NEW_CAPTION = "Карточка № 1 — проверка «заголовка»"


class CaptionAndMessageBoxTest(harness.ProgramTestCase):
    USE_X = True

    def dismiss_box(self, p, main, title, screenshot=None):
        """Waits for a message box titled `title` (a window other than the
        main one), presses Return in it and waits until it has closed."""
        x = self.xserver
        box = x.wait_window(title, exclude=(main,), program=p)
        self.assertEqual(x.title(box), title)
        if screenshot:
            x.screenshot(screenshot)
        x.key(box, "Return")
        x.wait_window_gone(box)

    def test_caption_and_malformed_arguments(self):
        x = self.xserver
        p = self.program()
        p.add_movie("runner.swf")
        p.write_settings(caption=INI_CAPTION)
        steps = [
            ("SaveData", "no-separator"),                 # 1: box titled "Tavrin"
            ("SetWindowCaption", NEW_CAPTION),            # 2
            ("@await", "caption-checked"),                # 3
            ("SaveData", "|starts-with-separator"),       # 4: boxes titled NEW_CAPTION
            ("savedlr", "only-one-field.xml"),            # 5
            ("CopyFile", "only-source.txt"),              # 6
            ("GetIniValue", "OnlySection"),               # 7
            ("LoadData", "missing.txt", "LoadedData", 30),  # 8: "not found", no reply
            ("Quit", ""),
        ]
        p.write_script(steps)
        p.start()

        main = x.wait_window(INI_CAPTION, harness.START_TIMEOUT, program=p)
        self.assertEqual(x.title(main), INI_CAPTION)

        # Until SetWindowCaption, boxes carry the program's name as title,
        # not the caption of the settings nor the executable's name.
        self.dismiss_box(p, main, "Tavrin", screenshot="dialogs-bad-argument.png")
        self.assertEqual(p.step_result(1), ("sent", None))

        self.assertEqual(p.step_result(2), ("sent", None))
        harness.wait_until(lambda: x.title(main) == NEW_CAPTION, harness.STEP_TIMEOUT,
                           "the new caption on the main window")
        p.open_gate("caption-checked")
        self.assertEqual(p.step_result(3), ("sent", None))

        # Each malformed argument shows one box titled with the new caption;
        # the command does nothing else and the movie goes on.
        for number in range(4, 9):
            with self.subTest(step=steps[number - 1][:2]):
                self.dismiss_box(p, main, NEW_CAPTION)
                want = ("timeout", None) if steps[number - 1][0] == "LoadData" else ("sent", None)
                self.assertEqual(p.step_result(number), want)

        self.assertEqual(p.wait_exit(), 0)
        for name in ("no-separator", "starts-with-separator", "only-one-field.zip", "only-source.txt"):
            self.assertFalse(os.path.exists(p.path(name)), name)


    def test_save_dialog_asks_before_replacing_a_file(self):
        x = self.xserver
        p = self.program()
        p.add_movie("runner.swf")
        p.write_settings(caption=INI_CAPTION)
        old_text = "старая карточка\n"
        existing = p.write("existing.txt", old_text)
        steps = [
            ("SaveFileDialog", SAVE_TITLE + "|existing.txt|*.txt", "SaveFileDialogData"),  # 1
            ("SaveFileDialog", SAVE_TITLE + "|new.txt|*.txt", "SaveFileDialogData"),       # 2
            ("Quit", ""),
        ]
        p.write_script(steps)
        p.start(lang="ru_RU.UTF-8")
        main = x.wait_window(INI_CAPTION, harness.START_TIMEOUT, program=p)

        # The existing name: the dialog asks (titled as itself); "no", the
        # default answer, leaves the dialog open and the movie waiting.
        dialog = x.wait_window(SAVE_TITLE, exclude=(main,), program=p)
        x.key(dialog, "Return")
        question = x.wait_window(SAVE_TITLE, exclude=(main, dialog), program=p)
        x.screenshot("dialogs-replace-question.png")
        x.key(question, "Return")
        x.wait_window_gone(question)
        self.assertIn(dialog, x.windows("^%s$" % SAVE_TITLE))
        self.assertEqual(os.listdir(p.path("out")), [])

        # Asked again and confirmed ("yes" is the other button): the movie
        # gets the full name, and the file is left to the movie to write.
        x.key(dialog, "Return")
        question = x.wait_window(SAVE_TITLE, exclude=(main, dialog), program=p)
        x.key(question, "Tab", "space")
        x.wait_window_gone(question)
        x.wait_window_gone(dialog)
        self.assertEqual(p.step_result(1), ("txt", existing))
        with open(existing, encoding="utf-8") as f:
            self.assertEqual(f.read(), old_text)

        # A new name is not asked about and arrives the same way.
        dialog = x.wait_window(SAVE_TITLE, exclude=(main,), program=p)
        x.key(dialog, "Return")
        x.wait_window_gone(dialog)
        self.assertEqual(p.step_result(2), ("txt", p.path("new.txt")))
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
