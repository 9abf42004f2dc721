#!/usr/bin/env python3
"""Runs the shell examples of the documentation and compares what they print.

    test_examples.py BUILD_DIR [MARKDOWN_FILE...]

An example in a Markdown file is marked like this:

    <!-- example: name -->
    ```sh
    commands
    ```

    prints

    ```
    the exact output
    ```

The commands run under `sh -e` with standard error joined to standard
output, from a fresh temporary folder set up like the top of a checkout:
`build` there is BUILD_DIR, and every other top-level entry of the source
tree is linked in (for `export/support/*.xml` and the like). `/tmp/card` in
the commands is a fresh folder of its own, and the output names it
`/tmp/card` again before it is compared. The locale is C.UTF-8 and the time
zone UTC. An example passes when it ends with status 0 and prints exactly
the expected text.

Without files, README.md, host/console/README.md and docs/commands.md are
read. A file without any marked example fails: the markers went astray.
"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEFAULT_FILES = ["README.md", "host/console/README.md", "docs/commands.md"]
WORK_NAME = "/tmp/card"
WORK_PATTERN = re.compile(r"/tmp/card(?![\w.-])")
TIMEOUT = 120

MARKER = re.compile(r"^<!--\s*example:\s*([\w.-]+)\s*-->\s*$")
FENCE = re.compile(r"^(`{3,})\s*([\w-]*)\s*$")


class ExampleError(Exception):
    pass


def read_fence(lines, i, where):
    """The fenced block opening at lines[i]: (info string, text, next index)."""
    m = FENCE.match(lines[i]) if i < len(lines) else None
    if not m:
        raise ExampleError("%s: a fenced block was expected here" % where)
    ticks, info = m.group(1), m.group(2)
    body = []
    for j in range(i + 1, len(lines)):
        if lines[j].strip() == ticks:
            return info, "".join(line + "\n" for line in body), j + 1
        body.append(lines[j])
    raise ExampleError("%s: the block is not closed" % where)


def skip_blank(lines, i):
    while i < len(lines) and not lines[i].strip():
        i += 1
    return i


def extract(path):
    """The marked examples of one Markdown file: (name, line, commands, expected)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples = []
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        if not m:
            i += 1
            continue
        name, line = m.group(1), i + 1
        where = "%s:%d (example %s)" % (path, line, name)
        i = skip_blank(lines, i + 1)
        info, commands, i = read_fence(lines, i, where)
        if info != "sh":
            raise ExampleError("%s: the commands must be a ```sh block" % where)
        i = skip_blank(lines, i)
        if i >= len(lines) or not re.search(r"\bprints\b", lines[i]):
            raise ExampleError("%s: \"prints\" and the expected output must follow the commands" % where)
        i = skip_blank(lines, i + 1)
        info, expected, i = read_fence(lines, i, where)
        if info == "sh":
            raise ExampleError("%s: the expected output is a ```sh block" % where)
        examples.append((name, line, commands, expected))
    return examples


def checkout_like(folder, build_dir):
    """Fills Folder with links to the source tree's top-level entries and
    `build` to the build folder."""
    for entry in os.listdir(SOURCE_DIR):
        if entry == ".git" or entry == "build" or entry.startswith("build-"):
            continue
        os.symlink(os.path.join(SOURCE_DIR, entry), os.path.join(folder, entry))
    os.symlink(build_dir, os.path.join(folder, "build"))


def run_example(commands, build_dir):
    """Runs the commands as described above; (exit status, output)."""
    with tempfile.TemporaryDirectory(prefix="tavrin-docs-") as temp:
        top = os.path.join(temp, "checkout")
        work = os.path.join(temp, "card")
        os.mkdir(top)
        checkout_like(top, build_dir)
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC")
        env.pop("LANGUAGE", None)
        try:
            done = subprocess.run(["sh", "-e", "-c", WORK_PATTERN.sub(lambda _: work, commands)], cwd=top, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return None, "(no end after %d s)\n" % TIMEOUT
        output = done.stdout.decode("utf-8", errors="backslashreplace")
        return done.returncode, output.replace(work, WORK_NAME)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    build_dir = os.path.abspath(argv[1])
    for binary in ("host/console/tavrin-console", "zip/tavrin-zip"):
        if not os.access(os.path.join(build_dir, binary), os.X_OK):
            print("%s is not built in %s" % (binary, build_dir), file=sys.stderr)
            return 2
    files = argv[2:] or [os.path.join(SOURCE_DIR, f) for f in DEFAULT_FILES]
    failures = 0
    for path in files:
        shown = os.path.relpath(path, SOURCE_DIR) if os.path.abspath(path).startswith(SOURCE_DIR + os.sep) else path
        try:
            examples = extract(path)
        except ExampleError as e:
            print("FAIL %s" % e)
            failures += 1
            continue
        if not examples:
            print("FAIL %s: no marked example" % shown)
            failures += 1
            continue
        names = [name for name, _, _, _ in examples]
        for name in sorted({n for n in names if names.count(n) > 1}):
            print("FAIL %s: the example name %s is used twice" % (shown, name))
            failures += 1
        for name, line, commands, expected in examples:
            status, output = run_example(commands, build_dir)
            label = "%s:%d %s" % (shown, line, name)
            if status == 0 and output == expected:
                print("ok   %s" % label)
                continue
            failures += 1
            print("FAIL %s: exit status %s" % (label, status))
            sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), output.splitlines(True),
                                                       "expected", "printed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
