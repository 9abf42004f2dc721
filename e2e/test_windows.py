"""The Windows program under Wine: `tavrin.exe --browser=none` serves a
card from a folder on Wine's drive C:, the Linux Chromium plays it, and the
commands are answered by the Windows host: its replies come back, the files
it saves appear in the Wine folder, and Quit ends it.

No display: the page runs in headless Chromium, and the card asks for no
dialog.
"""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import harness

FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run", "--mute-audio",
         "--autoplay-policy=no-user-gesture-required"]
CARD = "Карточка 1"


def windows_exe():
    exe = os.environ.get("TAVRIN_WINDOWS_EXE", "")
    if not exe or not os.path.exists(exe):
        raise unittest.SkipTest("the Windows build's tavrin.exe is not there (sh scripts/test builds it)")
    return exe


@unittest.skipUnless(shutil.which("wine") and shutil.which("chromium"), "wine or chromium is not installed")
class WindowsProgramTest(unittest.TestCase):
    def setUp(self):
        self.exe = windows_exe()
        self.prefix = harness.env_path("WINEPREFIX")
        # The card in C:\, as a teacher's card folder would be.
        self.folder = os.path.join(self.prefix, "drive_c", "tavrin-e2e", CARD)
        shutil.rmtree(os.path.dirname(self.folder), ignore_errors=True)
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.folder), True)
        self.program = harness.Program(self.folder)
        self.work = tempfile.mkdtemp(prefix="tavrin-wine-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def start(self, card, exe=None):
        env = dict(os.environ)
        env.update({"WINEDEBUG": "-all", "LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"})
        self.log = open(os.path.join(self.work, "program.log"), "wb")
        self.addCleanup(self.log.close)
        args = ["wine", exe or self.exe, "--browser=none"] + ([card] if card else [])
        # Started as Explorer starts a program: in its own folder.
        self.process = subprocess.Popen(args, env=env, cwd=self.folder,
                                        stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        self.addCleanup(self.stop, self.process)
        # The runner's results are read as for the Linux program.
        self.program.process = self.process
        self.program.log_path = self.log.name
        url = self.process.stdout.readline().decode().strip()
        self.assertTrue(url.startswith("http://127.0.0.1:"), "no address on stdout: %r%s" % (url, self.log_tail()))
        browser = subprocess.Popen(["chromium"] + FLAGS + ["--user-data-dir=" + os.path.join(self.work, "profile"),
                                                           url],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.stop, browser)
        return url

    def stop(self, process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()

    def log_tail(self):
        self.log.flush()
        with open(os.path.join(self.work, "program.log"), "rb") as f:
            return "\nprogram's log:\n" + f.read().decode(errors="replace")[-3000:]

    def test_a_card_in_the_wine_folder_is_served_by_the_windows_host(self):
        p = self.program
        p.add_movie("runner.swf", "урок.swf")
        p.write_settings(movie="урок.swf", caption="Tavrin E2E: Windows")
        # A data file in the ANSI code page of a Russian Windows.
        p.write("Данные/строки.txt", "строка из файла\r\n".encode("cp1251"))
        steps = [
            ("GetAppDirectory", "", "GetAppDirectoryData"),     # 1
            ("LoadData", "Данные\\строки.txt", "LoadedData"),    # 2
            ("CreateDirectory", "Ответы"),                      # 3
            ("SaveData", "Ответы\\итог.txt|сохранено в Windows"),  # 4
            ("Quit", ""),
        ]
        p.write_script(steps)
        self.start("C:\\tavrin-e2e\\%s\\урок.swf" % CARD)

        kind, folder = p.step_result(1, harness.START_TIMEOUT)
        self.assertEqual((kind, folder), ("txt", "C:\\tavrin-e2e\\%s\\" % CARD))
        self.assertEqual(p.step_result(2), ("txt", "строка из файла\r\n"))
        p.step_result(3)
        p.step_result(4)
        # Saved by the Windows host under a Cyrillic name in a folder it made.
        saved = p.path("Ответы", "итог.txt")
        self.assertTrue(os.path.exists(saved), "not saved in the Wine folder" + self.log_tail())
        self.assertEqual(harness.read_data_file(saved), "сохранено в Windows")
        # Quit: the program ends by itself.
        deadline = time.monotonic() + harness.STEP_TIMEOUT
        while self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.process.poll(), 0, "the program did not end on Quit" + self.log_tail())

    def test_copied_under_the_old_programs_name_it_reads_that_names_settings(self):
        p = self.program
        # The old program's folder: KARTA.EXE (now Tavrin) and KARTA.INI.
        shutil.copyfile(self.exe, p.path("KARTA.EXE"))
        p.add_movie("runner.swf", "урок.swf")
        p.write("KARTA.INI", "[Params]\r\nMovie=урок.swf\r\nCaption=Карта\r\n".encode("cp1251"))
        p.write_script([("GetAppDirectory", "", "GetAppDirectoryData"), ("Quit", "")])
        self.start(None, exe="C:\\tavrin-e2e\\%s\\KARTA.EXE" % CARD)
        self.assertEqual(p.step_result(1, harness.START_TIMEOUT), ("txt", "C:\\tavrin-e2e\\%s\\" % CARD))
        deadline = time.monotonic() + harness.STEP_TIMEOUT
        while self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.process.poll(), 0, "the program did not end on Quit" + self.log_tail())

    def test_a_copy_alone_carries_its_files_and_unpacks_them_once(self):
        # tavrin.exe as the Windows archive has it: the web player and the
        # support files inside (here from this build's installed tree).
        tree = os.path.join(self.work, "installed")
        subprocess.run(["cmake", "--install", harness.env_path("TAVRIN_BINARY_DIR"), "--prefix", tree],
                       check=True, stdout=subprocess.DEVNULL)
        p = self.program
        karta = p.path("KARTA.EXE")
        shutil.copyfile(self.exe, karta)
        shared = os.path.join(tree, "share", "tavrin")
        subprocess.run([sys.executable, os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "scripts", "carry-files"),
                        karta, os.path.join(shared, "web"), os.path.join(shared, "support")], check=True)
        cache = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Local", "tavrin", "files"))
        for folder in cache:
            shutil.rmtree(folder)
        p.add_movie("runner.swf", "урок.swf")
        p.write("KARTA.INI", "[Params]\r\nMovie=урок.swf\r\n".encode("cp1251"))
        p.write_script([("GetAppDirectory", "", "GetAppDirectoryData"), ("Quit", "")])
        for run in range(2):
            for result in glob.glob(p.path("out", "*")):
                os.remove(result)
            self.start(None, exe="C:\\tavrin-e2e\\%s\\KARTA.EXE" % CARD)
            self.assertEqual(p.step_result(1, harness.START_TIMEOUT), ("txt", "C:\\tavrin-e2e\\%s\\" % CARD))
            self.process.wait(harness.STEP_TIMEOUT)
            unpacked = glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData", "Local", "tavrin",
                                              "files", "*", "web", "index.html"))
            self.assertEqual(len(unpacked), 1, "unpacked once, into one folder: %r" % unpacked)
            if run == 0:
                first = os.stat(unpacked[0]).st_mtime_ns
        self.assertEqual(os.stat(unpacked[0]).st_mtime_ns, first, "unpacked again")
        self.assertEqual(os.listdir(self.folder).count("web"), 0)


if __name__ == "__main__":
    unittest.main()
