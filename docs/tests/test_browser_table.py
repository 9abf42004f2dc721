"""The guide's table of the commands in a browser ("In a browser" in
docs/commands.md) is the one the table of command cases holds
(host/cases/commands.json, "inBrowser"), row for row, and names every
command of that table."""
import json
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def guide_rows():
    with open(os.path.join(ROOT, "docs", "commands.md"), encoding="utf-8") as f:
        doc = f.read()
    start = doc.index("## In a browser")
    end = doc.index("\n## ", start + 1)
    table = doc.index("| Command | In the browser |", start, end)
    rows = []
    for line in doc[table:end].split("\n")[2:]:
        m = re.match(r"^\| (.+?) \| (.+) \|$", line)
        if not m:
            break
        rows.append((m.group(1), m.group(2)))
    return rows


class BrowserTable(unittest.TestCase):
    def test_the_guide_shows_the_table_of_cases(self):
        with open(os.path.join(ROOT, "host", "cases", "commands.json"), encoding="utf-8") as f:
            table = json.load(f)
        self.assertEqual(guide_rows(), list(table["inBrowser"].items()))
        named = set(re.findall(r"`(\w+)`", " ".join(table["inBrowser"])))
        self.assertEqual(named, set(table["commands"]))


if __name__ == "__main__":
    sys.argv[1:] = []
    unittest.main()
