"""Packages that report to learning platforms, in headless Chromium: the
probe card exported by tavrin-console with Scorm=1.2 and Scorm=2004,
unpacked and opened in a frame of a platform page built on the npm package
scorm-again (e2e/platform/, installed by scripts/setup), everything served
from one 127.0.0.1 origin.

For each version: the calls the platform received, in order and with their
values (initialise first, incomplete then completed, a well-formed session
time, nothing after finish, suspend data within the version's limit), and a
second launch given the stored data reads the saved text back in a fresh
browser profile. Also: saved work over the limit (one notice, nothing
lost), a platform whose commit fails, no platform at all, and two packages
on one origin.

Needs Chromium, its driver and Selenium (scripts/setup); no display.
"""
import json
import os
import shutil
import unittest
from urllib.parse import quote

import harness
import test_web

PLATFORM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "platform")
RUNTIME = os.path.join(PLATFORM, "node_modules", "scorm-again", "dist")
LIMITS = {"1.2": 4096, "2004": 64000}
NAMES = {
    "1.2": {"init": "LMSInitialize", "set": "LMSSetValue", "commit": "LMSCommit", "finish": "LMSFinish",
            "status": "cmi.core.lesson_status", "time": "cmi.core.session_time", "exit": "cmi.core.exit",
            "time_form": r"^\d{2,4}:\d{2}:\d{2}(\.\d{1,2})?$"},
    "2004": {"init": "Initialize", "set": "SetValue", "commit": "Commit", "finish": "Terminate",
             "status": "cmi.completion_status", "time": "cmi.session_time", "exit": "cmi.exit",
             "time_form": r"^PT(\d+H)?(\d+M)?(\d+(\.\d{1,2})?S)$"},
}
SAVED_FILE = "saves/probe-saved.txt"
TOO_LARGE = "только на этом компьютере"
PLATFORM_ERROR = "Учебная платформа не приняла данные карты"


def setUpModule():
    if not os.path.exists(os.path.join(RUNTIME, "scorm12.js")):
        raise unittest.SkipTest("scorm-again is not installed in e2e/platform (sh scripts/setup)")
    test_web.setUpModule()
    for name in ("scorm12.js", "scorm2004.js"):
        shutil.copy2(os.path.join(RUNTIME, name), test_web.ROOT)
    shutil.copy2(os.path.join(PLATFORM, "platform.html"), test_web.ROOT)


def tearDownModule():
    test_web.tearDownModule()


class ScormPage(test_web.WebPage):
    def export(self, name, version):
        settings = ("[Params]\r\nMovie=webprobe.swf\r\nCaption=%s\r\nScorm=%s\r\n"
                    % (test_web.PROBE_CAPTION, version)).encode("utf-8")
        with open(harness.movie_path("webprobe.swf"), "rb") as f:
            movie = f.read()
        folder, card = test_web.export_package(name, "webprobe.swf", movie, "cards/probe.txt", test_web.PROBE_DATA,
                                               settings, "Проба")
        self.assertEqual(card["scorm"], version)
        test_web.add_folders(folder, card, ["saves"])
        return folder, card

    def launch(self, version, package, state=None, fail=None):
        """Opens the platform page with the package's page in its frame."""
        query = "v=%s&pkg=%s" % (version, quote(package + "/index.html"))
        if state is not None:
            query += "&state=" + quote(json.dumps(state, ensure_ascii=False))
        if fail:
            query += "&fail=" + fail
        test_web.BROWSER.get(test_web.SERVER.url + "platform.html?" + query)

    def frame_title(self):
        return test_web.BROWSER.execute_script(
            "var f = document.querySelector('iframe'); return f && f.contentDocument ? f.contentDocument.title : '';")

    def frame_notices(self):
        return test_web.BROWSER.execute_script(
            "var d = document.querySelector('iframe').contentDocument;"
            "var b = d && d.getElementById('tavrin-notices');"
            "return b ? Array.from(b.children).map(function (p) { return p.textContent; }) : [];")

    def calls(self):
        return test_web.BROWSER.execute_script("return window.platformCalls;")

    def in_frame(self, script, *args):
        return test_web.BROWSER.execute_script(
            "var w = document.querySelector('iframe').contentWindow; return (function () {" + script + "}).apply(w, arguments);",
            *args)

    def wait_probe(self, saved):
        expected = " / ".join([test_web.PROBE_DATA, test_web.PROBE_CAPTION, saved])
        self.wait(lambda: self.frame_title() == expected, "the probe's caption %r" % expected)

    def quit_card(self):
        self.in_frame("return this.tavrinFSCommand('Quit', '');")
        self.wait(lambda: any(c[0] in ("LMSFinish", "Terminate") for c in self.calls()), "the platform's finish")

    def check_calls(self, version, calls):
        """The session's calls as a platform must see them; gives the last
        suspend data sent."""
        n = NAMES[version]
        changes = [c for c in calls if c[0] not in ("LMSGetValue", "GetValue", "LMSGetLastError", "GetLastError",
                                                     "LMSGetErrorString", "GetErrorString")]
        self.assertEqual(changes[0][0], n["init"], changes)
        self.assertEqual(sum(c[0] == n["init"] for c in calls), 1)
        finish = [i for i, c in enumerate(calls) if c[0] == n["finish"]]
        self.assertEqual(len(finish), 1, "finished once")
        self.assertEqual(finish[0], len(calls) - 1, "nothing after finish: %r" % calls[finish[0]:])
        statuses = [c[2] for c in changes if c[0] == n["set"] and c[1] == n["status"]]
        self.assertEqual(statuses, ["incomplete", "completed"])
        times = [c[2] for c in changes if c[0] == n["set"] and c[1] == n["time"]]
        self.assertEqual(len(times), 1)
        self.assertRegex(times[0], n["time_form"])
        self.assertIn([n["set"], n["exit"], "suspend", "true"], changes)
        self.assertEqual(changes[-2][0], n["commit"], "committed before finishing")
        suspend = [c[2] for c in changes if c[0] == n["set"] and c[1] == "cmi.suspend_data"]
        self.assertTrue(suspend, "the saved work was sent")
        for data in suspend:
            self.assertLessEqual(len(data), LIMITS[version])
        return suspend[-1]


class VersionsTest(ScormPage):
    def test_save_quit_and_read_back_on_a_second_launch(self):
        for version in ("1.2", "2004"):
            with self.subTest(version=version):
                name = "scorm" + version.replace(".", "")
                self.export(name, version)
                self.launch(version, name)
                self.wait_probe("nothing saved yet")
                self.quit_card()
                data = self.check_calls(version, self.calls())
                self.assertFalse([n for n in self.frame_notices() if PLATFORM_ERROR in n or TOO_LARGE in n])

                # Another computer: a fresh profile, the platform's data only.
                test_web.BROWSER.execute_script("localStorage.clear();")
                state = {"suspend_data": data}
                state.update({"core": {"lesson_status": "incomplete"}} if version == "1.2"
                             else {"completion_status": "incomplete"})
                self.launch(version, name, state)
                self.wait_probe(test_web.PROBE_SAVED)


class LimitsAndFailuresTest(ScormPage):
    def test_work_over_the_limit_stays_here_with_one_notice(self):
        self.export("scormbig", "1.2")
        self.launch("1.2", "scormbig")
        self.wait_probe("nothing saved yet")
        big = "ы" * 5000
        self.in_frame("return this.tavrinFSCommand('SaveData', arguments[0]);", "saves\\big.txt|" + big)
        self.in_frame("return this.tavrinFSCommand('SaveData', arguments[0]);", "saves\\big2.txt|" + big)
        self.quit_card()
        data = self.check_calls("1.2", self.calls())
        self.assertIn(test_web.PROBE_SAVED, data)
        self.assertIn("big.txt", data)
        self.assertEqual(sum(TOO_LARGE in n for n in self.frame_notices()), 1, self.frame_notices())
        card = self.card("scormbig")
        keys = test_web.BROWSER.execute_script("return Object.keys(localStorage);")
        big_keys = [k for k in keys if k.startswith("tavrin-saved:") and k.endswith(":saves/big.txt")]
        self.assertEqual(len(big_keys), 1, keys)
        self.assertTrue(big_keys[0].startswith("tavrin-saved:" + quote(card["identifier"], safe="")), big_keys)
        self.assertTrue(test_web.BROWSER.execute_script("return localStorage.getItem(arguments[0]);",
                                                        big_keys[0]).endswith(big))

    def test_a_failing_commit_is_one_notice_and_the_work_stays(self):
        self.export("scormfail", "2004")
        self.launch("2004", "scormfail", fail="Commit")
        self.wait_probe("nothing saved yet")
        self.quit_card()
        self.assertEqual(sum(PLATFORM_ERROR in n for n in self.frame_notices()), 1, self.frame_notices())
        self.assertEqual(self.calls()[-1][0], "Terminate")
        keys = test_web.BROWSER.execute_script("return Object.keys(localStorage);")
        self.assertTrue(any(k.endswith(":" + SAVED_FILE) for k in keys), keys)
        self.assertTrue(any(k.startswith("tavrin-scorm:") for k in keys), "marked as not sent yet")

    def test_no_platform_plays_as_any_package(self):
        folder, card = self.export("scormnone", "1.2")
        test_web.BROWSER.get(test_web.SERVER.url + "scormnone/index.html")
        self.wait(lambda: test_web.BROWSER.title == " / ".join(
            [test_web.PROBE_DATA, test_web.PROBE_CAPTION, "nothing saved yet"]), "the probe's caption")
        self.assertEqual(self.stored(card["identifier"], SAVED_FILE), test_web.PROBE_SAVED)
        self.assertFalse([n for n in self.notices() if PLATFORM_ERROR in n or TOO_LARGE in n])

    def test_two_packages_on_one_origin_keep_apart(self):
        self.export("scormone", "1.2")
        self.export("scormtwo", "1.2")
        self.launch("1.2", "scormone")
        self.wait_probe("nothing saved yet")
        self.quit_card()
        self.launch("1.2", "scormtwo")
        self.wait_probe("nothing saved yet")

    def card(self, name):
        with open(os.path.join(test_web.ROOT, name, "tavrin-web", "card.json"), encoding="utf-8") as f:
            return json.load(f)


if __name__ == "__main__":
    unittest.main()
