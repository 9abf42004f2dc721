"""`tavrin --browser`: the card in the system's browser (Debian's chromium
in an app window), on an X server of the test's own.

The runner movie's commands are answered over the page's HTTP connection;
a message box and an open dialog are the program's own (Qt's) while the
page waits; Quit closes the browser's window and ends the program and the
browser. The reply movie reads every reply on the line after its fscommand,
and the demo card answers its first commands in the page.
"""
import os
import shutil
import subprocess
import unittest

import harness

CAPTION = "Tavrin E2E: браузер"
# Chromium as root needs no sandbox; the rest keeps it from the network.
FLAGS = ("--no-sandbox --test-type --disable-background-networking --disable-component-update "
         "--disable-sync --no-first-run --disable-features=Translate,MediaRouter")


def browser_env(program):
    """A profile of the run's own (the user's cache folder moved into the
    run's folder) and the flags the machine needs."""
    return {"XDG_CACHE_HOME": program.path("cache"), "TAVRIN_BROWSER": "chromium", "TAVRIN_BROWSER_FLAGS": FLAGS}


def browser_processes(program):
    """Process ids of the browsers started on the run's profile."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().decode(errors="replace")
        except OSError:
            continue
        if program.path("cache") in args and "chromium" in args:
            found.append(int(pid))
    return found


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class BrowserPlayerTest(harness.ProgramTestCase):
    USE_X = True

    def start(self, p, *args):
        p.start(env_extra=browser_env(p), args=["--browser"] + list(args))
        self.addCleanup(self.end_browsers, p)
        return self.xserver.wait_window(CAPTION, harness.START_TIMEOUT, program=p)

    def end_browsers(self, p):
        for pid in browser_processes(p):
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass

    def test_commands_dialogs_and_quit(self):
        x = self.xserver
        p = self.program("browser-commands")
        p.add_movie("runner.swf")
        p.write_settings(caption=CAPTION)
        p.write("data.txt", "строка из файла")
        steps = [
            ("GetAppDirectory", "", "GetAppDirectoryData"),  # 1
            ("LoadData", "data.txt", "LoadedData"),          # 2
            ("SaveData", "no-separator"),                    # 3: the message box
            ("OpenFileDialog", "Открыть карточку|*.txt|*.txt", "OpenFileDialogData"),  # 4: cancelled
            ("SetWindowCaption", CAPTION + " 2"),            # 5
            ("@await", "caption-checked"),                   # 6
            ("Quit", ""),
        ]
        p.write_script(steps)
        main = self.start(p)
        self.assertEqual(p.step_result(1), ("txt", p.folder + "/"))
        self.assertEqual(p.step_result(2), ("txt", "строка из файла"))

        # The boxes are the program's own windows, titled with the
        # application title, while the page waits for the answer.
        box = x.wait_window("Tavrin", exclude=(main,), program=p)
        x.screenshot("browser-message-box.png")
        x.key(box, "Return")
        x.wait_window_gone(box)
        self.assertEqual(p.step_result(3), ("sent", None))
        dialog = x.wait_window("Открыть карточку", exclude=(main,), program=p)
        x.screenshot("browser-open-dialog.png")
        x.key(dialog, "Escape")
        x.wait_window_gone(dialog)
        # Cancelled: the movie gets the empty text.
        self.assertEqual(p.step_result(4), ("txt", ""))

        self.assertEqual(p.step_result(5), ("sent", None))
        harness.wait_until(lambda: x.title(main) == CAPTION + " 2", harness.STEP_TIMEOUT, "the new caption")
        self.assertTrue(browser_processes(p))
        p.open_gate("caption-checked")

        # Quit: the window closes, the program and its browser end.
        self.assertEqual(p.wait_exit(), 0)
        harness.wait_until(lambda: not browser_processes(p), harness.STEP_TIMEOUT, "the browser's end")

    def test_replies_on_the_next_line(self):
        import test_sync
        p = self.program("browser-sync")
        p.add_movie("sync.swf")
        os.makedirs(p.path("out"))
        p.write_settings(caption=CAPTION,
                         extra={"Sync": {key: test_sync.reply_for(key) for key in test_sync.ALL_KEYS}})
        main = self.start(p)
        p.wait_file("out/ready.txt")
        _, _, width, height = self.xserver.geometry(main)
        self.xserver.click(main, width // 2, height * 310 // 412)
        self.assertEqual(p.wait_exit(), 0)
        results = test_sync.parse_results(harness.read_data_file(p.path("out", "sync.txt")))
        expected = {case: test_sync.reply_for(case)
                    for case in test_sync.FRAME_CASES + test_sync.LATER_CASES + test_sync.SINCE_7_CASES}
        expected["loop"] = ",".join(test_sync.reply_for(k) for k in test_sync.LOOP_KEYS)
        self.assertEqual(results, expected)

    def test_closing_the_window_ends_the_program(self):
        x = self.xserver
        p = self.program("browser-close")
        p.add_movie("runner.swf")
        p.write_settings(caption=CAPTION)
        p.write_script([("GetAppDirectory", "", "GetAppDirectoryData"), ("@await", "never")])
        main = self.start(p)
        self.assertEqual(p.step_result(1)[0], "txt")
        x.key(main, "ctrl+w")
        self.assertEqual(p.wait_exit(), 0)
        harness.wait_until(lambda: not browser_processes(p), harness.STEP_TIMEOUT, "the browser's end")

    def test_address_only(self):
        """--browser=none prints the page's address; the page is there, and
        nothing else is without its token; SIGTERM ends the program."""
        import re
        import signal
        import urllib.error
        import urllib.request
        p = self.program("browser-none")
        p.add_movie("runner.swf")
        p.write_settings(caption=CAPTION)
        p.write_script([("@await", "never")])
        p.start(env_extra=browser_env(p), args=["--browser=none"])
        harness.wait_until(lambda: re.search(r"http://127\.0\.0\.1:\d+/[0-9a-f]{32}/", p.log_tail(50)),
                           harness.START_TIMEOUT, "the address on standard output")
        url = re.search(r"http://127\.0\.0\.1:\d+/[0-9a-f]{32}/", p.log_tail(50)).group(0)
        with urllib.request.urlopen(url) as page:
            self.assertIn(b"bridge.js", page.read())
        for wrong in (url[:-2] + "/", url.rsplit("/", 2)[0] + "/index.html"):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(wrong)
            self.assertEqual(refused.exception.code, 404)
        self.assertFalse(browser_processes(p))
        os.kill(p.process.pid, signal.SIGTERM)
        self.assertEqual(p.wait_exit(), 0)

    def test_demo_card_answers_in_the_page(self):
        x = self.xserver
        demo = os.environ.get("TAVRIN_DEMO_DIR")
        if not demo or not os.path.exists(os.path.join(demo, "card.swf")):
            self.skipTest("no demo folder")
        p = self.program("browser-demo")
        for name in os.listdir(demo):
            if name.endswith((".swf", ".ini", ".xml")):
                shutil.copy(os.path.join(demo, name), p.path(name))
        shutil.copytree(os.path.join(demo, "cards"), p.path("cards"))
        p.start(env_extra=browser_env(p), args=["--browser", "card.swf"])
        self.addCleanup(self.end_browsers, p)
        main = x.wait_window("Tavrin — демонстрационная карточка", harness.START_TIMEOUT, program=p)
        # The card's start-up asks for its folder and shows it in its status
        # line: the page has played the movie and the answer came back.
        # The status line's text is dark blue on the light field.
        _, _, width, height = x.geometry(main)

        def status_written():
            shot = x.screenshot("browser-demo.png", main)
            out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width // 2, 12, 10, height - 118),
                                  "-format", "%[fx:minima.intensity]", "info:"],
                                 capture_output=True, text=True, check=True).stdout
            return float(out) < 0.4
        harness.wait_until(status_written, harness.START_TIMEOUT, "the demo's status line")


if __name__ == "__main__":
    unittest.main()
