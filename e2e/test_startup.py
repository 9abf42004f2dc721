"""Start-up of the desktop program, as a user meets it.

The window shows the movie's background colour from its first paint until
the player draws the first frame, never the white of an empty page. What the
program keeps in the user's cache folder ($XDG_CACHE_HOME) never stands in
the way of a movie: two programs started at once on one cache folder both
play, and so does one whose cache folder cannot be written.
"""
import os
import shutil

import harness

# The stage movie's background (e2e/movies/stage.swfs).
STAGE = (0x33, 0x66, 0x99)
TITLE = "Tavrin E2E"


def stage_program(test, name):
    program = test.program(name)
    program.add_movie("stage.swf")
    program.write_settings(caption=TITLE)
    return program


class StartupTest(harness.ProgramTestCase):
    USE_X = True

    def test_background_colour_from_the_first_paint(self):
        program = stage_program(self, "startup-background").start()
        wid = self.xserver.wait_window(TITLE, timeout=harness.START_TIMEOUT, program=program)
        # From the moment the window is there until the movie's first frame
        # has run, and after it, the middle of the window shows the stage.
        seen = []
        while True:
            first = os.path.exists(program.path("first.txt"))
            seen.append(self.xserver.pixel(wid, 340, 206))
            if first:
                break
            program.check_running()
        others = [c for c in seen if c != STAGE]
        if others:
            # The diagnosis takes a screenshot: only for a failure.
            self.fail("colours other than the stage's among %d samples: %r%s"
                      % (len(seen), sorted(set(others)), program.diagnosis()))

    def test_two_programs_on_one_cache_folder(self):
        cache = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "runs", "startup-shared-cache")
        shutil.rmtree(cache, ignore_errors=True)
        os.makedirs(cache)
        programs = [stage_program(self, "startup-shared-%d" % i) for i in range(2)]
        for program in programs:
            program.start(env_extra={"XDG_CACHE_HOME": cache})
        for program in programs:
            program.wait_file("first.txt")

    def test_cache_folder_that_cannot_be_written(self):
        runs = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "runs")
        a_file = os.path.join(runs, "startup-cache-is-a-file")
        os.makedirs(runs, exist_ok=True)
        with open(a_file, "wb") as f:
            f.write(b"not a folder")
        # (The tests may run as root, for whom permission bits do not count:
        # a file in the folder's place and a system folder that takes no new
        # entries stop everyone.)
        for name, cache in (("file", a_file), ("proc", "/proc/tavrin-cache")):
            with self.subTest(cache=name):
                program = stage_program(self, "startup-unwritable-" + name)
                program.start(env_extra={"XDG_CACHE_HOME": cache})
                program.wait_file("first.txt")
                program.stop()

    def test_player_file_named_ahead(self):
        # The program names to the page the WebAssembly file the player asked
        # for on the last start, from its cache folder. Whatever that file
        # says, the movie plays, and afterwards it names the player's file.
        ruffle = os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "player", "web", "node_modules",
                              "@ruffle-rs", "ruffle")
        wasm = sorted(n for n in os.listdir(ruffle) if n.endswith(".wasm"))
        cache = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "runs", "startup-named-ahead-cache")
        hint = os.path.join(cache, "tavrin", "player-wasm")
        cases = [("none", None)] + [("player file %d" % i, name) for i, name in enumerate(wasm)] + [
            ("missing file", "missing.wasm"), ("a path", "../../../../etc/passwd"),
            ("not a name", "a b\nc.wasm"), ("long", "x" * 5000)]
        chosen = set()
        for label, text in cases:
            with self.subTest(hint=label):
                shutil.rmtree(cache, ignore_errors=True)
                if text is not None:
                    os.makedirs(os.path.dirname(hint))
                    with open(hint, "w") as f:
                        f.write(text)
                program = stage_program(self, "startup-named-ahead")
                program.start(env_extra={"XDG_CACHE_HOME": cache})
                program.wait_file("first.txt")
                program.stop()
                with open(hint) as f:
                    named = f.read()
                self.assertIn(named, wasm)
                chosen.add(named)
        # The player asks for the same file every time.
        self.assertEqual(len(chosen), 1)
