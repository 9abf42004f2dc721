"""Packages of pages that embed Flash movies, as the authoring tools of
2004-2011 made them (pack/tests/pagepackages.py), converted by tavrin-pack
and played in headless Chromium inside the learning platform's frame built
on scorm-again (e2e/platform/), everything served from one 127.0.0.1
origin: a page with <object> + <embed>, one using swfobject 2 (npm
swfobject, installed by scripts/setup), a frameset whose inner page embeds
the movie, and a SCORM 1.2 course whose page hands the movie's fscommand
calls to its own pipwerks-style wrapper.

The probe movie, made here with the movie tool, reports a score and a
status with fscommand, calls the page by ExternalInterface and by
getURL("javascript:..."), offers the page a function of its own by
ExternalInterface, then finishes. Each page that embeds it must receive
every call and reach the movie's function; the course's platform must
receive the score and the status, committed and finished.

Needs Chromium, its driver and Selenium (scripts/setup); no display. The
program comes from TAVRIN_PACK.
"""
import os
import shutil
import subprocess
import sys
import unittest
import zipfile
from urllib.parse import quote

import harness
import test_web as web

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pack", "tests"))
import pagepackages  # noqa: E402

PLATFORM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "platform")
RUNTIME = os.path.join(PLATFORM, "node_modules", "scorm-again", "dist", "scorm12.js")
SWFOBJECT = os.path.join(PLATFORM, "node_modules", "swfobject", "index.js")

PROBE = """// Reports to its page as a course's movie did, then stands still.
movie version=8 width=320 height=240 rate=12 background=#E8EEF4;

frame {
    actions {
        fscommand("LMSSetValue", "cmi.core.score.raw,85");
        fscommand("LMSSetValue", "cmi.core.lesson_status,completed");
        fscommand("LMSCommit", "");
        flash.external.ExternalInterface.call("probeScript", "external");
        getURL("javascript:probeScript('getURL')");
        flash.external.ExternalInterface.addCallback("probeEcho", null, function (text) {
            fscommand("echoed", text);
            return "pong " + text;
        });
        fscommand("LMSFinish", "");
        stop();
    }
}
"""

# The probe plays in seconds once the player is there: a shape that fails
# fails in this time, not in the module's.
PLAY_TIMEOUT = harness.STEP_TIMEOUT / 2

# What each page that embeds the probe receives, in any order.
PAGE_CALLS = [
    ["LMSSetValue", "cmi.core.score.raw,85"],
    ["LMSSetValue", "cmi.core.lesson_status,completed"],
    ["LMSCommit", ""],
    ["script", "external"],
    ["script", "getURL"],
    ["LMSFinish", ""],
]

# The page below the platform's frame whose window records the movie's calls.
MOVIE_PAGE = """
function find(win) {
  try { if (win.flashCalls) return win; } catch (e) { return null; }
  for (var i = 0; i < win.frames.length; ++i) { var found = find(win.frames[i]); if (found) return found; }
  return null;
}
var page = find(document.querySelector('iframe').contentWindow);
return page ? page.flashCalls : null;
"""


# The page calls the movie's function through the movie's element, found
# the ways the page's scripts found the plug-in: by the id, as
# window[id] and as document[name].
CALL_INTO_MOVIE = MOVIE_PAGE.replace("return page ? page.flashCalls : null;", """
if (!page) return null;
var found = {'by id': page.document.getElementById('probe'), 'by window': page.window.probe,
             'by document': page.document.probe};
return Object.keys(found).map(function (how) {
  var movie = found[how];
  return movie && typeof movie.probeEcho === 'function' ? movie.probeEcho(how) : how + ': not found';
});
""")


def setUpModule():
    if not os.environ.get("TAVRIN_PACK"):
        raise unittest.SkipTest("TAVRIN_PACK is not set (run the tests through ctest)")
    for needed in (RUNTIME, SWFOBJECT):
        if not os.path.exists(needed):
            raise unittest.SkipTest("%s is not installed (sh scripts/setup)" % needed)
    web.WORK_FOLDER = "pages"
    web.setUpModule()
    shutil.copy2(RUNTIME, web.ROOT)
    shutil.copy2(os.path.join(PLATFORM, "platform.html"), web.ROOT)


def tearDownModule():
    web.tearDownModule()


def probe_movie(folder):
    source = os.path.join(folder, "probe.swfs")
    with open(source, "w", encoding="utf-8") as f:
        f.write(PROBE)
    output = os.path.join(folder, "probe.swf")
    swfmake = os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "tools", "swfmake.py")
    subprocess.run([sys.executable, swfmake, source, "-o", output], check=True)
    with open(output, "rb") as f:
        return f.read()


def swfobject_script():
    """swfobject 2 as courses carried it: the npm package's file without
    its line for CommonJS."""
    with open(SWFOBJECT, encoding="utf-8") as f:
        return f.read().replace("module.exports=swfobject;", "")


class PagesTest(web.WebPage):
    @classmethod
    def setUpClass(cls):
        work = web.work_dir("sources")
        shapes = pagepackages.shapes(probe_movie(work), swfobject_script())
        sources = []
        for name, entries in shapes.items():
            sources.append(os.path.join(work, name + ".zip"))
            pagepackages.write_zip(sources[-1], entries)
        out = os.path.join(work, "out")
        result = subprocess.run([os.environ["TAVRIN_PACK"], "--force", "-o", out, *sources], capture_output=True,
                                text=True, timeout=300)
        if result.returncode != 0:
            raise AssertionError("tavrin-pack failed: " + result.stdout + result.stderr)
        for name in shapes:
            folder = os.path.join(web.ROOT, name)
            shutil.rmtree(folder, ignore_errors=True)
            with zipfile.ZipFile(os.path.join(out, name + ".zip")) as z:
                z.extractall(folder)

    def wait(self, condition, what):
        saved, web.TIMEOUT = web.TIMEOUT, PLAY_TIMEOUT
        try:
            return super().wait(condition, what)
        finally:
            web.TIMEOUT = saved

    def launch(self, name):
        web.BROWSER.get(web.SERVER.url + "platform.html?v=1.2&pkg=" + quote(name + "/index.html"))

    def movie_calls(self):
        return web.BROWSER.execute_script(MOVIE_PAGE)

    def test_each_shape_delivers_the_movie_s_calls_to_its_page(self):
        for name in ("object-embed", "swfobject", "frameset", "course"):
            with self.subTest(shape=name):
                self.launch(name)
                self.wait(lambda: len(self.movie_calls() or []) >= len(PAGE_CALLS), "the movie's calls in " + name)
                calls = self.movie_calls()
                self.assertEqual(sorted(calls), sorted(PAGE_CALLS))
                # fscommand in the order the movie made them.
                self.assertEqual([c for c in calls if c[0] != "script"], [c for c in PAGE_CALLS if c[0] != "script"])

    def test_each_shape_s_page_calls_into_the_movie(self):
        for name in ("object-embed", "swfobject", "frameset", "course"):
            with self.subTest(shape=name):
                self.launch(name)
                self.wait(lambda: len(self.movie_calls() or []) >= len(PAGE_CALLS), "the movie's calls in " + name)
                self.assertEqual(web.BROWSER.execute_script(CALL_INTO_MOVIE), ["pong by id", "pong by window",
                                                                                "pong by document"])
                self.assertEqual(self.movie_calls()[-3:], [["echoed", "by id"], ["echoed", "by window"],
                                                           ["echoed", "by document"]])

    def test_the_course_reports_its_status_and_score_to_the_platform(self):
        self.launch("course")
        self.wait(lambda: any(c[0] == "LMSFinish" for c in web.BROWSER.execute_script("return window.platformCalls;")),
                  "the platform's LMSFinish")
        calls = web.BROWSER.execute_script("return window.platformCalls;")
        changes = [c for c in calls if not c[0].startswith(("LMSGet"))]
        self.assertEqual(changes, [
            ["LMSInitialize", "", "true"],
            ["LMSSetValue", "cmi.core.score.raw", "85", "true"],
            ["LMSSetValue", "cmi.core.lesson_status", "completed", "true"],
            ["LMSCommit", "", "true"],
            ["LMSFinish", "", "true"],
        ])


if __name__ == "__main__":
    unittest.main()
