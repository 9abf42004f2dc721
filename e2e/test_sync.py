"""Replies on the line after the fscommand, for movies as they were written.

The reply movie asks for settings values from init code, frame code, a
function, loops and branches, an ifFrameLoaded block, with and try blocks, a
clip event and a button's action, and reads each reply on the very next line.
Played as written, in its compressed form and as a version 6 movie, it must
see every reply.
"""
import os
import unittest

import harness

FRAME_CASES = ["const", "computed", "lower", "upper", "function", "then", "loaded", "with"]
SINCE_7_CASES = ["try", "finally"]
LOOP_KEYS = ["loop0", "loop1", "loop2"]
LATER_CASES = ["button", "init", "clipload"]
ALL_KEYS = FRAME_CASES + SINCE_7_CASES + LOOP_KEYS + LATER_CASES + ["else"]


def reply_for(case):
    return "ответ «%s»" % case


def parse_results(text):
    results = {}
    for line in text.split("\n"):
        if line:
            name, _, value = line.partition("=")
            results[name] = value
    return results


class SynchronousRepliesTest(harness.ProgramTestCase):
    USE_X = True

    def run_movie(self, movie, version):
        p = self.program("sync-" + movie.replace(".swf", ""))
        p.add_movie(movie)
        os.makedirs(p.path("out"))
        p.write_settings(extra={"Sync": {key: reply_for(key) for key in ALL_KEYS}})
        p.start()
        try:
            self.drive(p, version)
        finally:
            p.stop()

    def drive(self, p, version):
        x = self.xserver
        main = x.wait_window("Tavrin E2E", harness.START_TIMEOUT, program=p)
        p.wait_file("out/ready.txt")
        x.screenshot("%s.png" % os.path.basename(p.folder))
        # The button lies in the middle of the lower half of the 680 x 412
        # movie, which fills the client area one to one.
        _, _, width, height = x.geometry(main)
        x.click(main, width // 2, height * 310 // 412)
        self.assertEqual(p.wait_exit(), 0)

        results = parse_results(harness.read_data_file(p.path("out", "sync.txt")))
        cases = FRAME_CASES + LATER_CASES + (SINCE_7_CASES if version >= 7 else [])
        expected = {case: reply_for(case) for case in cases}
        expected["loop"] = ",".join(reply_for(k) for k in LOOP_KEYS)
        self.assertEqual(results, expected)

    def test_replies_on_the_next_line(self):
        for movie, version in (("sync.swf", 8), ("sync-compressed.swf", 8), ("sync-v6.swf", 6)):
            with self.subTest(movie=movie):
                self.run_movie(movie, version)


if __name__ == "__main__":
    unittest.main()
