"""The command line of the desktop program: `tavrin [OPTIONS] [CARD]`.

A card opened by its movie or by its settings file runs with the card's
folder as its folder (replies, relative data paths), whatever the current
folder was; the settings beside the movie win over tavrin.ini there, and
the movie given overrides the settings' Movie key. With no card, a missing
movie or a file that is not a playable movie, the program says so in one
message box and ends: no empty window is left open.
"""
import os
import shutil
import subprocess
import unittest

import harness

BROKEN_MOVIES = [
    # (file name, bytes, a piece of the message)
    ("empty.swf", b"", "не является роликом Flash"),
    ("text.swf", "Это не ролик".encode("utf-8"), "не является роликом Flash"),
    ("cut.swf", None, "повреждён или записан не полностью"),
]


def run_card(folder, args, xserver=None, cwd=None):
    """Starts the built program with Args from the folder Cwd (a fresh empty
    folder by default), its output in folder/program.log."""
    if xserver is not None:
        env = xserver.env()
    else:
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
    env.setdefault("LANG", "C.UTF-8")
    if cwd is None:
        cwd = os.path.join(folder, "elsewhere")
        os.makedirs(cwd, exist_ok=True)
    program = harness.Program(folder, xserver)
    program.log = open(program.log_path, "wb")
    program.process = subprocess.Popen([harness.env_path("TAVRIN_EXE")] + args, cwd=cwd, env=env,
                                       stdin=subprocess.DEVNULL, stdout=program.log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
    return program


class CardFolder:
    """A card's folder: the runner movie, its script and, when asked, the
    settings files beside it."""

    def __init__(self, name):
        self.root = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "runs", "cli-" + name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.card = os.path.join(self.root, "Урок 1")
        os.makedirs(self.card)
        # The runner writes its replies through relative paths: they land in
        # the card's folder only when that is the current folder.
        self.runner = harness.Program(self.card)

    def path(self, *parts):
        return os.path.join(self.card, *parts)

    def settings(self, name, **params):
        lines = ["[Params]"] + ["%s=%s" % kv for kv in params.items()]
        self.runner.write(name, "\r\n".join(lines) + "\r\n")


class CardFromCommandLineTest(harness.ProgramTestCase):

    def run_runner(self, folder, args, steps):
        folder.runner.write_script(steps)
        program = run_card(folder.root, args)
        self.addCleanup(program.stop)
        folder.runner.process = program.process
        folder.runner.log_path = program.log_path
        return program

    def test_movie_with_its_own_settings(self):
        f = CardFolder("movie")
        shutil.copyfile(harness.movie_path("runner.swf"), f.path("lesson.swf"))
        f.settings("lesson.ini", Caption="из lesson.ini", Maximize=0, Movie="другой.swf")
        f.settings("tavrin.ini", Caption="из tavrin.ini", Maximize=0)
        p = self.run_runner(f, [f.path("lesson.swf")], [
            ("GetAppDirectory", "", "GetAppDirectoryData"),
            ("GetIniValue", "Params|Caption", "GetIniValueData"),
            ("SaveData", "данные.txt|рядом с карточкой"),
            ("Quit", ""),
        ])
        self.assertEqual(f.runner.step_result(1), ("txt", f.card + "/"))
        self.assertEqual(f.runner.step_result(2), ("txt", "из lesson.ini"))
        f.runner.step_result(3)
        self.assertEqual(harness.read_data_file(f.path("данные.txt")), "рядом с карточкой")
        self.assertEqual(p.wait_exit(), 0)

    def test_movie_with_the_folders_settings_and_with_none(self):
        for with_settings in (True, False):
            with self.subTest(with_settings=with_settings):
                f = CardFolder("folder-settings-%d" % with_settings)
                shutil.copyfile(harness.movie_path("runner.swf"), f.path("card.swf"))
                if with_settings:
                    f.settings("tavrin.ini", Caption="из tavrin.ini", Maximize=0, Movie="нет.swf")
                p = self.run_runner(f, [f.path("card.swf")], [
                    ("GetIniValue", "Params|Caption", "GetIniValueData"),
                    ("Quit", ""),
                ])
                expected = ("txt", "из tavrin.ini" if with_settings else "")
                self.assertEqual(f.runner.step_result(1), expected)
                self.assertEqual(p.wait_exit(), 0)

    def test_settings_file(self):
        f = CardFolder("settings")
        shutil.copyfile(harness.movie_path("runner.swf"), f.path("movie.swf"))
        f.settings("tavrin.ini", Movie="movie.swf", Caption="урок", Maximize=0)
        p = self.run_runner(f, [f.path("tavrin.ini")], [
            ("GetAppDirectory", "", "GetAppDirectoryData"),
            ("SaveData", "out-of-settings.txt|ok"),
            ("Quit", ""),
        ])
        self.assertEqual(f.runner.step_result(1), ("txt", f.card + "/"))
        f.runner.step_result(2)
        self.assertTrue(os.path.exists(f.path("out-of-settings.txt")))
        self.assertEqual(p.wait_exit(), 0)

    def test_help_version_and_bad_usage(self):
        exe = harness.env_path("TAVRIN_EXE")
        cases = [
            (["--help"], 0, "Usage: tavrin [OPTIONS] [CARD]", ""),
            (["--version"], 0, "tavrin ", ""),
            (["--no-such-option"], 2, "", "unrecognized option '--no-such-option'"),
            (["a.swf", "b.swf"], 2, "", "extra operand 'b.swf'"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                done = subprocess.run([exe] + args, capture_output=True, timeout=60,
                                      env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                self.assertEqual(done.returncode, status)
                self.assertIn(out, done.stdout.decode("utf-8"))
                self.assertIn(err, done.stderr.decode("utf-8"))


class UnplayableCardTest(harness.ProgramTestCase):
    USE_X = True

    def expect_box_then_exit(self, program, status, what):
        """One message box titled after the program, dismissed with Return;
        then the program ends with Status and no window of it remains."""
        x = self.xserver

        def box():
            program.check_running()
            for wid in x.windows("^tavrin$"):
                return wid
            return None
        wid = harness.wait_until(box, harness.START_TIMEOUT, lambda: what + program.diagnosis())
        x.screenshot("cli-%s.png" % what)
        x.key(wid, "Return")
        self.assertEqual(program.wait_exit(), status)

    def test_missing_and_broken_movies(self):
        f = CardFolder("broken")
        with open(harness.movie_path("runner.swf"), "rb") as movie:
            whole = movie.read()
        cases = [("missing.swf", None, "Не найден файл")] + BROKEN_MOVIES
        for name, data, _ in cases:
            if name == "cut.swf":
                data = whole[:len(whole) // 2]
            if data is not None:
                f.runner.write(name, data)
            with self.subTest(movie=name):
                p = run_card(f.root, [f.path(name)], self.xserver)
                self.addCleanup(p.stop)
                self.expect_box_then_exit(p, 1, name)

    def test_no_card_at_all(self):
        # A program with no settings beside it and no card: the message says
        # how to open one, then the open dialog offers it; cancelling ends.
        f = CardFolder("none")
        p = run_card(f.root, [], self.xserver)
        self.addCleanup(p.stop)
        x = self.xserver

        def box():
            p.check_running()
            for wid in x.windows("^tavrin$"):
                return wid
            return None
        wid = harness.wait_until(box, harness.START_TIMEOUT, lambda: "the message" + p.diagnosis())
        x.key(wid, "Return")
        dialog = x.wait_window("Открыть карточку", program=p)
        x.screenshot("cli-no-card-dialog.png")
        x.key(dialog, "Escape")
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
