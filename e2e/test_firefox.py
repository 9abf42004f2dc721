"""Web packages in headless Firefox ESR, opened from the folder they were
unpacked to (file://), as a teacher opens one from a USB stick: the demo
card plays, answers its commands and lists its folder (screenshot
web-demo-firefox.png in build/e2e/screenshots/); the probe card keeps what it
saved across a reload.

Firefox is driven over WebDriver BiDi, which it serves itself
(--remote-debugging-port); no driver program. Needs firefox-esr and
python3-websocket (scripts/setup); no display.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import harness
import test_web as web

try:
    import websocket
except ImportError:  # pragma: no cover - reported as a skip
    websocket = None

FIREFOX = "/usr/bin/firefox-esr"
TIMEOUT = harness.STEP_TIMEOUT * 2

# What the card calls, seen as the page serves it.
SEEN = """() => {
    window.seen = [];
    let served;
    Object.defineProperty(window, 'tavrinFSCommand', {
        configurable: true,
        get: () => served,
        set: (f) => { served = (c, a) => { window.seen.push([c, a]); return f(c, a); }; }
    });
}"""

# A press on the demo's list button, as the page's expression.
CLICK_LIST = "(() => {" + web.CLICK_DEMO_LIST + "    return true;\n})()"


class Firefox:
    """A headless Firefox with a profile of its own, and its BiDi session."""

    def __init__(self, profile):
        with open(os.path.join(profile, "user.js"), "w") as f:
            for pref, value in (("browser.shell.checkDefaultBrowser", False),
                                ("datareporting.policy.dataSubmissionEnabled", False),
                                ("toolkit.telemetry.reportingpolicy.firstRun", False),
                                ("browser.startup.homepage_override.mstone", "ignore"),
                                ("media.autoplay.default", 0)):
                f.write("user_pref(%s, %s);\n" % (json.dumps(pref), json.dumps(value)))
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--profile", profile, "--remote-debugging-port", "0",
             "about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, MOZ_HEADLESS_WIDTH="1020", MOZ_HEADLESS_HEIGHT="618"))
        address = None
        self.log = []
        deadline = time.monotonic() + TIMEOUT
        while address is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            self.log.append(line)
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
            if found:
                address = found.group(1)
        self.socket = None
        if address is None:
            self.close()
            raise AssertionError("Firefox did not start its BiDi server:\n" + "".join(self.log[-20:]))
        # The rest of its log is read on, so that Firefox never blocks on it.
        threading.Thread(target=lambda: self.log.extend(self.process.stderr), daemon=True).start()
        try:
            # Firefox refuses a connection that names an origin.
            self.socket = websocket.create_connection(address.rstrip("/") + "/session", timeout=TIMEOUT,
                                                      suppress_origin=True)
            self.next_id = 0
            self.call("session.new", {"capabilities": {}})
            self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]
            self.call("browsingContext.setViewport", {"context": self.context,
                                                      "viewport": {"width": 1020, "height": 618}})
        except BaseException:
            self.close()
            raise

    def call(self, method, params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise AssertionError("%s: %s %s" % (method, message.get("error"), message.get("message")))
                return message["result"]

    def navigate(self, url):
        self.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def reload(self):
        self.call("browsingContext.reload", {"context": self.context, "wait": "complete"})

    def evaluate(self, expression):
        """The value of Expression in the page (JSON-like values only)."""
        result = self.call("script.evaluate", {"expression": "JSON.stringify(%s)" % expression,
                                               "target": {"context": self.context}, "awaitPromise": True})
        if result.get("type") == "exception":
            raise AssertionError("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def screenshot(self):
        return base64.b64decode(self.call("browsingContext.captureScreenshot", {"context": self.context})["data"])

    def close(self):
        if self.socket is not None:
            try:
                self.socket.close()
            except Exception:
                pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def setUpModule():
    global SITE, BROWSER, PROFILE
    if websocket is None or not os.path.exists(FIREFOX):
        raise unittest.SkipTest("firefox-esr and python3-websocket are needed (sh scripts/setup)")
    SITE = web.work_dir("firefox-site")
    PROFILE = tempfile.mkdtemp(prefix="tavrin-firefox.")
    try:
        BROWSER = Firefox(PROFILE)
    except BaseException:
        shutil.rmtree(PROFILE, ignore_errors=True)
        raise


def tearDownModule():
    BROWSER.close()
    shutil.rmtree(PROFILE, ignore_errors=True)


def page_url(folder):
    return "file://" + web.quote(os.path.join(folder, "index.html"))


class FromDiskTest(unittest.TestCase):

    def wait(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        self.fail("timed out waiting for %s; title %r, notices %r, message %r\nFirefox log:\n%s" % (
            what, BROWSER.evaluate("document.title"),
            BROWSER.evaluate("Array.from(document.querySelectorAll('#tavrin-notices p')).map(p => p.textContent)"),
            BROWSER.evaluate("document.getElementById('tavrin-message').hidden ? null : "
                             "document.getElementById('tavrin-message').textContent"),
            "".join(BROWSER.log[-20:])))

    def wait_still(self, what):
        """Waits until two screenshots half a second apart are the same; returns the last."""
        shots = [BROWSER.screenshot()]

        def still():
            time.sleep(0.5)
            shots.append(BROWSER.screenshot())
            return shots[-1] == shots[-2]
        self.wait(still, what + " to stand still")
        return shots[-1]

    def test_demo_card_from_a_disk(self):
        demo = harness.env_path("TAVRIN_DEMO_DIR")
        with open(os.path.join(demo, "card.swf"), "rb") as f:
            movie = f.read()
        with open(os.path.join(demo, "tavrin.ini"), "rb") as f:
            settings = f.read()
        with open(os.path.join(demo, "cards", "primer.txt"), encoding="utf-8-sig") as f:
            primer = f.read()
        folder, _ = web.export_package("demo", "card.swf", movie, "cards/primer.txt", primer, settings,
                                       "Демонстрационная карточка", site=SITE)
        url = page_url(folder)
        app = url[:url.rindex("/") + 1]
        script = BROWSER.call("script.addPreloadScript", {"functionDeclaration": SEEN})["script"]
        try:
            BROWSER.navigate(url)
            self.wait(lambda: BROWSER.evaluate("(window.seen || []).length > 0"), "the card's first command")
            self.assertEqual(BROWSER.evaluate("window.seen[0]"), ["GetAppDirectory", ""])
            self.assertEqual(BROWSER.evaluate("document.title"), "Tavrin — демонстрационная карточка")
            for command, argument, expected in [
                    ("GetAppDirectory", "", [["GetAppDirectoryData", app]]),
                    ("GetIniValue", "Params|WebPlayer", [["GetIniValueData", "1"]]),
                    ("GetDirectoryContent", "cards", [["GetDirectoryContentData", "\r\n".join([
                        '<?xml version="1.0" encoding="utf-16"?>', "<result>", "\t<fileList>",
                        '\t\t<item name="cards\\primer.txt"/>', "\t</fileList>", "</result>"])]]),
                    ("LoadData", "cards\\primer.txt", [["LoadedData", primer]])]:
                self.assertEqual(BROWSER.evaluate("window.tavrinHost.commands.serve(%s, %s)" % (
                    json.dumps(command), json.dumps(argument))), expected, command)
            # The movie runs: a click on its list button reaches the page.
            self.wait(lambda: BROWSER.evaluate(
                "!!document.querySelector('ruffle-player') && "
                "document.querySelector('ruffle-player').ruffle().metadata !== null"), "the movie")
            # The card asks for its folder as it starts; a press before that reply
            # would list "cards" relative to nothing.
            self.wait_still("the started card")
            self.wait(lambda: (BROWSER.evaluate(CLICK_LIST) and False) or any(
                c == "GetDirectoryContent" for c, _ in BROWSER.evaluate("window.seen")), "GetDirectoryContent")
            self.assertIn(["GetDirectoryContent", app + "cards"], BROWSER.evaluate("window.seen"))
            listed = self.wait_still("the listed folder")
            with open(os.path.join(harness.screenshot_dir(), "web-demo-firefox.png"), "wb") as f:
                f.write(listed)
        finally:
            BROWSER.call("script.removePreloadScript", {"script": script})

    def test_probe_keeps_its_saved_file_from_a_disk(self):
        settings = ("[Params]\r\nMovie=webprobe.swf\r\nCaption=%s\r\nWebPlayer=1\r\n" % web.PROBE_CAPTION).encode()
        with open(harness.movie_path("webprobe.swf"), "rb") as f:
            movie = f.read()
        folder, card = web.export_package("probe", "webprobe.swf", movie, "cards/probe.txt", web.PROBE_DATA,
                                          settings, "Проба", site=SITE)
        web.add_folders(folder, card, ["saves"])
        BROWSER.navigate(page_url(folder))
        first = " / ".join([web.PROBE_DATA, web.PROBE_CAPTION, "nothing saved yet"])
        self.wait(lambda: BROWSER.evaluate("document.title") == first, repr(first))
        BROWSER.reload()
        again = " / ".join([web.PROBE_DATA, web.PROBE_CAPTION, web.PROBE_SAVED])
        self.wait(lambda: BROWSER.evaluate("document.title") == again, repr(again))


if __name__ == "__main__":
    unittest.main()
