#!/usr/bin/env python3
"""Writes a variant of a test movie: another SWF version and/or compressed.

    movie_variant.py SOURCE.swfs OUTPUT.swf [--version N] [--compress]

--version replaces the version of the source's `movie` line; below 7 it also
leaves out the lines between "// since 7 {" and "// }" (code that needs
actions of SWF 7, such as try blocks). The movie tool then writes the result.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SWFMAKE = os.path.join(HERE, "..", "tools", "swfmake.py")


def variant_source(text, version):
    if version is None:
        return text
    text, count = re.subn(r"^(movie\b[^;]*?\bversion=)\d+", r"\g<1>%d" % version, text, count=1, flags=re.M)
    if count != 1:
        raise ValueError("the source has no `movie version=` declaration")
    if version >= 7:
        return text
    out, skipping = [], False
    for line in text.splitlines(keepends=True):
        mark = line.strip()
        if mark == "// since 7 {":
            skipping = True
        elif skipping and mark == "// }":
            skipping = False
        elif not skipping:
            out.append(line)
    if skipping:
        raise ValueError('"// since 7 {" without its "// }"')
    return "".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--version", type=int)
    parser.add_argument("--compress", action="store_true")
    args = parser.parse_args()
    with open(args.source, encoding="utf-8") as f:
        text = variant_source(f.read(), args.version)
    fd, tmp = tempfile.mkstemp(suffix=".swfs", dir=os.path.dirname(os.path.abspath(args.output)))
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        command = [sys.executable, SWFMAKE, tmp, "-o", args.output]
        if args.compress:
            command.append("--compress")
        return subprocess.call(command)
    finally:
        os.unlink(tmp)


if __name__ == "__main__":
    sys.exit(main())
