#!/usr/bin/env python3
"""Writes an AVM1 SWF movie from a movie description (.swfs).

Usage: swfmake.py SOURCE.swfs -o OUT.swf [--compress | --no-compress]
       swfmake.py --code 'fscommand("Quit");' [--version N]   (prints action bytes in hex)
The source format is described in README.md beside this file.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from swfgen.compiler import compile_code  # noqa: E402
from swfgen.lexer import SourceError  # noqa: E402
from swfgen.movie import MovieBuilder  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write an AVM1 SWF movie from a movie description.")
    ap.add_argument("source", nargs="?", help="movie description file")
    ap.add_argument("-o", "--output", help="SWF file to write")
    group = ap.add_mutually_exclusive_group()
    group.add_argument("--compress", dest="compress", action="store_true", default=None,
                       help="write a zlib-compressed (CWS) movie whatever the source says")
    group.add_argument("--no-compress", dest="compress", action="store_false",
                       help="write an uncompressed (FWS) movie whatever the source says")
    ap.add_argument("--code", help="compile action code and print its bytes in hexadecimal")
    ap.add_argument("--version", type=int, default=8, help="SWF version for --code (default 8)")
    args = ap.parse_args(argv)

    try:
        if args.code is not None:
            print(compile_code(args.code, version=args.version, filename="<code>").hex(" "))
            return 0
        if not args.source or not args.output:
            ap.error("a source file and -o OUTPUT are required")
        with open(args.source, encoding="utf-8") as f:
            text = f.read()
        builder = MovieBuilder(args.source)
        builder.parse(text)
        if args.compress is not None:
            builder.compress = args.compress
        data = builder.build()
    except SourceError as exc:
        print(f"swfmake: {exc}", file=sys.stderr)
        return 1
    except OSError as exc:
        print(f"swfmake: {exc}", file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
