"""Reads a movie description and writes the SWF file it describes."""

import zlib

from . import bits as B
from .actions import parse_hex
from .bits import EncodeError, rect, swf_string, tag, twips, ui16, ui32, ui8
from .compiler import Compiler
from .lexer import SourceError, TokenStream, describe, tokenize
from .parser import Parser

# Tag codes.
T_END, T_SHOW_FRAME, T_DEFINE_SHAPE, T_PLACE_OBJECT2, T_REMOVE_OBJECT2 = 0, 1, 2, 26, 28
T_SET_BACKGROUND, T_DO_ACTION, T_DEFINE_EDIT_TEXT, T_DEFINE_BUTTON2 = 9, 12, 37, 34
T_DEFINE_SPRITE, T_FRAME_LABEL, T_DEFINE_FONT2, T_DO_INIT_ACTION = 39, 43, 48, 59
T_FILE_ATTRIBUTES, T_DEFINE_FONT3 = 69, 75

ALIGN = {"left": 0, "right": 1, "center": 2, "justify": 3}

# Button state transitions by event name (first and second flag byte).
BUTTON_EVENTS = {
    "press": (0x04, 0), "release": (0x08, 0), "releaseOutside": (0x40, 0),
    "rollOver": (0x01, 0), "rollOut": (0x02, 0), "dragOver": (0x20, 0), "dragOut": (0x10, 0),
}

# Clip events: the three significant bytes of the 32-bit event flags.
CLIP_EVENTS = {
    "keyUp": (0x80, 0, 0), "keyDown": (0x40, 0, 0), "mouseUp": (0x20, 0, 0),
    "mouseDown": (0x10, 0, 0), "mouseMove": (0x08, 0, 0), "unload": (0x04, 0, 0),
    "enterFrame": (0x02, 0, 0), "load": (0x01, 0, 0), "dragOver": (0, 0x80, 0),
    "rollOut": (0, 0x40, 0), "rollOver": (0, 0x20, 0), "releaseOutside": (0, 0x10, 0),
    "release": (0, 0x08, 0), "press": (0, 0x04, 0), "initialize": (0, 0x02, 0),
    "data": (0, 0x01, 0), "construct": (0, 0, 0x04), "keyPress": (0, 0, 0x02),
    "dragOut": (0, 0, 0x01),
}

DECLARATIONS = {"movie", "font", "text", "rect", "button", "sprite", "frame", "tag",
                "place", "move", "remove", "actions", "initactions"}

KEY_CODES = {"left": 1, "right": 2, "home": 3, "end": 4, "insert": 5, "delete": 6,
             "backspace": 8, "enter": 13, "up": 14, "down": 15, "pageUp": 16,
             "pageDown": 17, "tab": 18, "escape": 19, "space": 32}


class Attrs:
    """The `key=value` and bare-flag attributes of one declaration."""

    def __init__(self, values, stream, line, what):
        self.values = values
        self.used = set()
        self.stream = stream
        self.line = line
        self.what = what

    def error(self, message):
        return SourceError(f"{self.what}: {message}", self.stream.filename, self.line)

    def get(self, key, default=None, kinds=None):
        if key not in self.values:
            return default
        self.used.add(key)
        kind, value = self.values[key]
        if kinds and kind not in kinds:
            raise self.error(f"{key} needs a {' or '.join(kinds)} value")
        return value

    def text(self, key, default=None):
        return self.get(key, default, ("str",))

    def number(self, key, default=None):
        return self.get(key, default, ("num",))

    def color(self, key, default=None):
        return self.get(key, default, ("color", "num"))

    def ref(self, key, default=None):
        return self.get(key, default, ("name",))

    def flag(self, key):
        if key not in self.values:
            return False
        self.used.add(key)
        kind, value = self.values[key]
        if kind == "flag":
            return True
        if kind == "name" and value in ("yes", "no", "true", "false"):
            return value in ("yes", "true")
        if kind == "num":
            return bool(value)
        raise self.error(f"{key} is a yes/no flag")

    def require(self, key, getter):
        value = getter(key)
        if value is None:
            raise self.error(f"missing {key}=")
        return value

    def finish(self):
        unknown = sorted(set(self.values) - self.used)
        if unknown:
            hint = " (missing ';' before it?)" if unknown[0] in DECLARATIONS else ""
            raise self.error(f"unknown attribute {unknown[0]}{hint}")


class Character:
    def __init__(self, cid, kind, name):
        self.id = cid
        self.kind = kind
        self.name = name


class Timeline:
    """The frames of the movie or of a sprite: a list of control tags."""

    def __init__(self):
        self.tags = []
        self.frames = 0


class MovieBuilder:
    def __init__(self, filename="<source>"):
        self.filename = filename
        self.version = 8
        self.width, self.height = 550, 400
        self.rate = 12.0
        self.background = None
        self.compress = False
        self.network = False
        self.header_seen = False
        self.chars = {}
        self.next_id = 1
        self.default_font = None
        self.root = Timeline()

    # --- parsing ----------------------------------------------------------

    def parse(self, text):
        s = TokenStream(tokenize(text, self.filename), self.filename)
        self.s = s
        while not s.at("eof"):
            tok = s.peek()
            kw = s.expect_name("a declaration")
            if kw == "movie":
                if self.header_seen or self.root.tags or self.chars:
                    raise s.error("'movie' must come first, once", tok)
                self.header(self.attrs(tok, "movie"))
                self.end_decl()
            elif kw == "font":
                name = self.new_name(tok)
                self.font(name, self.attrs(tok, f"font {name}"))
                self.end_decl()
            elif kw == "text":
                name = self.new_name(tok)
                self.text_field(name, self.attrs(tok, f"text {name}"))
                self.end_decl()
            elif kw == "rect":
                name = self.new_name(tok)
                self.rectangle(name, self.attrs(tok, f"rect {name}"))
                self.end_decl()
            elif kw == "button":
                name = self.new_name(tok)
                a = self.attrs(tok, f"button {name}")
                handlers = self.handlers(BUTTON_EVENTS, allow_keys=True) if s.at_op("{") else []
                self.button(name, a, handlers)
            elif kw == "sprite":
                name = self.new_name(tok)
                a = self.attrs(tok, f"sprite {name}")
                a.finish()
                self.sprite(name)
            elif kw == "frame":
                self.frame(self.root, tok)
            elif kw == "tag":
                self.root.tags.append(self.raw_tag(self.attrs(tok, "tag")))
                self.end_decl()
            else:
                raise s.error(f"unknown declaration '{kw}'", tok)
        return self

    def end_decl(self):
        if not self.s.accept_op(";"):
            raise self.s.error(f"expected ';', found {describe(self.s.peek())}")

    def new_name(self, tok):
        name = self.s.expect_name("a character name")
        if name in self.chars:
            raise self.s.error(f"'{name}' is already defined", tok)
        return name

    def attrs(self, tok, what):
        s = self.s
        values = {}
        while s.at("name"):
            key = s.next().value
            if key in values:
                raise s.error(f"{what}: {key} given twice")
            if s.accept_op("="):
                v = s.next()
                if v.kind == "op" and v.value == "-" and s.at("num"):
                    v = s.next()
                    values[key] = ("num", -v.value)
                elif v.kind in ("str", "num", "color", "name"):
                    values[key] = (v.kind, v.value)
                else:
                    raise s.error(f"{what}: bad value for {key}: {describe(v)}", v)
            else:
                values[key] = ("flag", True)
        return Attrs(values, s, tok.line, what)

    def code_block(self):
        """A braced block of action code, compiled to action bytes with the end record."""
        s = self.s
        s.expect_op("{")
        statements = Parser(s).block_body()
        s.expect_op("}")
        return Compiler(self.version, self.filename).compile_statements(statements) + b"\0"

    def handlers(self, events, allow_keys):
        """`on EVENT[, EVENT...] { code }` entries of a button or a placed sprite."""
        s = self.s
        s.expect_op("{")
        out = []
        while not s.accept_op("}"):
            if not s.at("name", "on"):
                raise s.error(f"expected 'on', found {describe(s.peek())}")
            on_tok = s.next()
            names, key = [], None
            while True:
                ev = s.expect_name("an event name")
                if ev == "keyPress" and allow_keys:
                    k = s.next()
                    if k.kind == "str" and len(k.value) == 1 and 32 <= ord(k.value) < 128:
                        key = ord(k.value)
                    elif k.kind == "name" and k.value in KEY_CODES:
                        key = KEY_CODES[k.value]
                    else:
                        raise s.error("keyPress needs a character in quotes or a key name", k)
                elif ev in events:
                    names.append(ev)
                else:
                    raise s.error(f"unknown event '{ev}'", on_tok)
                if not s.accept_op(","):
                    break
            out.append((names, key, self.code_block()))
        return out

    # --- header and definitions --------------------------------------------

    def header(self, a):
        self.header_seen = True
        self.version = a.number("version", 8)
        if not 6 <= self.version <= 10:
            raise a.error("version must lie between 6 and 10")
        self.width = a.number("width", self.width)
        self.height = a.number("height", self.height)
        self.rate = a.number("rate", self.rate)
        if not 0 < self.rate < 256:
            raise a.error("rate must lie between 0 and 256")
        self.background = a.color("background")
        self.compress = a.flag("compress")
        self.network = a.flag("network")
        a.finish()

    def define(self, name, kind, code, body_after_id):
        ch = Character(self.next_id, kind, name)
        self.next_id += 1
        if name is not None:
            self.chars[name] = ch
        self.root.tags.append(tag(code, ui16(ch.id) + body_after_id))
        return ch

    def lookup(self, a, key, kinds, default=None):
        name = a.ref(key)
        if name is None:
            return default
        ch = self.chars.get(name)
        if ch is None or ch.kind not in kinds:
            raise a.error(f"{key}={name} names no {' or '.join(kinds)}")
        return ch

    def font(self, name, a):
        font_name = a.require("name", a.text)
        bold, italic = a.flag("bold"), a.flag("italic")
        version = a.number("tag", 2)
        a.finish()
        if version not in (2, 3):
            raise a.error("tag must be 2 or 3")
        self.define_font(name, font_name, bold, italic, version)

    def define_font(self, name, font_name, bold=False, italic=False, version=2):
        # A device font: a name and no glyphs. Wide codes are required from SWF 6 on.
        flags = 0x04 | (0x02 if italic else 0) | (0x01 if bold else 0)
        encoded = font_name.encode("utf-8")
        if len(encoded) > 255:
            raise EncodeError("font name too long")
        body = ui8(flags) + ui8(0) + ui8(len(encoded)) + encoded + ui16(0) + ui16(2)
        return self.define(name, "font", T_DEFINE_FONT3 if version == 3 else T_DEFINE_FONT2, body)

    def font_for(self, a):
        ch = self.lookup(a, "font", ("font",))
        if ch is None:
            if self.default_font is None:
                self.default_font = self.define_font(None, "_sans")
            ch = self.default_font
        return ch

    def text_field(self, name, a):
        font = self.font_for(a)
        width = a.require("width", a.number)
        height = a.require("height", a.number)
        self.define_edit_text(name, font, width, height, a)
        a.finish()

    def define_edit_text(self, name, font, width, height, a=None, **fixed):
        def opt(getter, key, default=None):
            if key in fixed:
                return fixed[key]
            return getter(key, default) if a is not None else default

        def flag(key):
            if key in fixed:
                return fixed[key]
            return a.flag(key) if a is not None else False

        size = opt(a.number if a else None, "size", 12)
        color = opt(a.color if a else None, "color", 0x000000)
        text = opt(a.text if a else None, "text")
        var = opt(a.text if a else None, "var", "")
        maxlength = opt(a.number if a else None, "maxlength")
        align = opt(a.ref if a else None, "align")
        margin = opt(a.number if a else None, "margin", 0)
        leading = opt(a.number if a else None, "leading", 0)
        if align is not None and align not in ALIGN:
            raise a.error("align must be left, right, center or justify")
        has_layout = align is not None or margin or leading
        b1 = 0x01  # HasFont
        b1 |= 0x80 if text is not None else 0
        b1 |= 0x40 if flag("wrap") else 0
        b1 |= 0x20 if flag("multiline") else 0
        b1 |= 0x10 if flag("password") else 0
        b1 |= 0x08 if flag("readonly") else 0
        b1 |= 0x04  # HasTextColor
        b1 |= 0x02 if maxlength is not None else 0
        b2 = 0x40 if flag("autosize") else 0
        b2 |= 0x20 if has_layout else 0
        b2 |= 0x10 if flag("noselect") else 0
        b2 |= 0x08 if flag("border") else 0
        b2 |= 0x02 if flag("html") else 0
        body = rect(0, twips(width), 0, twips(height)) + bytes((b1, b2))
        body += ui16(font.id) + ui16(twips(size)) + B.rgba(color)
        if maxlength is not None:
            body += ui16(maxlength)
        if has_layout:
            m = twips(margin)
            body += ui8(ALIGN[align or "left"]) + ui16(m) + ui16(m) + ui16(0) + B.si16(twips(leading))
        body += swf_string(var)
        if text is not None:
            body += swf_string(text)
        return self.define(name, "text", T_DEFINE_EDIT_TEXT, body)

    def rectangle(self, name, a):
        width = a.require("width", a.number)
        height = a.require("height", a.number)
        color = a.color("color", 0xFFFFFF)
        line = a.color("line")
        line_width = a.number("linewidth", 1)
        a.finish()
        self.define_rect(name, width, height, color, line, line_width)

    def define_rect(self, name, width, height, color, line=None, line_width=1):
        w, h = twips(width), twips(height)
        lw = twips(line_width) if line is not None else 0
        half = lw // 2
        body = rect(-half, w + half, -half, h + half)
        body += ui8(1) + ui8(0x00) + B.rgb(color)  # one solid fill
        if line is not None:
            body += ui8(1) + ui16(lw) + B.rgb(line)
        else:
            body += ui8(0)
        nline = 1 if line is not None else 0
        wr = B.BitWriter()
        wr.ub(4, 1)  # fill index bits
        wr.ub(4, nline)
        # Style change: move to the origin, fill on the right of the path, line style.
        wr.ub(1, 0)
        wr.ub(1, 0)  # new styles
        wr.ub(1, nline)  # line style
        wr.ub(1, 1)  # fill style 1
        wr.ub(1, 0)  # fill style 0
        wr.ub(1, 0)  # move to: the pen starts at the origin
        wr.ub(1, 1)
        if nline:
            wr.ub(1, 1)
        for dx, dy in ((w, 0), (0, h), (-w, 0), (0, -h)):
            n = max(B.signed_bits(dx, dy), 2)
            wr.ub(1, 1)  # edge
            wr.ub(1, 1)  # straight
            wr.ub(4, n - 2)
            wr.ub(1, 0)  # not general: vertical or horizontal
            wr.ub(1, 1 if dx == 0 else 0)
            wr.sb(n, dy if dx == 0 else dx)
        wr.ub(6, 0)  # end of shape
        body += wr.getvalue()
        return self.define(name, "shape", T_DEFINE_SHAPE, body)

    def button(self, name, a, handlers):
        width = a.require("width", a.number)
        height = a.require("height", a.number)
        up = a.color("color", 0xE0E0E0)
        over = a.color("over", up)
        down = a.color("down", over)
        line = a.color("line")
        label = a.text("label")
        font = self.font_for(a)
        size = a.number("size", 12)
        text_color = a.color("textcolor", 0x000000)
        a.finish()
        shapes = {}
        for c in (up, over, down):
            if c not in shapes:
                shapes[c] = self.define_rect(None, width, height, c, line)
        records = b""
        states = {}
        for bit, c in ((0x01, up), (0x02, over), (0x04, down)):
            states[c] = states.get(c, 0) | bit
        states[up] |= 0x08  # hit area: the up rectangle
        for c, st in states.items():
            records += ui8(st) + ui16(shapes[c].id) + ui16(1) + B.matrix() + B.cxform_with_alpha_identity()
        if label is not None:
            # The label is a read-only, unselectable field centred in the button.
            line_height = size * 1.15 + 4
            field = self.define_edit_text(None, font, width, line_height, None, size=size,
                                          color=text_color, text=label, readonly=True,
                                          noselect=True, align="center")
            ty = max(0.0, (height - line_height) / 2)
            records += ui8(0x07) + ui16(field.id) + ui16(2) + B.matrix(0, twips(ty)) \
                + B.cxform_with_alpha_identity()
        records += ui8(0)
        conds = []
        for names, key, code in handlers:
            b0 = b1 = 0
            for ev in names:
                b0 |= BUTTON_EVENTS[ev][0]
            if key is not None:
                b1 |= key << 1
            conds.append(bytes((b0, b1)) + code)
        actions = b""
        for i, c in enumerate(conds):
            size_field = 0 if i == len(conds) - 1 else len(c) + 2
            actions += ui16(size_field) + c
        offset = (2 + len(records)) if conds else 0
        body = ui8(0) + ui16(offset) + records + actions
        self.define(name, "button", T_DEFINE_BUTTON2, body)

    def sprite(self, name):
        s = self.s
        s.expect_op("{")
        timeline = Timeline()
        while not s.accept_op("}"):
            tok = s.peek()
            kw = s.expect_name("'frame'")
            if kw != "frame":
                raise s.error("a sprite holds frames only", tok)
            self.frame(timeline, tok, in_sprite=True)
        body = ui16(timeline.frames) + b"".join(timeline.tags) + tag(T_END, b"")
        self.define(name, "sprite", T_DEFINE_SPRITE, body)

    # --- frames -----------------------------------------------------------

    def frame(self, timeline, tok, in_sprite=False):
        s = self.s
        a = self.attrs(tok, "frame")
        label = a.text("label")
        a.finish()
        if label is not None:
            timeline.tags.append(tag(T_FRAME_LABEL, swf_string(label)))
        s.expect_op("{")
        while not s.accept_op("}"):
            item = s.peek()
            kw = s.expect_name("a frame item")
            if kw == "place":
                ch_name = s.expect_name("a character name")
                ch = self.chars.get(ch_name)
                if ch is None or ch.kind == "font":
                    raise s.error(f"'{ch_name}' is no character to place", item)
                a = self.attrs(item, f"place {ch_name}")
                clip = None
                if s.at_op("{"):
                    if ch.kind != "sprite":
                        raise s.error("event handlers belong to placed sprites", item)
                    clip = self.handlers(CLIP_EVENTS, allow_keys=True)
                else:
                    self.end_decl()
                timeline.tags.append(self.place(ch, a, clip))
            elif kw == "move":
                a = self.attrs(item, "move")
                self.end_decl()
                timeline.tags.append(self.place(None, a, None))
            elif kw == "remove":
                a = self.attrs(item, "remove")
                depth = a.require("depth", a.number)
                a.finish()
                self.end_decl()
                timeline.tags.append(tag(T_REMOVE_OBJECT2, ui16(depth)))
            elif kw == "actions":
                timeline.tags.append(tag(T_DO_ACTION, self.code_block()))
            elif kw == "initactions":
                if in_sprite:
                    raise s.error("init actions belong to the main timeline", item)
                ch_name = s.expect_name("a sprite name")
                ch = self.chars.get(ch_name)
                if ch is None or ch.kind != "sprite":
                    raise s.error(f"'{ch_name}' is no sprite", item)
                timeline.tags.append(tag(T_DO_INIT_ACTION, ui16(ch.id) + self.code_block()))
            elif kw == "tag":
                timeline.tags.append(self.raw_tag(self.attrs(item, "tag")))
                self.end_decl()
            else:
                raise s.error(f"unknown frame item '{kw}'", item)
        timeline.tags.append(tag(T_SHOW_FRAME, b""))
        timeline.frames += 1

    def place(self, ch, a, clip):
        depth = a.require("depth", a.number)
        x, y = a.number("x"), a.number("y")
        sx, sy = a.number("scalex"), a.number("scaley")
        name = a.text("name")
        a.finish()
        flags = 0x02 if ch is not None else 0x01
        body = ui16(depth)
        if ch is not None:
            body += ui16(ch.id)
        if x is not None or y is not None or sx is not None or sy is not None:
            flags |= 0x04
            sxv = None if sx is None else sx / 100.0
            syv = None if sy is None else sy / 100.0
            body += B.matrix(twips(x or 0), twips(y or 0), sxv, syv)
        if name is not None:
            flags |= 0x20
            body += swf_string(name)
        if clip:
            flags |= 0x80
            body += self.clip_actions(clip)
        return tag(T_PLACE_OBJECT2, ui8(flags) + body)

    def clip_actions(self, handlers):
        records = b""
        every = [0, 0, 0]
        for names, key, code in handlers:
            ev = [0, 0, 0]
            for n in names:
                for i, bit in enumerate(CLIP_EVENTS[n]):
                    ev[i] |= bit
            payload = code
            if key is not None:
                ev[2] |= 0x02
                payload = ui8(key) + code
            every = [e | v for e, v in zip(every, ev)]
            records += bytes(ev + [0]) + ui32(len(payload)) + payload
        return ui16(0) + bytes(every + [0]) + records + ui32(0)

    def raw_tag(self, a):
        code = a.require("code", a.number)
        data = a.text("hex", "")
        long_form = a.flag("long")
        a.finish()
        try:
            return tag(code, parse_hex(data), force_long=long_form)
        except EncodeError as exc:
            raise a.error(str(exc)) from exc

    # --- output -----------------------------------------------------------

    def build(self):
        body = rect(0, twips(self.width), 0, twips(self.height))
        body += ui16(int(round(self.rate * 256))) + ui16(self.root.frames)
        if self.version >= 8:
            # FileAttributes must be the first tag; AVM1, local file access unless asked.
            body += tag(T_FILE_ATTRIBUTES, ui32(0x01 if self.network else 0))
        if self.background is not None:
            body += tag(T_SET_BACKGROUND, B.rgb(self.background))
        body += b"".join(self.root.tags) + tag(T_END, b"")
        length = 8 + len(body)
        if self.compress:
            return b"CWS" + ui8(self.version) + ui32(length) + zlib.compress(body, 9)
        return b"FWS" + ui8(self.version) + ui32(length) + body


def build_movie(text, filename="<source>"):
    """The SWF bytes described by the source text."""
    builder = MovieBuilder(filename)
    try:
        builder.parse(text)
    except EncodeError as exc:
        raise SourceError(str(exc), filename, builder.s.peek().line) from exc
    return builder.build()
