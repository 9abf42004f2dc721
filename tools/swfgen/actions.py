"""AVM1 action records and a small assembler that resolves jumps and block sizes."""

import struct

from .bits import EncodeError, si16, swf_string, ui8, ui16

# Action codes used by the compiler (codes >= 0x80 carry a length and payload).
END = 0x00
NEXT_FRAME = 0x04
PREV_FRAME = 0x05
PLAY = 0x06
STOP = 0x07
STOP_SOUNDS = 0x09
ADD = 0x0A
SUBTRACT = 0x0B
MULTIPLY = 0x0C
DIVIDE = 0x0D
NOT = 0x12
STRING_LENGTH = 0x14
STRING_EXTRACT = 0x15
POP = 0x17
TO_INTEGER = 0x18
GET_VARIABLE = 0x1C
SET_VARIABLE = 0x1D
TRACE = 0x26
RANDOM = 0x30
MB_STRING_LENGTH = 0x31
CHAR_TO_ASCII = 0x32
ASCII_TO_CHAR = 0x33
GET_TIME = 0x34
MB_STRING_EXTRACT = 0x35
DELETE = 0x3A
DELETE2 = 0x3B
DEFINE_LOCAL = 0x3C
CALL_FUNCTION = 0x3D
RETURN = 0x3E
MODULO = 0x3F
NEW_OBJECT = 0x40
DEFINE_LOCAL2 = 0x41
INIT_ARRAY = 0x42
INIT_OBJECT = 0x43
TYPEOF = 0x44
TARGET_PATH = 0x45
ADD2 = 0x47
LESS2 = 0x48
EQUALS2 = 0x49
TO_NUMBER = 0x4A
TO_STRING = 0x4B
PUSH_DUPLICATE = 0x4C
GET_MEMBER = 0x4E
SET_MEMBER = 0x4F
INCREMENT = 0x50
DECREMENT = 0x51
CALL_METHOD = 0x52
NEW_METHOD = 0x53
INSTANCE_OF = 0x54
BIT_AND = 0x60
BIT_OR = 0x61
BIT_XOR = 0x62
BIT_LSHIFT = 0x63
BIT_RSHIFT = 0x64
BIT_URSHIFT = 0x65
STRICT_EQUALS = 0x66
GREATER = 0x67
THROW = 0x2A
GOTO_FRAME = 0x81
GET_URL = 0x83
STORE_REGISTER = 0x87
CONSTANT_POOL = 0x88
GOTO_LABEL = 0x8C
DEFINE_FUNCTION2 = 0x8E
TRY = 0x8F
WITH = 0x94
PUSH = 0x96
JUMP = 0x99
GET_URL2 = 0x9A
DEFINE_FUNCTION = 0x9B
IF = 0x9D
GOTO_FRAME2 = 0x9F

# Push value type codes.
PUSH_STRING = 0
PUSH_FLOAT = 1
PUSH_NULL = 2
PUSH_UNDEFINED = 3
PUSH_REGISTER = 4
PUSH_BOOLEAN = 5
PUSH_DOUBLE = 6
PUSH_INTEGER = 7


class Undefined:
    """The AVM1 undefined value as a push operand."""

    def __repr__(self):
        return "undefined"


UNDEFINED = Undefined()


class Register:
    def __init__(self, number):
        self.number = number

    def __repr__(self):
        return f"r:{self.number}"


def record(code, payload=b""):
    """One action record: code, and for codes >= 0x80 a 16-bit length and payload."""
    if code >= 0x80:
        return ui8(code) + ui16(len(payload)) + payload
    if payload:
        raise EncodeError(f"action 0x{code:02X} takes no payload")
    return ui8(code)


def encode_double(value):
    """A push double: the two 32-bit halves of the IEEE value, high half first."""
    raw = struct.pack("<d", value)
    return raw[4:] + raw[:4]


def push_operand(value):
    if value is None:
        return ui8(PUSH_NULL)
    if value is UNDEFINED:
        return ui8(PUSH_UNDEFINED)
    if isinstance(value, Register):
        return ui8(PUSH_REGISTER) + ui8(value.number)
    if isinstance(value, bool):
        return ui8(PUSH_BOOLEAN) + ui8(1 if value else 0)
    if isinstance(value, int) and -0x80000000 <= value <= 0x7FFFFFFF:
        return ui8(PUSH_INTEGER) + struct.pack("<i", value)
    if isinstance(value, (int, float)):
        return ui8(PUSH_DOUBLE) + encode_double(float(value))
    if isinstance(value, str):
        return ui8(PUSH_STRING) + swf_string(value)
    raise EncodeError(f"cannot push {value!r}")


def push(*values):
    return record(PUSH, b"".join(push_operand(v) for v in values))


# --- assembler items ------------------------------------------------------


class Label:
    def __init__(self, name=""):
        self.name = name

    def __repr__(self):
        return f"Label({self.name})"


class Raw:
    """Bytes emitted as they are."""

    def __init__(self, data):
        self.data = bytes(data)

    def size(self):
        return len(self.data)

    def encode(self, here, pos):
        return self.data


class Branch:
    """Jump or If to a label; the offset counts from the end of this record."""

    def __init__(self, code, target):
        self.code = code
        self.target = target

    def size(self):
        return 5

    def encode(self, here, pos):
        return record(self.code, si16(pos[self.target] - (here + 5)))


class Block:
    """A record whose payload ends in one or more 16-bit sizes of the code after it.

    `head` is the payload before the sizes and `tail` the payload after them;
    each size runs from `starts[i]` (None: the end of this record) to `ends[i]`.
    """

    def __init__(self, code, head, ends, starts=None, tail=b""):
        self.code = code
        self.head = head
        self.tail = tail
        self.ends = ends
        self.starts = starts or [None] * len(ends)

    def size(self):
        return 3 + len(self.head) + 2 * len(self.ends) + len(self.tail)

    def encode(self, here, pos):
        after = here + self.size()
        sizes = b""
        for start, end in zip(self.starts, self.ends):
            begin = after if start is None else pos[start]
            n = pos[end] - begin
            if n < 0 or n > 0xFFFF:
                raise EncodeError("code block larger than 65535 bytes")
            sizes += ui16(n)
        return record(self.code, self.head + sizes + self.tail)


def define_function(name, params, end):
    head = swf_string(name) + ui16(len(params)) + b"".join(swf_string(p) for p in params)
    return Block(DEFINE_FUNCTION, head, [end])


def define_function2(name, params, end, register_count=0, flags=0, registers=None):
    """DefineFunction2; a parameter in register 0 is a named local variable."""
    registers = registers or [0] * len(params)
    # The flags are two bit-field bytes, the preload and suppress bits first.
    head = swf_string(name) + ui16(len(params)) + ui8(register_count)
    head += bytes(((flags >> 8) & 0xFF, flags & 0xFF))
    head += b"".join(ui8(r) + swf_string(p) for r, p in zip(registers, params))
    return Block(DEFINE_FUNCTION2, head, [end])


def with_block(end):
    return Block(WITH, b"", [end])


class TryBlock:
    """ActionTry with its try, catch and finally bodies delimited by labels."""

    def __init__(self, try_end, catch_end, finally_end, catch_name=None, catch_register=None,
                 has_catch=True, has_finally=False):
        self.try_end, self.catch_end, self.finally_end = try_end, catch_end, finally_end
        self.catch_name, self.catch_register = catch_name, catch_register
        self.has_catch, self.has_finally = has_catch, has_finally

    def _target(self):
        if self.catch_register is not None:
            return ui8(self.catch_register)
        return swf_string(self.catch_name or "")

    def size(self):
        return 3 + 1 + 6 + len(self._target())

    def encode(self, here, pos):
        after = here + self.size()
        flags = (0x04 if self.catch_register is not None else 0)
        flags |= (0x02 if self.has_finally else 0) | (0x01 if self.has_catch else 0)
        try_size = pos[self.try_end] - after
        catch_size = pos[self.catch_end] - pos[self.try_end]
        finally_size = pos[self.finally_end] - pos[self.catch_end]
        payload = ui8(flags) + ui16(try_size) + ui16(catch_size) + ui16(finally_size) + self._target()
        return record(TRY, payload)


def assemble(items):
    """Lays out the items and returns the action bytes (without the end record)."""
    pos = {}
    here = 0
    for item in items:
        if isinstance(item, Label):
            pos[item] = here
        else:
            here += item.size()
    out = bytearray()
    here = 0
    for item in items:
        if isinstance(item, Label):
            continue
        data = item.encode(here, pos)
        if len(data) != item.size():
            raise AssertionError("action size changed while encoding")
        out += data
        here += len(data)
    return bytes(out)


def parse_hex(text):
    """Bytes from a hexadecimal text; blanks and commas are ignored."""
    cleaned = "".join(ch for ch in text if ch not in " \t\r\n,")
    try:
        return bytes.fromhex(cleaned)
    except ValueError as exc:
        raise EncodeError(f"bad hexadecimal bytes: {text!r}") from exc
