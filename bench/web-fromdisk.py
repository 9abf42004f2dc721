#!/usr/bin/env python3
"""The demo card's package in headless Chromium: opened from a disk
(file://.../index.html) against served from a loopback HTTP server, in one
run, the ways taking turns.

For each build it exports the demo card with that build's tavrin-console
(the demo's settings, WebPlayer=1), prints the package's size, unpacks it,
and times each way RUNS times: from the page's navigation to the card's
first command (GetAppDirectory, which the demo asks at its start), read in
the page as performance.now() when the card's first call arrives.

- cold: a new browser profile for the visit (nothing cached);
- warm: the same page loaded again in that browser (what the browser keeps
  between visits: its HTTP cache, its code cache).

  python3 bench/web-fromdisk.py [BUILD [BEFORE_BUILD]]     (default: build)

With BEFORE_BUILD (only its tavrin-console is used, and BUILD's demo
card), that build's package is exported and opened both ways too, taking
its turn in the same run; an earlier version's page that cannot play from a
disk shows "cannot play" there. Environment: RUNS (5).
Needs Chromium, its driver and Selenium (scripts/setup).
"""
import functools
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = int(os.environ.get("RUNS", "5"))
TIMEOUT = 120

# Records the time of the card's first call: tavrin-web.js sets
# window.tavrinFSCommand, and the prepared movie calls it.
FIRST_COMMAND = """
(function () {
  var served;
  Object.defineProperty(window, 'tavrinFSCommand', {
    configurable: true,
    get: function () { return served; },
    set: function (f) {
      served = function (c, a) {
        if (window.firstCommand === undefined) window.firstCommand = [performance.now(), c];
        return f(c, a);
      };
    }
  });
})();
"""


def export_demo(build, demo, work):
    """The demo card (the folder DEMO) in a package made with BUILD's
    tavrin-console, unpacked into WORK/site; gives the package's path and
    the export's time."""
    folder = os.path.join(work, "export")
    os.makedirs(os.path.join(folder, "cards"))
    shutil.copy2(os.path.join(build, "host", "console", "tavrin-console"), folder)
    for support in ("LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"):
        shutil.copy2(os.path.join(ROOT, "export", "support", support), folder)
    shutil.copy2(os.path.join(demo, "card.swf"), folder)
    shutil.copy2(os.path.join(demo, "tavrin.ini"), os.path.join(folder, "tavrin-console.ini"))
    with open(os.path.join(demo, "cards", "primer.txt"), encoding="utf-8-sig") as f:
        primer = f.read()
    lines = [{"answer": {"attributes": {"title": "Демонстрационная карточка", "bindings": []}}},
             {"fscommand": "SaveDLR", "args": "cards\\primer.txt|" + primer}]
    started = time.perf_counter()
    run = subprocess.run([os.path.join(folder, "tavrin-console")], cwd=folder, capture_output=True, timeout=300,
                         input="".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines).encode())
    exported = time.perf_counter() - started
    if run.returncode != 0 or b'"Error"' in run.stdout or b'"Message"' in run.stdout:
        sys.exit("the export failed: %s %s" % (run.stdout.decode(), run.stderr.decode()))
    package = os.path.join(folder, "cards", "primer.zip")
    with zipfile.ZipFile(package) as z:
        z.extractall(os.path.join(work, "site"))
    return package, exported


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--user-data-dir=" + profile, "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_COMMAND})
    return driver


def first_command(driver, url, reload=False):
    """Milliseconds from the navigation to the card's first command."""
    if reload:
        driver.refresh()
    else:
        driver.get(url)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        got = driver.execute_script("return window.firstCommand || null;")
        if got:
            if got[1] != "GetAppDirectory":
                sys.exit("%s: the first command is %r" % (url, got))
            return got[0]
        message = driver.execute_script(
            "var m = document.getElementById('tavrin-message'); return m && !m.hidden ? m.textContent : null;")
        if message:
            return None  # the page cannot play this way
        time.sleep(0.02)
    sys.exit("%s: no command within %d s" % (url, TIMEOUT))


def main():
    builds = [os.path.abspath(b) for b in (sys.argv[1:3] or ["build"])]
    demo = os.path.join(builds[0], "demo")  # the same card for both builds
    work = tempfile.mkdtemp(prefix="tavrin-fromdisk.")
    servers = []
    try:
        ways = []  # (label, url)
        for n, build in enumerate(builds):
            label = "this build" if n == 0 else "before"
            folder = os.path.join(work, str(n))
            package, exported = export_demo(build, demo, folder)
            size = os.path.getsize(package)
            print("%-10s package %.2f MiB (%d bytes), %d entries, exported in %.1f s"
                  % (label, size / 2**20, size, len(zipfile.ZipFile(package).namelist()), exported))
            site = os.path.join(folder, "site")
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(QuietHandler, directory=site))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            servers.append(server)
            ways.append((label + ", server", "http://127.0.0.1:%d/index.html" % server.server_address[1]))
            ways.append((label + ", disk", "file://" + os.path.join(site, "index.html")))
        times = {label: {"cold": [], "warm": []} for label, _ in ways}
        for run in range(RUNS):
            for label, url in ways:
                profile = os.path.join(work, "profile-%d-%d" % (run, len(os.listdir(work))))
                driver = browser(profile)
                try:
                    cold = first_command(driver, url)
                    warm = first_command(driver, url, reload=True) if cold is not None else None
                finally:
                    driver.quit()
                    shutil.rmtree(profile, ignore_errors=True)
                times[label]["cold"].append(cold)
                times[label]["warm"].append(warm)
        print("\ntime to the card's first command, ms: median (min-max) of %d runs" % RUNS)
        print("%-20s %-22s %-22s" % ("", "cold", "warm"))
        for label, _ in ways:
            cells = []
            for kind in ("cold", "warm"):
                values = [v for v in times[label][kind] if v is not None]
                cells.append("cannot play" if not values else
                             "%.0f (%.0f-%.0f)" % (statistics.median(values), min(values), max(values)))
            print("%-20s %-22s %-22s" % (label, cells[0], cells[1]))
        served = statistics.median(v for v in times[ways[0][0]]["cold"])
        disk = statistics.median(v for v in times[ways[1][0]]["cold"])
        print("\nfrom a disk / from the server, cold medians: %.2f" % (disk / served))
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
