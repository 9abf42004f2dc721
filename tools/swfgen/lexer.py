"""Tokenizer shared by the movie description and the action language."""

import re


class SourceError(Exception):
    """An error in the source text, with its file and line."""

    def __init__(self, message, filename="<source>", line=0):
        super().__init__(f"{filename}:{line}: {message}")
        self.filename = filename
        self.line = line
        self.message = message


class Token:
    __slots__ = ("kind", "value", "line")

    def __init__(self, kind, value, line):
        self.kind = kind  # 'name', 'num', 'str', 'color', 'op', 'eof'
        self.value = value
        self.line = line

    def __repr__(self):
        return f"Token({self.kind}, {self.value!r}, line {self.line})"


_PUNCT = sorted(
    """>>>= === !== >>> <<= >>= += -= *= /= %= &= |= ^= == != <= >= && || ++ -- << >>
    { } ( ) [ ] ; , . : ? = + - * / % < > ! & | ^ ~""".split(),
    key=len, reverse=True)

_NUMBER = re.compile(r"0[xX][0-9a-fA-F]+|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
_NAME = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")
_COLOR = re.compile(r"#([0-9a-fA-F]{6})(?![0-9a-zA-Z_])")
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "b": "\b", "f": "\f", "v": "\v",
            "0": "\0", "\\": "\\", "'": "'", '"': '"', "\n": ""}


def tokenize(text, filename="<source>"):
    tokens = []
    i, line, n = 0, 1, len(text)
    while i < n:
        ch = text[i]
        if ch == "\n":
            line += 1
            i += 1
            continue
        if ch in " \t\r\ufeff":
            i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise SourceError("unterminated comment", filename, line)
            line += text.count("\n", i, end)
            i = end + 2
            continue
        if ch in "\"'":
            value, i, line = _read_string(text, i, line, filename)
            tokens.append(Token("str", value, line))
            continue
        m = _COLOR.match(text, i)
        if m:
            tokens.append(Token("color", int(m.group(1), 16), line))
            i = m.end()
            continue
        m = _NUMBER.match(text, i)
        if m and (ch.isdigit() or (ch == "." and i + 1 < n and text[i + 1].isdigit())):
            s = m.group(0)
            if s[:2] in ("0x", "0X"):
                value = int(s, 16)
            elif re.fullmatch(r"\d+", s):
                value = int(s)
            else:
                value = float(s)
            tokens.append(Token("num", value, line))
            i = m.end()
            continue
        m = _NAME.match(text, i)
        if m:
            tokens.append(Token("name", m.group(0), line))
            i = m.end()
            continue
        for p in _PUNCT:
            if text.startswith(p, i):
                tokens.append(Token("op", p, line))
                i += len(p)
                break
        else:
            raise SourceError(f"unexpected character {ch!r}", filename, line)
    tokens.append(Token("eof", None, line))
    return tokens


def _read_string(text, i, line, filename):
    quote = text[i]
    start_line = line
    i += 1
    out = []
    while True:
        if i >= len(text):
            raise SourceError("unterminated string", filename, start_line)
        ch = text[i]
        if ch == quote:
            return "".join(out), i + 1, line
        if ch == "\n":
            raise SourceError("line break inside a string (use \\n)", filename, start_line)
        if ch == "\\":
            i += 1
            if i >= len(text):
                raise SourceError("unterminated string", filename, start_line)
            esc = text[i]
            if esc in _ESCAPES:
                out.append(_ESCAPES[esc])
                if esc == "\n":
                    line += 1
                i += 1
            elif esc in "xu":
                width = 2 if esc == "x" else 4
                digits = text[i + 1:i + 1 + width]
                if not re.fullmatch(r"[0-9a-fA-F]{%d}" % width, digits):
                    raise SourceError(f"bad \\{esc} escape", filename, line)
                out.append(chr(int(digits, 16)))
                i += 1 + width
            else:
                raise SourceError(f"unknown escape \\{esc}", filename, line)
            continue
        out.append(ch)
        i += 1


class TokenStream:
    def __init__(self, tokens, filename="<source>"):
        self.tokens = tokens
        self.pos = 0
        self.filename = filename

    def peek(self, ahead=0):
        return self.tokens[min(self.pos + ahead, len(self.tokens) - 1)]

    def next(self):
        tok = self.peek()
        if tok.kind != "eof":
            self.pos += 1
        return tok

    def error(self, message, tok=None):
        tok = tok or self.peek()
        return SourceError(message, self.filename, tok.line)

    def at(self, kind, value=None, ahead=0):
        tok = self.peek(ahead)
        return tok.kind == kind and (value is None or tok.value == value)

    def at_op(self, value, ahead=0):
        return self.at("op", value, ahead)

    def accept_op(self, value):
        if self.at_op(value):
            return self.next()
        return None

    def expect_op(self, value):
        if not self.at_op(value):
            raise self.error(f"expected '{value}', found {describe(self.peek())}")
        return self.next()

    def expect_name(self, what="a name"):
        if not self.at("name"):
            raise self.error(f"expected {what}, found {describe(self.peek())}")
        return self.next().value


def describe(tok):
    if tok.kind == "eof":
        return "the end of the file"
    if tok.kind == "str":
        return f"string {tok.value!r}"
    return f"'{tok.value}'"
