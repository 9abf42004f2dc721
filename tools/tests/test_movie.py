"""Movie descriptions: written with the tool, read back with the test reader."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..")
sys.path.insert(0, TOOLS)
sys.path.insert(0, HERE)

from swfgen.lexer import SourceError  # noqa: E402
from swfgen.movie import build_movie  # noqa: E402
from swfread import (Interpreter, action_blocks, button_actions, button_records,  # noqa: E402
                     check_structure, disassemble, edit_text, place_object2, read_swf, read_tags)

CARD = """
movie version=8 width=680 height=412 rate=24 background=#F0E8D8;
font sans name="_sans";
font serif name="_serif" bold tag=3;
text title font=serif size=20 color=#203040 width=400 height=30 readonly noselect
     text="Учебная карточка" align=center;
text body font=sans size=14 width=640 height=200 var="content" multiline wrap border
     maxlength=5000 text="строка 1\\nстрока 2";
rect panel width=100 height=20 color=#FFFFFF line=#000000;
button open width=120 height=26 label="Открыть" font=sans color=#DDDDDD over=#EEEEEE {
    on release { fscommand("GetAppDirectory"); }
    on press, rollOver { pressed = 1; }
    on keyPress "a" { key = "a"; }
}
frame label="start" {
    place panel depth=1 x=10 y=10.5 name="panel";
    place title depth=2 x=140 y=10;
    place body depth=3 x=20 y=60 name="bodyField";
    place open depth=4 x=20 y=370 name="openButton";
    actions { status = "готово"; }
}
frame label="loop" {
    actions { n = n + 1; gotoAndPlay("start"); }
}
"""


def tags_by_name(movie):
    out = {}
    for t in movie.tags:
        out.setdefault(t.name, []).append(t)
    return out


class MovieLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = build_movie(CARD)
        cls.movie = read_swf(cls.data)
        cls.tags = tags_by_name(cls.movie)

    def test_header(self):
        m = self.movie
        self.assertEqual((m.signature, m.version, m.frame_size, m.frame_rate, m.frame_count),
                         ("FWS", 8, (0, 13600, 0, 8240), 24.0, 2))
        self.assertEqual(m.file_length, len(self.data))
        self.assertEqual([t.name for t in m.tags[:2]], ["FileAttributes", "SetBackgroundColor"])
        self.assertEqual(m.tags[0].body, bytes(4))
        self.assertEqual(m.tags[1].body, bytes.fromhex("f0e8d8"))
        self.assertEqual(m.tags[-1].name, "End")

    def test_device_fonts_carry_only_a_name(self):
        fonts = self.tags["DefineFont2"] + self.tags["DefineFont3"]
        got = []
        for t in fonts:
            flags, lang, n = t.body[2], t.body[3], t.body[4]
            name = t.body[5:5 + n].decode()
            glyphs = int.from_bytes(t.body[5 + n:7 + n], "little")
            got.append((t.name, name, flags, lang, glyphs))
        self.assertEqual(got, [("DefineFont2", "_sans", 0x04, 0, 0),
                               ("DefineFont3", "_serif", 0x05, 0, 0)])

    def test_text_fields(self):
        fields = {edit_text(t.body)["id"]: edit_text(t.body) for t in self.tags["DefineEditText"]}
        by_var = {f["var"]: f for f in fields.values()}
        body = by_var["content"]
        self.assertEqual(body["text"], "строка 1\nстрока 2")
        self.assertEqual(body["bounds"], (0, 12800, 0, 4000))
        self.assertEqual(body["size"], 280)
        self.assertEqual(body["maxlength"], 5000)
        b1, b2 = body["flags"]
        # HasText, WordWrap, Multiline, HasTextColor, HasMaxLength, HasFont; Border; no UseOutlines.
        self.assertEqual((b1, b2), (0x80 | 0x40 | 0x20 | 0x04 | 0x02 | 0x01, 0x08))
        title = next(f for f in fields.values() if f.get("text") == "Учебная карточка")
        self.assertEqual(title["color"], bytes.fromhex("203040ff"))
        self.assertEqual(title["align"], 2)
        self.assertEqual(title["flags"][0] & 0x08, 0x08)  # read-only
        self.assertEqual(title["flags"][1] & 0x11, 0x10)  # no select, no outlines
        font_ids = {int.from_bytes(t.body[:2], "little"): t.name
                    for t in self.tags["DefineFont2"] + self.tags["DefineFont3"]}
        self.assertEqual(font_ids[title["font"]], "DefineFont3")
        self.assertEqual(font_ids[body["font"]], "DefineFont2")

    def test_button_states_and_actions(self):
        (button,) = self.tags["DefineButton2"]
        records = button_records(button.body)
        ids = {int.from_bytes(t.body[:2], "little"): t.name for t in self.movie.tags
               if t.name in ("DefineShape", "DefineEditText")}
        states = sorted((r["states"], ids[r["id"]]) for r in records)
        # Up and hit share the up colour; over and down share theirs; the label shows in all three.
        self.assertEqual(states, [(0x06, "DefineShape"), (0x07, "DefineEditText"), (0x09, "DefineShape")])
        conds = button_actions(button.body)
        self.assertEqual([(c[0], c[1]) for c in conds], [(0x08, 0), (0x05, 0), (0, ord("a") << 1)])
        vm = Interpreter()
        for _, _, code in conds:
            check_structure(disassemble(code))
            vm.run(code)
        self.assertEqual(vm.urls, [("FSCommand:GetAppDirectory", "")])
        self.assertEqual((vm.globals["pressed"], vm.globals["key"]), (1, "a"))

    def test_placement_and_frames(self):
        placed = [place_object2(t.body) for t in self.tags["PlaceObject2"]]
        self.assertEqual([(p["depth"], p.get("name")) for p in placed],
                         [(1, "panel"), (2, None), (3, "bodyField"), (4, "openButton")])
        self.assertEqual((placed[0]["matrix"]["tx"], placed[0]["matrix"]["ty"]), (200, 210))
        order = [t.name for t in self.movie.tags if t.name in ("FrameLabel", "DoAction", "ShowFrame")]
        self.assertEqual(order, ["FrameLabel", "DoAction", "ShowFrame", "FrameLabel", "DoAction", "ShowFrame"])
        self.assertEqual([t.body for t in self.tags["FrameLabel"]], [b"start\0", b"loop\0"])
        vm = Interpreter()
        vm.run(self.tags["DoAction"][0].body)
        self.assertEqual(vm.globals["status"], "готово")

    def test_every_character_is_defined_before_use(self):
        defined = set()
        for t in self.movie.tags:
            if t.name.startswith("Define"):
                defined.add(int.from_bytes(t.body[:2], "little"))
            if t.name == "PlaceObject2":
                self.assertIn(place_object2(t.body)["id"], defined)
            if t.name == "DefineButton2":
                for r in button_records(t.body):
                    self.assertIn(r["id"], defined)
            if t.name == "DefineEditText":
                self.assertIn(edit_text(t.body)["font"], defined)


class MovieVariants(unittest.TestCase):
    def test_compressed_movie_reads_back_the_same(self):
        plain = build_movie(CARD)
        packed = build_movie(CARD.replace("rate=24", "rate=24 compress"))
        self.assertEqual(packed[:3], b"CWS")
        self.assertLess(len(packed), len(plain))
        self.assertEqual([(t.code, t.body) for t in read_swf(packed).tags],
                         [(t.code, t.body) for t in read_swf(plain).tags])

    def test_versions(self):
        for version in (6, 7, 8, 9, 10):
            with self.subTest(version=version):
                m = read_swf(build_movie(f"movie version={version}; frame {{ actions {{ function f() {{}} }} }}"))
                self.assertEqual(m.version, version)
                self.assertEqual(m.tags[0].name == "FileAttributes", version >= 8)
                (where, code), = action_blocks(m.tags)
                expected = "DefineFunction2" if version >= 7 else "DefineFunction"
                self.assertEqual(disassemble(code)[0].name, expected)

    def test_sprites_clip_events_init_actions_and_raw_tags(self):
        m = read_swf(build_movie("""
            movie version=8;
            sprite clip {
                frame { actions { inner = 1; } }
                frame { actions { stop(); } }
            }
            frame {
                initactions clip { init = 1; }
                place clip depth=1 name="c" {
                    on load { loaded = 1; }
                    on enterFrame, mouseDown { ticks++; }
                    on keyPress "x" { k = 1; }
                }
                tag code=777 hex="01 02 03";
                tag code=1 long;
            }
            frame { remove depth=1; move depth=2 x=5; }
        """))
        names = [t.name for t in m.tags]
        self.assertEqual(names[1:4], ["DefineSprite", "DoInitAction", "PlaceObject2"])
        sprite = m.tags[1]
        self.assertEqual(int.from_bytes(sprite.body[2:4], "little"), 2)
        inner = [t.name for t in read_tags(sprite.body, 4, len(sprite.body))]
        self.assertEqual(inner, ["DoAction", "ShowFrame", "DoAction", "ShowFrame", "End"])
        p = place_object2(m.tags[3].body)
        self.assertEqual([(ev, key) for ev, key, _ in p["clip_actions"]],
                         [(0x01, None), (0x12, None), (0x020000, ord("x"))])
        self.assertEqual(p["all_events"], 0x020013)
        raw = m.tags[4:6]
        self.assertEqual([(t.code, t.body, t.long_form) for t in raw], [(777, b"\1\2\3", False), (1, b"", True)])
        blocks = action_blocks(m.tags)
        self.assertEqual([w for w, _ in blocks],
                         ["DoAction", "DoAction", "DoInitAction", "ClipEvent", "ClipEvent", "ClipEvent"])
        for _, code in blocks:
            check_structure(disassemble(code))
        tail = [t.name for t in m.tags[6:]]
        self.assertEqual(tail, ["ShowFrame", "RemoveObject2", "PlaceObject2", "ShowFrame", "End"])
        self.assertEqual(place_object2(m.tags[8].body)["flags"], 0x05)  # move + matrix

    def test_a_movie_without_header_declaration_gets_the_defaults(self):
        m = read_swf(build_movie("frame { }"))
        self.assertEqual((m.version, m.frame_size, m.frame_count), (8, (0, 11000, 0, 8000), 1))
        self.assertEqual([t.name for t in m.tags], ["FileAttributes", "ShowFrame", "End"])


class SourceErrors(unittest.TestCase):
    CASES = [
        ("movie version=5;", 1, "version must lie between 6 and 10"),
        ("frame { }\nmovie version=8;", 2, "'movie' must come first"),
        ("text t width=10;", 1, "missing height="),
        ("text t width=10 height=10 colour=#000000;", 1, "unknown attribute colour"),
        ("text t width=10 height=10 font=nofont;", 1, "names no font"),
        ("rect r width=1 height=1;\nrect r width=1 height=1;", 2, "already defined"),
        ("frame {\n place nothing depth=1;\n}", 2, "no character to place"),
        ("text t width=\"wide\" height=1;", 1, "needs a num value"),
        ("button b width=1 height=1 { on hover { } }", 1, "unknown event 'hover'"),
        ("frame {\n actions { x = ; }\n}", 2, "unexpected"),
        ("frame { tag code=5 hex=\"0g\"; }", 1, "hexadecimal"),
        ("picture p;", 1, "unknown declaration 'picture'"),
        ("rect r width=1 height=1\nframe { }", 1, "missing ';' before it"),
    ]

    def test_errors_name_the_line(self):
        for source, line, fragment in self.CASES:
            with self.subTest(source):
                with self.assertRaises(SourceError) as ctx:
                    build_movie(source)
                self.assertEqual(ctx.exception.line, line)
                self.assertIn(fragment, str(ctx.exception))


class CommandLine(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "swfmake.py"), *args],
                              capture_output=True, text=True)

    def test_writes_the_movie_and_reports_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "m.swfs")
            out = os.path.join(tmp, "m.swf")
            with open(src, "w", encoding="utf-8") as f:
                f.write(CARD)
            r = self.run_tool(src, "-o", out, "--compress")
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, "rb") as f:
                data = f.read()
            self.assertEqual(data[:3], b"CWS")
            self.assertEqual(read_swf(data).frame_count, 2)

            with open(src, "w", encoding="utf-8") as f:
                f.write("frame {\n actions { break; }\n}\n")
            r = self.run_tool(src, "-o", out)
            self.assertEqual(r.returncode, 1)
            self.assertIn("m.swfs:2:", r.stderr)
            # A failed run leaves the earlier movie alone.
            with open(out, "rb") as f:
                self.assertEqual(f.read(), data)

    def test_code_option_prints_action_bytes(self):
        r = self.run_tool("--code", "stop();")
        self.assertEqual((r.returncode, r.stdout.strip()), (0, "07 00"))


if __name__ == "__main__":
    unittest.main()
