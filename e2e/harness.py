"""Runs the real desktop program on test movies and drives its windows.

Each run gets a folder of its own under TAVRIN_E2E_WORK: the program (a hard
link or copy of the built executable, so that it reads the settings file
beside it), its settings file "tavrin.ini", the movie, and whatever the test
puts there. The program runs with that folder as its current folder, in a
process group of its own, either without any display (Qt's offscreen
platform) or on an X server of the test's own (Xvfb), where xdotool finds its
windows, types and clicks.

Environment (set by CTest):
  TAVRIN_EXE          the built program
  TAVRIN_E2E_MOVIES   folder of the test movies
  TAVRIN_E2E_WORK     folder for the runs' folders and screenshots
  TAVRIN_SOURCE_DIR   the source tree (the export's support files)
  TAVRIN_DEMO_DIR     the demo folder laid out by the build
"""
import os
import re
import select
import shutil
import signal
import subprocess
import time
import unittest

# The program's start-up takes 2 to 15 s on a loaded machine; everything
# else waits on conditions with these limits.
START_TIMEOUT = float(os.environ.get("TAVRIN_E2E_START_TIMEOUT", "120"))
STEP_TIMEOUT = float(os.environ.get("TAVRIN_E2E_STEP_TIMEOUT", "60"))
POLL = 0.1

BOM_UTF8 = b"\xef\xbb\xbf"


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest("%s is not set (run the tests through ctest)" % name)
    return value


def movie_path(name):
    return os.path.join(env_path("TAVRIN_E2E_MOVIES"), name)


def support_dir():
    return os.path.join(env_path("TAVRIN_SOURCE_DIR"), "export", "support")


def screenshot_dir():
    path = os.path.join(env_path("TAVRIN_E2E_WORK"), "screenshots")
    os.makedirs(path, exist_ok=True)
    return path


def wait_until(condition, timeout, what):
    """Polls condition() until it gives a true value, which is returned.
    `what` names the condition for the failure message (text, or a function
    that gives the text)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s"
                                 % (timeout, what() if callable(what) else what))
        time.sleep(POLL)


def read_data_file(path):
    """The text of a file written by SaveData: UTF-8 after its preamble."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(BOM_UTF8):
        raise AssertionError("%s does not start with the UTF-8 preamble: %r" % (path, data[:8]))
    return data[len(BOM_UTF8):].decode("utf-8")


class XServer:
    """An Xvfb server on a free display, for one test class."""

    def __init__(self, width=1280, height=1024):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        # With a Russian group in the keymap, xdotool types Cyrillic letters
        # from the keymap; otherwise it rebinds a spare key for each letter,
        # and the toolkit may read a letter after the key was rebound again.
        try:
            self.run("setxkbmap", "-layout", "us,ru")
        except BaseException:
            self.stop()
            raise

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *args, timeout=STEP_TIMEOUT, check=True):
        done = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                        done.stderr.decode(errors="replace")))
        return done.stdout.decode("utf-8", errors="replace")

    # ---- windows ----
    def windows(self, name_regex):
        """Ids of the visible windows whose title matches the regular expression."""
        out = self.run("xdotool", "search", "--onlyvisible", "--name", name_regex, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, title, timeout=STEP_TIMEOUT, exclude=(), program=None):
        """Waits for a visible window titled exactly `title` (other than
        those in `exclude`) and returns its id."""
        def found():
            if program is not None:
                program.check_running()
            # xdotool matches without regard to case: compare exactly here.
            for wid in self.windows("^%s$" % re.escape(title)):
                if wid not in exclude and self.title(wid, check=False) == title:
                    return wid
            return None
        return wait_until(found, timeout, "a window titled %r" % title)

    def wait_window_gone(self, wid, timeout=STEP_TIMEOUT):
        def gone():
            out = self.run("xdotool", "search", "--onlyvisible", "--name", ".*", check=False)
            return wid not in [int(w) for w in out.split()]
        wait_until(gone, timeout, "window %d to close" % wid)

    def title(self, wid, check=True):
        """The window's title as the toolkit set it (_NET_WM_NAME, UTF-8)."""
        out = self.run("xprop", "-id", str(wid), "-notype", "_NET_WM_NAME", check=check)
        match = re.match(r'_NET_WM_NAME = "(.*)"\s*$', out, re.S)
        if not match:
            if not check:
                return None
            raise AssertionError("no _NET_WM_NAME on window %d: %r" % (wid, out))
        return re.sub(r'\\(.)', r'\1', match.group(1))

    def geometry(self, wid):
        """(x, y, width, height) of the window on the screen."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(wid))
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    # ---- input ----
    def focus(self, wid):
        self.run("xdotool", "windowfocus", "--sync", str(wid))

    def key(self, wid, *keys):
        """Focuses the window and presses the keys (xdotool key names)."""
        self.focus(wid)
        self.run("xdotool", "key", "--delay", "60", *keys)

    def type(self, wid, text):
        """Types text into the focused window. Only characters of the US and
        Russian keyboards are typed reliably (others need a rebound key)."""
        self.focus(wid)
        self.run("xdotool", "type", "--delay", "40", text)

    def click(self, wid, x, y):
        """A left click at (x, y) of the window."""
        self.run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1")

    def screenshot(self, name, wid=None):
        """A picture of the screen, or of the part a window covers (dialogs
        above it included), into the screenshots folder."""
        path = os.path.join(screenshot_dir(), name)
        crop = []
        if wid is not None:
            left, top, width, height = self.geometry(wid)
            crop = ["-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage"]
        self.run("import", "-window", "root", *crop, path)
        return path

    def pixel(self, wid, x, y):
        """The colour (r, g, b) shown at (x, y) of the window."""
        left, top, _, _ = self.geometry(wid)
        out = self.run("import", "-window", "root", "-crop", "1x1+%d+%d" % (left + x, top + y),
                       "-depth", "8", "txt:-")
        match = re.search(r"#([0-9A-Fa-f]{6})", out)
        if not match:
            raise AssertionError("no colour in %r" % out)
        return tuple(bytes.fromhex(match.group(1)))

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class Program:
    """One run of the desktop program in a folder of its own."""

    def __init__(self, folder, xserver=None):
        self.folder = folder
        self.xserver = xserver
        self.process = None
        self.log_path = os.path.join(folder, "program.log")

    # ---- laying out the folder ----
    @classmethod
    def layout(cls, name, xserver=None):
        """A fresh folder named after the test, with the program in it."""
        folder = os.path.join(env_path("TAVRIN_E2E_WORK"), "runs", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        program = cls(folder, xserver)
        program.install_executable(env_path("TAVRIN_EXE"))
        return program

    def install_executable(self, exe):
        target = os.path.join(self.folder, "tavrin")
        try:
            os.link(exe, target)
        except OSError:
            shutil.copy2(exe, target)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def write(self, relative, data):
        """Writes bytes or text (UTF-8) to a file of the folder."""
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)
        return full

    def write_settings(self, movie="movie.swf", caption="Tavrin E2E", extra=None, **params):
        """tavrin.ini: section Params with a fixed 680 x 412 window, plus
        `extra` sections ({section: {key: value}})."""
        values = {"Movie": movie, "Caption": caption, "Width": 680, "Height": 412,
                  "Sizeable": 1, "Maximize": 0, "ShowContextMenu": 0}
        values.update(params)
        lines = ["[Params]"] + ["%s=%s" % kv for kv in values.items()]
        for section, keys in (extra or {}).items():
            lines.append("[%s]" % section)
            lines += ["%s=%s" % kv for kv in keys.items()]
        self.write("tavrin.ini", "\r\n".join(lines) + "\r\n")

    def add_movie(self, file_name, as_name="movie.swf"):
        shutil.copyfile(movie_path(file_name), self.path(as_name))

    def write_script(self, steps):
        """script.txt for the runner movie: (command, args, reply variable,
        limit in frames) per step; trailing fields may be left out."""
        lines = ["\t".join(str(field) for field in step) for step in steps]
        self.write("script.txt", BOM_UTF8 + "\n".join(lines).encode("utf-8"))
        os.makedirs(self.path("out"), exist_ok=True)
        os.makedirs(self.path("gate"), exist_ok=True)

    # ---- running ----
    def start(self, lang=None, env_extra=None, args=()):
        """Starts the program; `lang` ("ru_RU.UTF-8") is the language it
        runs in, as a user's session would set it; `env_extra`, variables
        of its environment; `args`, its command line."""
        if self.xserver is not None:
            env = self.xserver.env()
        else:
            env = dict(os.environ)
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.setdefault("LANG", "C.UTF-8")
        env.update(env_extra or {})
        if lang:
            for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
                env.pop(name, None)
            env["LANG"] = lang
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([self.path("tavrin")] + list(args), cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("utf-8", errors="replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])

    def diagnosis(self):
        """What the program shows and logged: for failure messages. Under X
        also a screenshot of the screen, named after the run's folder."""
        text = ""
        if self.xserver is not None:
            try:
                titles = [self.xserver.title(w, check=False) for w in self.xserver.windows(".*")]
                text += "\nwindows: %r" % [t for t in titles if t is not None]
                text += "\nscreenshot: " + self.xserver.screenshot(
                    "failed-%s.png" % os.path.basename(self.folder))
            except (AssertionError, OSError, subprocess.SubprocessError) as e:
                text += "\n(no screenshot: %s)" % e
        return text + "\nlog:\n" + self.log_tail(10)

    def check_running(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended early with status %d; log:\n%s"
                                 % (self.process.returncode, self.log_tail()))

    def wait_file(self, relative, timeout=START_TIMEOUT):
        full = self.path(relative)

        def present():
            if os.path.exists(full):
                return True
            self.check_running()
            return False
        wait_until(present, timeout, lambda: "%s%s" % (relative, self.diagnosis()))
        return full

    def wait_exit(self, timeout=STEP_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %.0f s%s"
                                 % (timeout, self.diagnosis())) from None

    def stop(self):
        """Ends the program and every process it started (its own group)."""
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            except ProcessLookupError:
                pass
        self.log.close()

    # ---- the runner movie's results ----
    def step_result(self, number, timeout=STEP_TIMEOUT):
        """Waits for step `number` of the runner's script and returns
        ("txt", reply), ("timeout", None) or ("sent", None)."""
        found = {}

        def reported():
            for kind in ("txt", "timeout", "sent"):
                path = self.path("out", "%d.%s" % (number, kind))
                if os.path.exists(path):
                    found["kind"], found["path"] = kind, path
                    return True
            self.check_running()
            return False
        wait_until(reported, timeout, lambda: "step %d of the script%s" % (number, self.diagnosis()))
        if found["kind"] == "txt":
            # SaveData writes the file in one go; wait for it to be complete.
            wait_until(lambda: os.path.getsize(found["path"]) >= 3, timeout, "step %d's file" % number)
            return "txt", read_data_file(found["path"])
        return found["kind"], None

    def open_gate(self, name):
        """Lets the runner past an "@await name" step."""
        self.write(os.path.join("gate", name), b"")


class ProgramTestCase(unittest.TestCase):
    """Starts programs that are stopped after each test; with USE_X, one X
    server for the whole class."""

    USE_X = False
    xserver = None

    @classmethod
    def setUpClass(cls):
        env_path("TAVRIN_EXE")
        if cls.USE_X:
            cls.xserver = XServer()

    @classmethod
    def tearDownClass(cls):
        if cls.xserver is not None:
            cls.xserver.stop()
            cls.xserver = None

    def program(self, name=None):
        program = Program.layout(name or self.id().split(".", 1)[-1], self.xserver)
        self.addCleanup(program.stop)
        return program
