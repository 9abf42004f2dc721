"""Web packages in a browser: cards exported by tavrin-console with
WebPlayer=1, unpacked and served over HTTP from 127.0.0.1, or opened from the
folder they were unpacked to (file://); the package's launch page plays the
card in headless Chromium and answers the card's commands inside the browser.

- The probe card (prepared by the export: replies on the next line) reads the package's data file, a settings value and a file
  it saved on an earlier visit, saves that file and tries the dialogs; the
  page title shows what it read, and after a reload the saved text. The
  same from the server and from a disk, with one table of answers.
- The runner card, played as a movie whose calls could not be prepared
  (replies through the player's own handler), works through a table of
  commands and saves each reply, which the test reads back from the
  browser's storage; from the server and from a disk alike (sizes, Quit
  and the notes included).
- Cases of the table of command cases (host/cases/commands.json) are
  served through the page's host (window.tavrinHost) of a package with a
  quiet movie, with the page's real storage and reads; what the commands do
  to the page is recorded as tavrin-console's events.
- The demo card plays, from the server and from a disk; its screenshots go
  to build/e2e/screenshots/.
- Pages that cannot play say why: no JavaScript, no WebAssembly, no player,
  no movie, from a disk without the card's packed files.

Needs Chromium, its driver and Selenium (scripts/setup); no display.
"""
import base64
import functools
import re
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading
import unittest
import zipfile
import zlib
from urllib.parse import quote

import harness

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:  # pragma: no cover - reported as a skip
    webdriver = None

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TIMEOUT = harness.STEP_TIMEOUT * 2
PROBE_DATA = "Данные пакета «проба» & <b>"
PROBE_CAPTION = "Проба в браузере"
PROBE_SAVED = "сохранено|ещё раз"
DIALOG_NOTICE = "не может показывать окна выбора файлов"


# The folder under the e2e work folder that this module's files go in; a
# module that builds on this one and may run beside it names its own.
WORK_FOLDER = "web"


def work_dir(name):
    path = os.path.join(harness.env_path("TAVRIN_E2E_WORK"), WORK_FOLDER, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# What the export's preparation gives every movie it can read: a callback
# through which the page sets variables. A movie with it but with its
# fscommand calls as they were gets its replies through the player's own
# handler, a frame later.
# A press on the demo card's list button, at its place in the movie
# (680 x 412, letterboxed). The player takes the pointer on its canvas;
# a driver's clicks reach it as moves only, so the page is sent the
# pointer's press and release itself.
CLICK_DEMO_LIST = """
    var p = document.querySelector('ruffle-player');
    var canvas = p.shadowRoot.querySelector('canvas');
    var r = p.getBoundingClientRect();
    var scale = Math.min(r.width / 680, r.height / 412);
    var at = {clientX: r.left + (r.width - 680 * scale) / 2 + (344 + 79) * scale,
              clientY: r.top + (r.height - 412 * scale) / 2 + (226 + 13) * scale,
              pointerId: 1, isPrimary: true, pointerType: 'mouse', bubbles: true, button: 0};
    canvas.dispatchEvent(new PointerEvent('pointermove', Object.assign({buttons: 0}, at)));
    canvas.dispatchEvent(new PointerEvent('pointerdown', Object.assign({buttons: 1}, at)));
    requestAnimationFrame(function () {
        canvas.dispatchEvent(new PointerEvent('pointerup', Object.assign({buttons: 0}, at)));
    });
"""

SET_VARIABLE_HOOK = """
        flash.external.ExternalInterface.addCallback("tavrinSetVariable", null, function (name, value) {
            set(name, value == null ? "" : value.substring(1));
            return true;
        });
"""


def hooked_movie(source, output):
    """The movie of the description SOURCE (a name in e2e/movies/ or a path)
    with the variable callback of the preparation, its fscommand calls left
    as they are."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "movies", source)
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


def quiet_movie(output):
    """A movie that calls no command: it only stands still."""
    source = output + ".swfs"
    with open(source, "w", encoding="utf-8") as f:
        f.write("movie version=8 width=680 height=412 rate=24 background=#ffffff;\n"
                "frame {\n    actions {\n        stop();\n    }\n}\n")
    swfmake = os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "tools", "swfmake.py")
    subprocess.run([sys.executable, swfmake, source, "-o", output], check=True)
    with open(output, "rb") as f:
        return f.read()


def export_package(name, movie_name, movie_bytes, data_name, data_text, settings_bytes, title, site=None):
    """Exports the card with tavrin-console (settings with WebPlayer=1) and
    unpacks the package into the folder NAME of SITE (the served site by
    default); gives that folder and the package's card.json."""
    work = work_dir("export-" + name)
    shutil.copy2(harness.env_path("TAVRIN_CONSOLE"), work)
    for support in ("LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"):
        shutil.copy2(os.path.join(harness.support_dir(), support), work)
    os.makedirs(os.path.dirname(os.path.join(work, movie_name)), exist_ok=True)
    # The package goes beside the data file, into its folder.
    os.makedirs(os.path.dirname(os.path.join(work, data_name)), exist_ok=True)
    with open(os.path.join(work, movie_name), "wb") as f:
        f.write(movie_bytes)
    with open(os.path.join(work, "tavrin-console.ini"), "wb") as f:
        f.write(settings_bytes)
    lines = [{"answer": {"attributes": {"title": title, "description": "", "author": "", "bindings": []}}},
             {"fscommand": "SaveDLR", "args": data_name.replace("/", "\\") + "|" + data_text}]
    run = subprocess.run([os.path.join(work, "tavrin-console")], cwd=work, capture_output=True, timeout=120,
                         input="".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines).encode("utf-8"))
    events = [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]
    problems = [e for e in events if e["event"] in ("Message", "Error")]
    if run.returncode != 0 or problems:
        raise AssertionError("the export failed (status %d): %r %s" % (run.returncode, problems, run.stderr))
    folder = os.path.join(site or ROOT, name)
    shutil.rmtree(folder, ignore_errors=True)
    with zipfile.ZipFile(os.path.join(work, os.path.splitext(data_name)[0] + ".zip")) as package:
        package.extractall(folder)
    with open(os.path.join(folder, "tavrin-web", "card.json"), encoding="utf-8") as f:
        return folder, json.load(f)


def add_files(folder, card, files):
    """Puts (name, bytes) files into an unpacked package as if it held them."""
    for name, data in files:
        parts = name.split("/")
        for i in range(1, len(parts)):
            entry = "/".join(parts[:i]) + "/"
            if entry not in card["files"]:
                card["files"].append(entry)
        card["files"].append(name)
        os.makedirs(os.path.join(folder, *parts[:-1]), exist_ok=True)
        with open(os.path.join(folder, *parts), "wb") as f:
            f.write(data)
    repack(folder, files)
    write_card(folder, card)


def add_folders(folder, card, names):
    """Puts empty folders into an unpacked package as if it held them."""
    for name in names:
        parts = name.split("/")
        for i in range(1, len(parts) + 1):
            entry = "/".join(parts[:i]) + "/"
            if entry not in card["files"]:
                card["files"].append(entry)
        os.makedirs(os.path.join(folder, *parts), exist_ok=True)
    write_card(folder, card)


def write_card(folder, card):
    text = json.dumps(card, ensure_ascii=False, indent=2)
    with open(os.path.join(folder, "tavrin-web", "card.json"), "w", encoding="utf-8") as f:
        f.write(text)
    repack(folder, [("tavrin-web/card.json", text.encode("utf-8"))])


PACKED_LINE = re.compile(r'^tavrinPacked\(("(?:[^"\\]|\\.)*"), (\d+), "([A-Za-z0-9+/=]*)"\);$')


def unpack(script):
    """The files of a packed script: name -> bytes."""
    files = {}
    for line in script.splitlines():
        match = PACKED_LINE.match(line)
        if match:
            files[json.loads(match.group(1))] = zlib.decompress(base64.b64decode(match.group(3)), -15)
    return files


def repack(folder, files, drop=()):
    """Puts (name, bytes) files into the package's packed copy of the card's
    files (tavrin-web/files.js), which a page from a disk reads, as the
    export would have; takes the names DROP out of it."""
    path = os.path.join(folder, "tavrin-web", "files.js")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    packed = {json.loads(m.group(1)): line for line in lines for m in [PACKED_LINE.match(line)] if m}
    for name in drop:
        del packed[name]
    for name, data in files:
        deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed[name] = "tavrinPacked(%s, %d, \"%s\");" % (
            json.dumps(name, ensure_ascii=False), len(data),
            base64.b64encode(deflate.compress(data) + deflate.flush()).decode("ascii"))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join([line for line in lines if line.startswith("//")] + list(packed.values())) + "\n")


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
                "--lang=ru", "--user-data-dir=" + profile,
                "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    # The page's own size, whatever the window around it: the demo's 680 x 412 at 1.5.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1020, "height": 618, "deviceScaleFactor": 1, "mobile": False})
    return browser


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
            page = "title %r, notices %r, message %r" % (BROWSER.title, self.notices(), self.page_message())
        except Exception as e:  # a help for the failure's message, not the point
            logs, page = [], "(page not readable: %s)" % e
        return "%s\nbrowser log:\n%s" % (page, "\n".join(logs[-30:]))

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
        """The text of a file the card saved; None when there is none."""
        value = BROWSER.execute_script("return localStorage.getItem(arguments[0]);",
                                       "tavrin-saved:%s:%s" % (quote(identifier, safe="!*'()"), name.lower()))
        return None if value is None else value[value.index("\n") + 1:]


# How a package is opened: from the loopback server, or from the folder it
# was unpacked to.
WAYS = ("server", "disk")


def page_url(way, name):
    """The address of the launch page of the unpacked package NAME."""
    if way == "server":
        return SERVER.url + name + "/index.html"
    return "file://" + quote(os.path.join(ROOT, name, "index.html"))


# What the probe's commands answer, from the server and from a disk alike,
# once the probe has run (served through the page's host); {app} is the
# page's folder.
PROBE_ANSWERS = [
    ("LoadData", "CARDS\\Probe.TXT", [["LoadedData", PROBE_DATA]]),
    ("GetIniValue", "params|caption|no caption", [["GetIniValueData", PROBE_CAPTION]]),
    ("GetIniValue", "params|nothing|no value", [["GetIniValueData", "no value"]]),
    ("GetDirectoryContent", "cards", [["GetDirectoryContentData", "\r\n".join([
        '<?xml version="1.0" encoding="utf-16"?>', "<result>", "\t<fileList>",
        '\t\t<item name="cards\\probe.txt"/>', "\t</fileList>", "</result>"])]]),
    ("GetDirectoryContent", "saves", [["GetDirectoryContentData", "\r\n".join([
        '<?xml version="1.0" encoding="utf-16"?>', "<result>", "\t<fileList>",
        '\t\t<item name="saves\\probe-replies.txt"/>', '\t\t<item name="saves\\probe-saved.txt"/>',
        "\t</fileList>", "</result>"])]]),
    ("LoadData", "saves\\probe-saved.txt", [["LoadedData", PROBE_SAVED]]),
    ("LoadData", "{app}cards/probe.txt", [["LoadedData", PROBE_DATA]]),
    ("GetAppDirectory", "", [["GetAppDirectoryData", "{app}"]]),
    ("LoadData", "cards\\none.txt", []),
]


class ProbeTest(WebPage):
    """The probe card: package data, settings, a saved file across visits,
    the dialogs' notice; from the server and from a disk."""

    def test_probe_reads_package_and_keeps_saved_file(self):
        settings = ("[Params]\r\nMovie=webprobe.swf\r\nCaption=%s\r\nWebPlayer=1\r\n" % PROBE_CAPTION).encode("utf-8")
        with open(harness.movie_path("webprobe.swf"), "rb") as f:
            movie = f.read()
        for way in WAYS:
            with self.subTest(way):
                self.run_probe(way, movie, settings)

    def run_probe(self, way, movie, settings):
        name = "probe-" + way
        folder, card = export_package(name, "webprobe.swf", movie, "cards/probe.txt", PROBE_DATA, settings, "Проба")
        self.assertTrue(card["synchronous"])
        # The folder the card saves into, as beside the desktop program.
        add_folders(folder, card, ["saves"])
        url = page_url(way, name)

        self.open(url)
        first = " / ".join([PROBE_DATA, PROBE_CAPTION, "nothing saved yet"])
        self.wait(lambda: BROWSER.title == first, "the probe's caption %r" % first)
        self.assertEqual(self.stored(card["identifier"], "saves/probe-saved.txt"), PROBE_SAVED)
        self.assertEqual(self.stored(card["identifier"], "saves/probe-replies.txt"), "next line")
        notices = self.notices()
        self.assertEqual(sum(DIALOG_NOTICE in n for n in notices), 1, notices)
        self.assertIn('Не найден файл "saves\\probe-saved.txt"', notices)

        BROWSER.refresh()
        again = " / ".join([PROBE_DATA, PROBE_CAPTION, PROBE_SAVED])
        self.wait(lambda: BROWSER.title == again, "the caption with the saved text %r" % again)
        self.assertNotIn('Не найден файл "saves\\probe-saved.txt"', self.notices())

        app = url[:url.rindex("/") + 1]
        for command, argument, expected in PROBE_ANSWERS:
            answered = BROWSER.execute_script("return window.tavrinHost.commands.serve(arguments[0], arguments[1]);",
                                              command, argument.replace("{app}", app))
            self.assertEqual(answered, [[n, v.replace("{app}", app)] for n, v in expected], (way, command, argument))


class CommandsTest(WebPage):
    """The runner card (unprepared, so every reply takes the player's own
    fscommand handler) works through the commands; its replies come back
    through SaveData into the browser's storage. From the server and from a
    disk, with one table of steps."""

    def test_commands_in_the_browser(self):
        for way in WAYS:
            with self.subTest(way):
                self.run_commands(way)

    def run_commands(self, way):
        name = "runner-" + way
        url = page_url(way, name)
        root = url[:url.rindex("/") + 1]
        listing = "\r\n".join([
            '<?xml version="1.0" encoding="utf-16"?>', "<result>", "\t<fileList>",
            '\t\t<item name="cards\\bom8.txt"/>',
            '\t\t<item name="cards\\cp1251.txt"/>',
            '\t\t<item name="cards\\Lesson.txt"/>',
            '\t\t<item name="cards\\new.txt"/>',
            '\t\t<item name="cards\\sub" isFolder="true"/>',
            '\t\t<item name="cards\\utf16be.txt"/>',
            '\t\t<item name="cards\\Я &amp; &lt;Ты&gt;.txt"/>',
            "\t</fileList>", "</result>"])
        # command, argument, reply variable, frames to wait, what comes back
        # (text of the reply, or None for no reply within the frames).
        steps = [
            ("GetAppDirectory", "", "GetAppDirectoryData", 240, root),
            ("loaddata", "cards/cp1251.txt", "LoadedData", 240, "Пример"),
            ("LoadData", "CARDS\\UTF16BE.TXT", "LoadedData", 240, "При"),
            ("LoadData", root + "cards\\bom8.txt", "LoadedData", 240, "ёж\r\nи |"),
            ("GetIniValue", "урок|ТЕМА", "GetIniValueData", 240, "  Дроби  "),
            ("GetIniValue", "Урок|Класс|5  ", "GetIniValueData", 240, "5"),
            ("GetIniValue", "Урок", "GetIniValueData", 20, None),
            ("SaveData", "cards\\new.txt|a|b", "", 0, ""),
            ("CopyFile", "cards\\cp1251.txt|copy\\c.txt", "", 0, ""),
            ("GetDirectoryContent", "cards", "GetDirectoryContentData", 240, listing),
            ("GetDirectoryContent", "copy", "GetDirectoryContentData", 240, listing.replace(
                listing[listing.index("\t<fileList>"):listing.index("</result>")],
                '\t<fileList>\r\n\t\t<item name="copy\\c.txt"/>\r\n\t</fileList>\r\n')),
            ("LoadData", "copy\\C.TXT", "LoadedData", 240, "Пример"),
            ("DeleteFile", "copy\\c.txt", "", 0, ""),
            ("LoadData", "copy\\c.txt", "LoadedData", 20, None),
            ("GetDirectoryContent", "nowhere", "GetDirectoryContentData", 20, None),
            ("Frobnicate", "x", "", 0, ""),
            ("LoadData", "cards\\NEW.txt", "LoadedData", 240, "a|b"),
            ("SetWidth", "800", "", 0, ""),
            ("SetHeight", "$12C", "", 0, ""),
            ("SetHeight", "высота", "", 0, ""),
            ("@await", "sized", "", 0, ""),
            ("Maximize", "", "", 0, ""),
            ("@await", "maximized", "", 0, ""),
            ("quit", "", "", 0, None),
        ]
        script = "\n".join("\t".join([c, a, v, str(n)]) for c, a, v, n, _ in steps)
        settings = ('[Params]\r\nMovie=runner.swf\r\nCodePage=1251\r\nWebPlayer=1\r\n'
                    '[Урок]\r\nТема = "  Дроби  "\r\n[урок]\r\nТема=второй\r\n').encode("cp1251")
        extra = [("script.txt", harness.BOM_UTF8 + script.encode("utf-8")),
                 ("cards/cp1251.txt", "Пример".encode("cp1251")),
                 ("cards/utf16be.txt", b"\xfe\xff" + "При".encode("utf-16-be")),
                 ("cards/bom8.txt", harness.BOM_UTF8 + "ёж\r\nи |".encode("utf-8")),
                 ("cards/Я & <Ты>.txt", b"x"),
                 ("cards/sub/deep.txt", b"y"),
                 ("gate/.keep", b"")]
        with open(harness.movie_path("runner.swf"), "rb") as f:
            movie = f.read()
        folder, card = export_package(name, "runner.swf", movie, "cards/Lesson.txt", "урок", settings, "Runner")
        self.assertEqual(card["codePage"], 1251)
        add_files(folder, card, extra)
        # The folder of the runner's replies, as beside the desktop program.
        add_folders(folder, card, ["out"])
        # The card as a movie whose calls could not be prepared: the page
        # answers it through the player's own handler.
        hooked = hooked_movie("runner.swfs", os.path.join(work_dir("runner-movie"), "runner.swf"))
        with open(os.path.join(folder, *card["movie"].split("/")), "wb") as f:
            f.write(hooked)
        repack(folder, [(card["movie"], hooked)])
        card["synchronous"] = False
        write_card(folder, card)

        self.open(url)

        def player_size(after_step):
            """The player's size once the runner has done AFTER_STEP."""
            self.wait(lambda: self.stored(card["identifier"], "out/%d.sent" % after_step) == "",
                      "step %d, %s" % (after_step, steps[after_step - 1][0]))
            return BROWSER.execute_script("var p = document.querySelector('ruffle-player');"
                                          "return [p.style.width, p.style.height, p.getBoundingClientRect().width];")

        def open_gate(name):
            """Saves gate/NAME in the card's files: the runner waits for it.
            Written as the earlier versions of the page kept saved files, which
            the page still reads."""
            BROWSER.execute_script("localStorage.setItem(arguments[0], '');"
                                   "var names = JSON.parse(localStorage.getItem(arguments[1]) || '{}');"
                                   "names[arguments[2]] = arguments[2];"
                                   "localStorage.setItem(arguments[1], JSON.stringify(names));",
                                   "tavrin:%s:gate/%s" % (card["identifier"], name),
                                   "tavrin-names:" + card["identifier"], "gate/" + name)

        step = {(c, a): n for n, (c, a, _, _, _) in enumerate(steps, 1)}
        self.assertEqual(player_size(step["SetHeight", "высота"]), ["800px", "300px", 800])
        open_gate("sized")
        self.assertEqual(player_size(step["Maximize", ""]), ["100%", "100%", 1020])
        open_gate("maximized")
        self.wait(lambda: self.page_message() == "Работа карты завершена.", "the card's Quit")
        for number, (command, argument, _, _, expected) in enumerate(steps, 1):
            with self.subTest(step=number, command=command, argument=argument):
                got = {kind: self.stored(card["identifier"], "out/%d.%s" % (number, kind))
                       for kind in ("txt", "timeout", "sent")}
                if command == "quit":
                    self.assertEqual(got, {"txt": None, "timeout": None, "sent": None})
                elif expected is None:
                    self.assertEqual(got["timeout"], "", got)
                elif command in ("GetAppDirectory", "LoadData", "loaddata", "GetIniValue", "GetDirectoryContent"):
                    self.assertEqual(got["txt"], expected)
                else:
                    self.assertEqual(got["sent"], "", got)
        notices = self.notices()
        for text in ('Неверный формат аргумента при вызове FSCommand("GetIniValue", "Урок")',
                     'Не найден файл "copy\\c.txt"',
                     "System Error.  Code: 3.\r\nThe system cannot find the path specified"):
            self.assertIn(text, notices)
        self.assertEqual(BROWSER.find_elements(By.TAG_NAME, "ruffle-player"), [])



TABLE_CASES = ["save-load-and-list", "a-created-folder-is-listed", "deleting-folders", "settings-values",
               "window-sizes", "an-error-in-a-command-is-shown-and-the-next-is-served"]

# What the commands do to the page, recorded as tavrin-console's events,
# the page's own handling kept.
RECORD_EVENTS = """
    var ui = window.tavrinHost.ui, events = window.tableEvents = [];
    var as = {
        notice: function (t) { events.push({event: 'Message', text: t}); },
        error: function (t) { events.push({event: 'Error', text: t}); },
        setTitle: function (t) { events.push({event: 'Caption', text: t}, {event: 'Title', text: t}); },
        setSize: function (w, h) {
            if (w !== undefined) events.push({event: 'Width', value: w});
            if (h !== undefined) events.push({event: 'Height', value: h});
        },
        maximize: function () { events.push({event: 'Maximize'}); },
        quit: function () { events.push({event: 'Quit'}); }
    };
    Object.keys(as).forEach(function (kind) {
        var page = ui[kind];
        ui[kind] = function () { as[kind].apply(null, arguments); return page.apply(null, arguments); };
    });
"""

SERVE_LINE = """
    var events = window.tableEvents;
    events.length = 0;
    window.tavrinHost.commands.serve(arguments[0], arguments[1]).forEach(function (pair) {
        events.push({event: 'SetVariable', name: pair[0], value: pair[1]});
    });
    var p = document.querySelector('ruffle-player');
    return [events, p ? [p.style.width, p.style.height] : null];
"""


class TableTest(WebPage):
    """Cases of the table of command cases through the page's host, its
    storage and its reads."""

    def test_cases_of_the_table(self):
        with open(os.path.join(harness.env_path("TAVRIN_SOURCE_DIR"), "host", "cases", "commands.json"),
                  encoding="utf-8") as f:
            table = json.load(f)
        cases = {c["name"]: c for c in table["cases"]}
        movie = quiet_movie(os.path.join(work_dir("quiet-movie"), "quiet.swf"))
        template, _ = export_package("table", "quiet.swf", movie, "cards/table.txt", "x",
                                     b"[Params]\nMovie=quiet.swf\nWebPlayer=1\n", "Table")
        for name in TABLE_CASES:
            with self.subTest(name):
                self.run_case(template, cases[name])

    def run_case(self, template, case):
        name = "table-" + case["name"]
        folder = os.path.join(ROOT, name)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(template, folder)
        with open(os.path.join(folder, "tavrin-web", "card.json"), encoding="utf-8") as f:
            card = json.load(f)
        app = SERVER.url + name + "/"

        def expand(value):
            if isinstance(value, str):
                return re.sub(r"\{x(\d+)\}", lambda m: "x" * int(m.group(1)), value).replace("{app}", app)
            if isinstance(value, list):
                return [expand(v) for v in value]
            if isinstance(value, dict):
                return {k: expand(v) for k, v in value.items()}
            return value

        settings = case.get("settings", "[Params]\nMovie=card.swf\nMaximize=0\n")
        with open(os.path.join(folder, "tavrin-web", "settings.ini"), "wb") as f:
            f.write(bytes.fromhex(case["settingsHex"]) if "settingsHex" in case else expand(settings).encode("utf-8"))
        card["identifier"] = name
        write_card(folder, card)
        add_folders(folder, card, case.get("folders", []))
        add_files(folder, card, [(file["name"], bytes.fromhex(file["hex"]) if "hex" in file
                                  else expand(file["text"]).encode("utf-8")) for file in case.get("files", [])])

        self.open(app + "index.html")
        self.wait(lambda: BROWSER.execute_script(
            "return !!window.tavrinHost && !!document.querySelector('ruffle-player');"), "the page's host")
        BROWSER.execute_script(RECORD_EVENTS)
        for number, step in enumerate(case["steps"], 1):
            line = expand(step["line"])
            expected = step.get("browser", step["events"])
            if "answer" in line:
                continue  # the browser's dialogs answer as cancelled
            events, size = BROWSER.execute_script(SERVE_LINE, line["fscommand"], line.get("args", ""))
            if expected is None:
                continue
            self.assertEqual(events, expand(expected), "%s step %d: %r" % (case["name"], number, line))
            # The page's own handling: the movie's size in CSS pixels, none below 0.
            for event in events:
                if event["event"] in ("Width", "Height"):
                    self.assertEqual(size[event["event"] == "Height"], "%dpx" % max(0, event["value"]), event)
        if case["name"] == "save-load-and-list":
            # The saved file is in the page's storage and comes back after a reload.
            self.assertEqual(self.stored(name, "notes/a.txt"), "first|line")
            BROWSER.refresh()
            self.wait(lambda: BROWSER.execute_script("return !!window.tavrinHost;"), "the page's host again")
            self.assertEqual(BROWSER.execute_script("return window.tavrinHost.commands.serve('LoadData', arguments[0]);",
                                                    "notes\\a.txt"), [["LoadedData", "first|line"]])


class CannotPlayTest(WebPage):
    """A page that cannot play says why, in place of the movie."""

    def test_messages(self):
        with open(harness.movie_path("webprobe.swf"), "rb") as f:
            movie = f.read()
        complete, card = export_package("complete", "webprobe.swf", movie, "cards/probe.txt", "x",
                                        b"[Params]\nMovie=webprobe.swf\nWebPlayer=1\n", "Проба")

        def package(name, remove):
            folder = os.path.join(ROOT, name)
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(complete, folder)
            for entry in remove:
                os.remove(os.path.join(folder, *entry.split("/")))
            return folder

        package("no-player", ["player/ruffle.js"])
        # Without the movie, and without its packed copy, which the page
        # would play in its place.
        repack(package("no-movie", [card["movie"]]), [], drop=[card["movie"]])
        package("no-packed-files", ["tavrin-web/files.js"])
        page = SERVER.url + "complete/index.html"
        # name, page address, what the page says (a part of it), how the
        # browser is made to lack something for the case and given it back.
        cases = [
            ("from a disk, without the card's packed files", page_url("disk", "no-packed-files"),
             "Не удалось загрузить описание карты", None),
            ("from a disk, no player", page_url("disk", "no-player"), "Не удалось загрузить проигрыватель", None),
            ("no JavaScript", page, "нужен JavaScript", (
                lambda: BROWSER.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True}),
                lambda _: BROWSER.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False}))),
            ("no WebAssembly", page, "нет WebAssembly", (
                lambda: BROWSER.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": "delete window.WebAssembly;"})["identifier"],
                lambda script: BROWSER.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                                       {"identifier": script}))),
            ("no WebAssembly, from a disk", page_url("disk", "complete"), "нет WebAssembly", (
                lambda: BROWSER.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                                {"source": "delete window.WebAssembly;"})["identifier"],
                lambda script: BROWSER.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                                       {"identifier": script}))),
            ("no player", SERVER.url + "no-player/index.html", "Не удалось загрузить проигрыватель", None),
            ("no movie", SERVER.url + "no-movie/index.html", "Не удалось загрузить анимацию карты", None),
        ]
        for name, url, says, lacking in cases:
            with self.subTest(name):
                undo = lacking[0]() if lacking else None
                try:
                    self.open(url)
                    self.wait(lambda: says in BROWSER.find_element(By.TAG_NAME, "body").text, repr(says))
                    self.assertEqual(BROWSER.find_elements(By.TAG_NAME, "ruffle-player"), [])
                finally:
                    if lacking:
                        lacking[1](undo)


class DemoTest(WebPage):
    """The demo card in the browser, from the server and from a disk: it
    starts, lists its cards folder, and leaves a screenshot."""

    def screenshot(self):
        return BROWSER.get_screenshot_as_png()

    def wait_still(self, unlike, what):
        """Waits until two screenshots in a row are the same and differ from
        `unlike`; gives the last."""
        shots = [self.screenshot()]

        def still():
            shots.append(self.screenshot())
            del shots[:-2]
            return shots[0] == shots[1] and shots[1] != unlike
        self.wait(still, what)
        return shots[1]

    def test_demo_card(self):
        demo = harness.env_path("TAVRIN_DEMO_DIR")
        with open(os.path.join(demo, "card.swf"), "rb") as f:
            movie = f.read()
        with open(os.path.join(demo, "tavrin.ini"), "rb") as f:
            settings = f.read()
        self.assertIn(b"WebPlayer=1", settings)
        with open(os.path.join(demo, "cards", "primer.txt"), encoding="utf-8-sig") as f:
            primer = f.read()
        export_package("demo", "card.swf", movie, "cards/primer.txt", primer, settings, "Демонстрационная карточка")
        for way in WAYS:
            with self.subTest(way):
                self.play_demo(way)

    def play_demo(self, way):
        url = page_url(way, "demo")
        self.open(url)
        self.wait(lambda: BROWSER.find_elements(By.TAG_NAME, "ruffle-player"), "the player")
        # What the card asks for, seen beside the page's own handling.
        BROWSER.execute_script("""
            window.seen = [];
            document.querySelector('ruffle-player').ruffle().addFSCommandHandler(function (c, a) { seen.push([c, a]); });
            var served = window.tavrinFSCommand;
            window.tavrinFSCommand = function (c, a) { seen.push([c, a]); return served(c, a); };""")
        self.assertEqual(BROWSER.title, "Tavrin — демонстрационная карточка")
        self.wait(lambda: BROWSER.execute_script(
            "var p = document.querySelector('ruffle-player'); return p.ruffle().metadata !== null;"), "the movie")
        started = self.wait_still(None, "the started card")

        # A click on the list button.
        BROWSER.execute_script(CLICK_DEMO_LIST)
        self.wait(lambda: any(c == "GetDirectoryContent" for c, _ in BROWSER.execute_script("return seen;")),
                  "GetDirectoryContent")
        self.assertIn(["GetDirectoryContent", url[:url.rindex("/") + 1] + "cards"],
                      BROWSER.execute_script("return seen;"))
        listed = self.wait_still(started, "the listed folder")
        with open(os.path.join(harness.screenshot_dir(), "web-demo.png" if way == "server" else "web-demo-disk.png"),
                  "wb") as f:
            f.write(listed)


if __name__ == "__main__":
    unittest.main()
