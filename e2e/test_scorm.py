"""Packages that report to learning platforms, in headless Chromium: the
SCORM probe card (e2e/movies/scormprobe.swfs: reads, saves, quits) exported
by tavrin-console with Scorm=1.2 and Scorm=2004, unpacked and opened in a
frame of a platform page built on the npm package scorm-again
(e2e/platform/, installed by scripts/setup), everything served from one
127.0.0.1 origin.

For each version: the calls the platform received, in order and with their
values (initialise first, incomplete then completed, a well-formed session
time, nothing after finish even when the frame goes away, suspend data
within the version's limit), and a second launch given the stored data
reads the saved text back in a fresh browser storage and leaves a completed
status as it is. Also: the page going away finishes a card that never
quits; saved work over the limit (one notice, nothing lost), a platform
whose commit fails (one notice; the next launch sends the work), no
platform at all, and two packages and two learners on one origin.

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
TEXT_TOO_LARGE = ("Часть сохранённой работы карты не поместилась в учебную платформу: "
                  "она хранится только на этом компьютере.")
PLATFORM_ERROR = "Учебная платформа не приняла данные карты"
# The one note of a first visit: the probe reads the file it has not saved yet.
NOT_SAVED_YET = 'Не найден файл "saves\\probe-saved.txt"'
QUERIES = ("LMSGetValue", "GetValue", "LMSGetLastError", "GetLastError", "LMSGetErrorString", "GetErrorString",
           "LMSGetDiagnostic", "GetDiagnostic")


def setUpModule():
    if not os.path.exists(os.path.join(RUNTIME, "scorm12.js")):
        raise unittest.SkipTest("scorm-again is not installed in e2e/platform (sh scripts/setup)")
    # Its own site, packages and browser profile: e2e.web may run beside it.
    test_web.WORK_FOLDER = "scorm"
    test_web.setUpModule()
    for name in ("scorm12.js", "scorm2004.js"):
        shutil.copy2(os.path.join(RUNTIME, name), test_web.ROOT)
    shutil.copy2(os.path.join(PLATFORM, "platform.html"), test_web.ROOT)


def tearDownModule():
    test_web.tearDownModule()


def state(version, status=None, learner=None, suspend_data=None):
    """The platform's data model for a launch, as scorm-again loads it."""
    if version == "1.2":
        core = {k: v for k, v in (("lesson_status", status), ("student_id", learner)) if v is not None}
        model = {"core": core} if core else {}
    else:
        model = {k: v for k, v in (("completion_status", status), ("learner_id", learner)) if v is not None}
    if suspend_data is not None:
        model["suspend_data"] = suspend_data
    return model


class ScormPage(test_web.WebPage):
    def export(self, name, version, big=0, stay=False):
        settings = ("[Params]\r\nMovie=scormprobe.swf\r\nCaption=%s\r\nScorm=%s\r\n"
                    % (test_web.PROBE_CAPTION, version)).encode("utf-8")
        if big:
            settings += b"Big=%d\r\n" % big
        if stay:
            settings += b"Stay=1\r\n"
        with open(harness.movie_path("scormprobe.swf"), "rb") as f:
            movie = f.read()
        folder, card = test_web.export_package(name, "scormprobe.swf", movie, "cards/probe.txt", test_web.PROBE_DATA,
                                               settings, "Проба")
        self.assertEqual(card["scorm"], version)
        test_web.add_folders(folder, card, ["saves"])
        return folder, card

    def launch(self, version, package, model=None, fail=None):
        """Opens the platform page with the package's page in its frame."""
        query = "v=%s&pkg=%s" % (version, quote(package + "/index.html"))
        if model:
            query += "&state=" + quote(json.dumps(model, ensure_ascii=False))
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

    def play(self, version, saved, quits=True):
        """Waits until the probe has shown what it read (SAVED: the file it
        saved before) and, when it QUITS, the platform's session has
        finished."""
        expected = " / ".join([test_web.PROBE_DATA, test_web.PROBE_CAPTION, saved])
        self.wait(lambda: self.frame_title() == expected, "the probe's caption %r" % expected)
        if quits:
            finish = NAMES[version]["finish"]
            self.wait(lambda: any(c[0] == finish for c in self.calls()), "the platform's " + finish)

    def leave(self):
        """Takes the package's frame away, as a platform does when the
        learner moves on, and gives every call the platform received."""
        return test_web.BROWSER.execute_script(
            "document.querySelector('iframe').remove(); return window.platformCalls;")

    def local(self):
        """The browser's storage, key by key."""
        return test_web.BROWSER.execute_script(
            "var o = {}; for (var i = 0; i < localStorage.length; ++i) {"
            " var k = localStorage.key(i); o[k] = localStorage.getItem(k); } return o;")

    def check_calls(self, version, calls, statuses=("incomplete", "completed"), accepted=True):
        """The session's calls as a platform must see them; gives the
        suspend data sent, in order."""
        n = NAMES[version]
        self.assertEqual(calls[0][0], n["init"], "initialised before anything else: %r" % calls[:3])
        self.assertEqual(sum(c[0] == n["init"] for c in calls), 1, "initialised once")
        finish = [i for i, c in enumerate(calls) if c[0] == n["finish"]]
        self.assertEqual(len(finish), 1, "finished once")
        self.assertEqual(finish[0], len(calls) - 1, "nothing after finish: %r" % calls[finish[0]:])
        changes = [c for c in calls if c[0] not in QUERIES]
        if accepted:
            self.assertEqual([c for c in changes if c[-1] != "true"], [], "the platform took every call")
        self.assertEqual([c[2] for c in changes if c[0] == n["set"] and c[1] == n["status"]], list(statuses))
        times = [c[2] for c in changes if c[0] == n["set"] and c[1] == n["time"]]
        self.assertEqual(len(times), 1)
        self.assertRegex(times[0], n["time_form"])
        self.assertEqual(changes[-3][:3], [n["set"], n["exit"], "suspend"], "exit suspend before finishing")
        self.assertEqual(changes[-2][0], n["commit"], "committed just before finishing")
        suspend = [c[2] for c in changes if c[0] == n["set"] and c[1] == "cmi.suspend_data"]
        self.assertTrue(suspend, "the saved work was sent")
        for data in suspend:
            self.assertLessEqual(len(data), LIMITS[version])
        return suspend


class VersionsTest(ScormPage):
    def test_save_quit_and_read_back_on_a_second_launch(self):
        for version in ("1.2", "2004"):
            with self.subTest(version=version):
                name = "scorm" + version.replace(".", "")
                self.export(name, version)
                self.launch(version, name)
                self.play(version, "nothing saved yet")
                self.assertEqual(self.frame_notices(), [NOT_SAVED_YET])
                data = self.check_calls(version, self.leave())[-1]
                self.assertIn(test_web.PROBE_SAVED, data)

                # Another computer: nothing in the browser, the platform's
                # data only; a completed card stays completed.
                test_web.BROWSER.execute_script("localStorage.clear();")
                self.launch(version, name, state(version, status="completed", suspend_data=data))
                self.play(version, test_web.PROBE_SAVED)
                self.assertEqual(self.frame_notices(), [])
                self.check_calls(version, self.leave(), statuses=())

    def test_leaving_the_page_finishes_the_session(self):
        """A card that never quits: the page going away ends the session."""
        self.export("scormstay", "2004", stay=True)
        test_web.BROWSER.execute_script("localStorage.clear();")
        self.launch("2004", "scormstay")
        self.play("2004", "nothing saved yet", quits=False)
        self.assertFalse(any(c[0] == "Terminate" for c in self.calls()))
        data = self.check_calls("2004", self.leave())
        self.assertIn(test_web.PROBE_SAVED, data[-1])


class LimitsAndFailuresTest(ScormPage):
    def test_work_over_the_limit_stays_here_with_one_notice(self):
        size = 3000  # one file fits in 4,096 characters; both do not
        folder, card = self.export("scormbig", "1.2", big=size)
        test_web.BROWSER.execute_script("localStorage.clear();")
        self.launch("1.2", "scormbig")
        self.play("1.2", "nothing saved yet")
        self.assertEqual(sorted(self.frame_notices()), sorted([NOT_SAVED_YET, TEXT_TOO_LARGE]))
        data = self.check_calls("1.2", self.leave())[-1]
        self.assertTrue(data.startswith("T1"), data[:20])
        files, _, rest = json.loads(data[2:])
        self.assertEqual(dict(files), {SAVED_FILE: test_web.PROBE_SAVED, "saves/big1.txt": "ы" * size})
        self.assertEqual(rest, ["saves/big2.txt"])
        # Nothing lost: both files are whole in this browser, and the next
        # launch here (the platform's data given back) still reads them.
        stored = self.local()
        for big in ("saves/big1.txt", "saves/big2.txt"):
            keys = [k for k in stored if k.startswith("tavrin-saved:" + quote(card["identifier"], safe=""))
                    and k.endswith(":" + big)]
            self.assertEqual(len(keys), 1, sorted(stored))
            self.assertTrue(stored[keys[0]].endswith("\n" + "ы" * size), big)
        # This time the card saves no large files: what it finds of them is
        # what the launch kept.
        settings = os.path.join(folder, *card["settings"].split("/"))
        with open(settings, "rb") as f:
            text = f.read()
        with open(settings, "wb") as f:
            f.write(text.replace(b"Big=%d\r\n" % size, b""))
        self.launch("1.2", "scormbig", state("1.2", status="incomplete", suspend_data=data))
        self.play("1.2", test_web.PROBE_SAVED)
        after = self.local()
        self.assertEqual({k: v for k, v in after.items() if "big" in k},
                         {k: v for k, v in stored.items() if "big" in k})

    def test_a_failing_commit_is_one_notice_and_the_next_launch_sends_the_work(self):
        self.export("scormfail", "2004")
        test_web.BROWSER.execute_script("localStorage.clear();")
        self.launch("2004", "scormfail", fail="Commit")
        self.play("2004", "nothing saved yet")
        notices = self.frame_notices()
        self.assertEqual(len(notices), 2, notices)
        self.assertEqual(sum(n.startswith(PLATFORM_ERROR + " (ошибка 391: ") and n.endswith(
            "). Сохранённая работа пока хранится только в этом браузере.") for n in notices), 1, notices)
        self.assertIn(NOT_SAVED_YET, notices)
        self.check_calls("2004", self.leave(), accepted=False)
        stored = self.local()
        self.assertTrue(any(k.endswith(":" + SAVED_FILE) for k in stored), sorted(stored))
        self.assertTrue(any(k.startswith("tavrin-scorm:") for k in stored), "marked as not sent yet")

        # The platform lost it; the work in this browser goes out at once.
        self.launch("2004", "scormfail")
        self.play("2004", test_web.PROBE_SAVED)
        self.assertEqual(self.frame_notices(), [])
        data = self.check_calls("2004", self.leave())
        self.assertIn(test_web.PROBE_SAVED, data[0])
        self.assertFalse(any(k.startswith("tavrin-scorm:") for k in self.local()), "sent")

    def test_no_platform_plays_as_any_package(self):
        folder, card = self.export("scormnone", "1.2")
        test_web.BROWSER.get(test_web.SERVER.url + "scorm12.js")  # the origin, to clear its storage
        test_web.BROWSER.execute_script("localStorage.clear();")
        test_web.BROWSER.get(test_web.SERVER.url + "scormnone/index.html")
        self.wait(lambda: test_web.BROWSER.title == " / ".join(
            [test_web.PROBE_DATA, test_web.PROBE_CAPTION, "nothing saved yet"]), "the probe's caption")
        self.wait(lambda: self.page_message() is not None, "the page after Quit")
        self.assertEqual(self.stored(card["identifier"], SAVED_FILE), test_web.PROBE_SAVED)
        self.assertEqual(self.notices(), [NOT_SAVED_YET])
        self.assertFalse(any(k.startswith("tavrin-scorm:") for k in self.local()))

    def test_two_packages_and_two_learners_on_one_origin_keep_apart(self):
        for name in ("scormone", "scormtwo"):
            self.export(name, "1.2")
        test_web.BROWSER.execute_script("localStorage.clear();")
        self.launch("1.2", "scormone", state("1.2", learner="ivanova"))
        self.play("1.2", "nothing saved yet")
        self.launch("1.2", "scormone", state("1.2", learner="ivanova"))
        self.play("1.2", test_web.PROBE_SAVED)
        for package, learner in (("scormone", "petrov"), ("scormtwo", "ivanova")):
            with self.subTest(package=package, learner=learner):
                self.launch("1.2", package, state("1.2", learner=learner))
                self.play("1.2", "nothing saved yet")


if __name__ == "__main__":
    unittest.main()
