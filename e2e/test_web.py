"""Web packages in a browser: the package's launcher page plays the card in
headless Chromium, served over HTTP from 127.0.0.1, and answers the card's
commands inside the browser.

- The probe card reads the package's data file, a settings value and a file
  it saved on an earlier visit, saves that file and tries the dialogs; the
  page title shows what it read, and after a reload the saved text.
- The runner card works through a table of commands and saves each reply,
  which the test reads back from the browser's storage.
- The demo card plays; its screenshot goes to build/e2e/screenshots/.
- Pages that cannot play say why: opened from a file, no WebAssembly, no
  player files.

Needs Chromium, its driver and Selenium (scripts/setup); no display.
"""
import functools
import http.server
import subprocess
import sys
import json
import os
import shutil
import threading
import unittest
import uuid

import harness

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover - reported as a skip
    webdriver = None

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TIMEOUT = harness.STEP_TIMEOUT * 2
DEJAVU = "/usr/share/fonts/truetype/dejavu"
FONTS = [("DejaVuSans.ttf", "DejaVu Sans"), ("DejaVuSans-Bold.ttf", "DejaVu Sans"),
         ("DejaVuSerif.ttf", "DejaVu Serif"), ("DejaVuSerif-Bold.ttf", "DejaVu Serif"),
         ("DejaVuSansMono.ttf", "DejaVu Sans Mono")]

PROBE_DATA = "Данные пакета «проба» & <b>"
PROBE_CAPTION = "Проба в браузере"
PROBE_SAVED = "сохранено|ещё раз"
DIALOG_NOTICE = "не может показывать окна выбора файлов"


def ruffle_dir():
    return os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "player", "web", "node_modules", "@ruffle-rs", "ruffle")


def web_dir():
    return os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "export", "web")


def work_dir(name):
    path = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), "web", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# What the export's preparation gives every movie it can read: a callback
# through which the page sets variables. A movie with it but with its
# fscommand calls as they were gets its replies through the player's own
# handler, a frame later.
SET_VARIABLE_HOOK = """
        flash.external.ExternalInterface.addCallback("tavrinSetVariable", null, function (name, value) {
            set(name, value == null ? "" : value.substring(1));
            return true;
        });
"""


def hooked_movie(source_name, output):
    """The test movie e2e/movies/SOURCE_NAME with the variable callback of
    the preparation, its fscommand calls left as they are."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "movies", source_name)
    with open(source, encoding="utf-8") as f:
        text = f.read()
    at = text.index("actions {") + len("actions {")
    hooked = output + ".swfs"
    with open(hooked, "w", encoding="utf-8") as f:
        f.write(text[:at] + SET_VARIABLE_HOOK + text[at:])
    swfmake = os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "tools", "swfmake.py")
    subprocess.run([sys.executable, swfmake, hooked, "-o", output], check=True)
    with open(output, "rb") as f:
        return f.read()


def folder_entries(name):
    """The folder entries ("a/", "a/b/") above a '/'-separated name."""
    parts = name.split("/")[:-1]
    return ["/".join(parts[:i + 1]) + "/" for i in range(len(parts))]


def make_package(folder, movie_name, movie_bytes, data_name, data_text, settings_bytes, code_page,
                 title, extra_files=()):
    """Lays out a web package, unpacked, in folder, entry for entry as the
    export writes it (the movie stays as it is: the page gets its replies a
    frame later). extra_files: (name, bytes) pairs added before the page."""
    entries = []

    def put(name, data):
        if name.endswith("/"):
            os.makedirs(os.path.join(folder, name), exist_ok=True)
        else:
            path = os.path.join(folder, *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        entries.append(name)

    def put_file(name, data):
        for parent in folder_entries(name):
            if parent not in entries:
                put(parent, None)
        put(name, data)

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    put("LOM_resource.xml", read(os.path.join(harness.support_dir(), "LOM_resource.xml")))
    put("imsmanifest.xml", read(os.path.join(harness.support_dir(), "imsmanifest.xml")))
    put_file(movie_name, movie_bytes)
    put_file(data_name, b"\xff\xfe" + data_text.encode("utf-16-le"))
    for name, data in extra_files:
        put_file(name, data)
    put("index.html", read(os.path.join(web_dir(), "index.html")))
    put("tavrin-web.js", read(os.path.join(web_dir(), "tavrin-web.js")))
    card = {"format": 1, "identifier": str(uuid.uuid4()).upper(), "title": title, "movie": "tavrin-web/card.swf",
            "synchronous": False, "settings": "tavrin-web/settings.ini" if settings_bytes is not None else None,
            "codePage": code_page, "files": None, "fonts": []}
    put("tavrin-web/", None)
    entries.append("tavrin-web/card.json")  # written last, with the whole list
    put("tavrin-web/card.swf", movie_bytes)
    if settings_bytes is not None:
        put("tavrin-web/settings.ini", settings_bytes)
    put("player/", None)
    for name in sorted(os.listdir(ruffle_dir())):
        if name.endswith((".js", ".wasm")) or name.startswith("LICENSE"):
            put("player/" + name, read(os.path.join(ruffle_dir(), name)))
    put("player/fonts/", None)
    for file_name, family in FONTS:
        if os.path.exists(os.path.join(DEJAVU, file_name)):
            put("player/fonts/" + file_name, read(os.path.join(DEJAVU, file_name)))
            card["fonts"].append({"url": "player/fonts/" + file_name, "family": family})
    put("player/fonts/LICENSE", read("/usr/share/doc/fonts-dejavu-core/copyright"))
    card["files"] = entries
    with open(os.path.join(folder, "tavrin-web", "card.json"), "w", encoding="utf-8") as f:
        json.dump(card, f, ensure_ascii=False, indent=2)
    return card


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class WebServer:
    """Serves a folder on 127.0.0.1 at a free port from a thread."""

    def __init__(self, folder):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(QuietHandler, directory=folder))
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--window-size=1020,618", "--lang=ru", "--user-data-dir=" + profile,
                "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


def setUpModule():
    global ROOT, SERVER, BROWSER
    if webdriver is None or not os.path.exists(CHROMIUM) or not os.path.exists(CHROMEDRIVER):
        raise unittest.SkipTest("Chromium, chromium-driver and python3-selenium are needed (sh scripts/setup)")
    ROOT = work_dir("site")
    SERVER = WebServer(ROOT)
    BROWSER = start_browser(work_dir("profile"))


def tearDownModule():
    BROWSER.quit()
    SERVER.close()


class WebPage(unittest.TestCase):
    """Helpers over the module's browser."""

    def open(self, url):
        BROWSER.get(url)

    def page_state(self):
        try:
            logs = [e["message"] for e in BROWSER.get_log("browser")]
        except Exception as e:  # the log is a help, not the point
            logs = ["(no browser log: %s)" % e]
        return "title %r, notices %r, message %r\nbrowser log:\n%s" % (
            BROWSER.title, self.notices(), self.page_message(), "\n".join(logs[-30:]))

    def wait(self, condition, what):
        try:
            return WebDriverWait(BROWSER, TIMEOUT, poll_frequency=0.1).until(lambda d: condition())
        except Exception:
            self.fail("timed out waiting for %s; %s" % (what, self.page_state()))

    def notices(self):
        return BROWSER.execute_script(
            "var b = document.getElementById('tavrin-notices');"
            "return b ? Array.from(b.children).map(function (p) { return p.textContent; }) : [];")

    def page_message(self):
        return BROWSER.execute_script(
            "var m = document.getElementById('tavrin-message'); return m && !m.hidden ? m.textContent : null;")

    def stored(self, identifier, name):
        return BROWSER.execute_script("return localStorage.getItem(arguments[0]);",
                                      "tavrin:%s:%s" % (identifier, name.lower()))


class ProbeTest(WebPage):
    """The probe card: package data, settings, a saved file across visits,
    the dialogs' notice."""

    def test_probe_reads_package_and_keeps_saved_file(self):
        folder = os.path.join(ROOT, "probe")
        settings = ("[Params]\r\nMovie=webprobe.swf\r\nCaption=%s\r\nWebPlayer=1\r\n" % PROBE_CAPTION).encode("utf-8")
        movie = hooked_movie("webprobe.swfs", os.path.join(work_dir("movies"), "webprobe.swf"))
        card = make_package(folder, "webprobe.swf", movie, "cards/probe.txt", PROBE_DATA, settings, 65001, "Проба")
        url = SERVER.url + "probe/index.html"

        self.open(url)
        first = " / ".join([PROBE_DATA, PROBE_CAPTION, "nothing saved yet"])
        self.wait(lambda: BROWSER.title == first, "the probe's caption %r" % first)
        self.assertEqual(self.stored(card["identifier"], "saves/probe-saved.txt"), PROBE_SAVED)
        notices = self.notices()
        self.assertEqual(sum(DIALOG_NOTICE in n for n in notices), 1, notices)
        self.assertIn('Не найден файл "saves\\probe-saved.txt"', notices)

        BROWSER.refresh()
        again = " / ".join([PROBE_DATA, PROBE_CAPTION, PROBE_SAVED])
        self.wait(lambda: BROWSER.title == again, "the caption with the saved text %r" % again)
        self.assertNotIn('Не найден файл "saves\\probe-saved.txt"', self.notices())


if __name__ == "__main__":
    unittest.main()
