"""A small SWF reader, AVM1 disassembler and interpreter used by the tests.

Written independently of the encoder: it decodes from the format's layout, so
that the tests check the writer against a second reading of the bytes.
"""

import struct
import zlib

OPNAMES = {
    0x00: "End", 0x04: "NextFrame", 0x05: "PrevFrame", 0x06: "Play", 0x07: "Stop",
    0x09: "StopSounds", 0x0A: "Add", 0x0B: "Subtract", 0x0C: "Multiply", 0x0D: "Divide",
    0x12: "Not", 0x14: "StringLength", 0x15: "StringExtract", 0x17: "Pop", 0x18: "ToInteger",
    0x1C: "GetVariable", 0x1D: "SetVariable", 0x26: "Trace", 0x2A: "Throw", 0x30: "Random",
    0x31: "MBStringLength", 0x32: "CharToAscii", 0x33: "AsciiToChar", 0x34: "GetTime",
    0x35: "MBStringExtract", 0x3A: "Delete", 0x3B: "Delete2", 0x3C: "DefineLocal",
    0x3D: "CallFunction", 0x3E: "Return", 0x3F: "Modulo", 0x40: "NewObject",
    0x41: "DefineLocal2", 0x42: "InitArray", 0x43: "InitObject", 0x44: "TypeOf",
    0x45: "TargetPath", 0x47: "Add2", 0x48: "Less2", 0x49: "Equals2", 0x4A: "ToNumber",
    0x4B: "ToString", 0x4C: "PushDuplicate", 0x4E: "GetMember", 0x4F: "SetMember",
    0x50: "Increment", 0x51: "Decrement", 0x52: "CallMethod", 0x53: "NewMethod",
    0x54: "InstanceOf", 0x60: "BitAnd", 0x61: "BitOr", 0x62: "BitXor", 0x63: "BitLShift",
    0x64: "BitRShift", 0x65: "BitURShift", 0x66: "StrictEquals", 0x67: "Greater",
    0x81: "GotoFrame", 0x83: "GetURL", 0x87: "StoreRegister", 0x88: "ConstantPool",
    0x8C: "GoToLabel", 0x8E: "DefineFunction2", 0x8F: "Try", 0x94: "With", 0x96: "Push",
    0x99: "Jump", 0x9A: "GetURL2", 0x9B: "DefineFunction", 0x9D: "If", 0x9F: "GotoFrame2",
}

TAGNAMES = {0: "End", 1: "ShowFrame", 2: "DefineShape", 9: "SetBackgroundColor",
            12: "DoAction", 26: "PlaceObject2", 28: "RemoveObject2", 34: "DefineButton2",
            37: "DefineEditText", 39: "DefineSprite", 43: "FrameLabel", 48: "DefineFont2",
            59: "DoInitAction", 69: "FileAttributes", 75: "DefineFont3"}


class FormatError(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos
        self.bitpos = 0

    def u8(self):
        self.align()
        if self.pos >= len(self.data):
            raise FormatError("read past the end")
        v = self.data[self.pos]
        self.pos += 1
        return v

    def u16(self):
        self.align()
        v = struct.unpack_from("<H", self.data, self.pos)[0]
        self.pos += 2
        return v

    def s16(self):
        self.align()
        v = struct.unpack_from("<h", self.data, self.pos)[0]
        self.pos += 2
        return v

    def u32(self):
        self.align()
        v = struct.unpack_from("<I", self.data, self.pos)[0]
        self.pos += 4
        return v

    def bytes(self, n):
        self.align()
        if self.pos + n > len(self.data):
            raise FormatError("read past the end")
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v

    def string(self):
        self.align()
        end = self.data.index(b"\0", self.pos)
        v = self.data[self.pos:end].decode("utf-8")
        self.pos = end + 1
        return v

    def ub(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos]
            bit = (byte >> (7 - self.bitpos)) & 1
            v = (v << 1) | bit
            self.bitpos += 1
            if self.bitpos == 8:
                self.bitpos = 0
                self.pos += 1
        return v

    def sb(self, n):
        v = self.ub(n)
        if n and v & (1 << (n - 1)):
            v -= 1 << n
        return v

    def align(self):
        if self.bitpos:
            self.bitpos = 0
            self.pos += 1

    def rect(self):
        n = self.ub(5)
        r = tuple(self.sb(n) for _ in range(4))
        self.align()
        return r

    def matrix(self):
        m = {"sx": 1.0, "sy": 1.0, "tx": 0, "ty": 0}
        if self.ub(1):
            n = self.ub(5)
            m["sx"], m["sy"] = self.sb(n) / 65536, self.sb(n) / 65536
        if self.ub(1):
            n = self.ub(5)
            m["r0"], m["r1"] = self.sb(n) / 65536, self.sb(n) / 65536
        n = self.ub(5)
        m["tx"], m["ty"] = self.sb(n), self.sb(n)
        self.align()
        return m


class Tag:
    def __init__(self, code, body, offset, long_form):
        self.code = code
        self.body = body
        self.offset = offset
        self.long_form = long_form
        self.name = TAGNAMES.get(code, f"Tag{code}")

    def __repr__(self):
        return f"{self.name}({len(self.body)})"


class Movie:
    pass


def read_tags(data, pos, end):
    tags = []
    while pos < end:
        start = pos
        head = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        code, length = head >> 6, head & 0x3F
        long_form = length == 0x3F
        if long_form:
            length = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        if pos + length > end:
            raise FormatError(f"tag {code} runs past its container")
        tags.append(Tag(code, data[pos:pos + length], start, long_form))
        pos += length
        if code == 0:
            break
    if pos != end:
        raise FormatError(f"{end - pos} bytes after the end tag")
    return tags


def read_swf(data):
    sig = data[:3]
    m = Movie()
    m.signature = sig.decode("ascii")
    m.version = data[3]
    m.file_length = struct.unpack_from("<I", data, 4)[0]
    if sig == b"CWS":
        body = zlib.decompress(data[8:])
    elif sig == b"FWS":
        body = data[8:]
    else:
        raise FormatError("not a SWF file")
    full = data[:8] + body
    if len(full) != m.file_length:
        raise FormatError(f"file length field {m.file_length}, actual {len(full)}")
    r = Reader(full, 8)
    m.frame_size = r.rect()
    m.frame_rate = r.u16() / 256
    m.frame_count = r.u16()
    m.tags = read_tags(full, r.pos, len(full))
    return m


# --- actions ----------------------------------------------------------------


class Instr:
    def __init__(self, offset, code, size, args):
        self.offset = offset
        self.code = code
        self.size = size
        self.args = args
        self.name = OPNAMES.get(code, f"Op{code:02X}")

    @property
    def end(self):
        return self.offset + self.size

    def __repr__(self):
        return f"{self.offset}: {self.name} {self.args}" if self.args is not None else f"{self.offset}: {self.name}"


def read_push_values(payload):
    r = Reader(payload)
    values = []
    while r.pos < len(payload):
        t = r.u8()
        if t == 0:
            values.append(r.string())
        elif t == 1:
            values.append(struct.unpack("<f", r.bytes(4))[0])
        elif t == 2:
            values.append(None)
        elif t == 3:
            values.append(UNDEF)
        elif t == 4:
            values.append(("register", r.u8()))
        elif t == 5:
            values.append(bool(r.u8()))
        elif t == 6:
            raw = r.bytes(8)
            values.append(struct.unpack("<d", raw[4:] + raw[:4])[0])
        elif t == 7:
            values.append(struct.unpack("<i", r.bytes(4))[0])
        elif t == 8:
            values.append(("constant", r.u8()))
        elif t == 9:
            values.append(("constant", r.u16()))
        else:
            raise FormatError(f"push type {t}")
    return values


class _Undefined:
    def __repr__(self):
        return "undefined"


UNDEF = _Undefined()


def decode_action(code, payload, offset, size):
    r = Reader(payload)
    if code == 0x96:
        return read_push_values(payload)
    if code in (0x99, 0x9D):
        return offset + size + struct.unpack("<h", payload)[0]
    if code == 0x83:
        url = r.string()
        return (url, r.string())
    if code in (0x81,):
        return r.u16()
    if code in (0x8C,):
        return r.string()
    if code in (0x9A, 0x9F, 0x87):
        return payload[0]
    if code == 0x9B:
        name = r.string()
        params = [r.string() for _ in range(r.u16())]
        return {"name": name, "params": params, "size": r.u16()}
    if code == 0x8E:
        name = r.string()
        nparams = r.u16()
        regs = r.u8()
        flags = r.u16()
        params = []
        for _ in range(nparams):
            reg = r.u8()
            params.append((reg, r.string()))
        return {"name": name, "params": [p for _, p in params], "registers": regs,
                "flags": flags, "param_registers": [reg for reg, _ in params], "size": r.u16()}
    if code == 0x94:
        return {"size": r.u16()}
    if code == 0x8F:
        flags = r.u8()
        d = {"flags": flags, "try": r.u16(), "catch": r.u16(), "finally": r.u16()}
        d["catch_target"] = ("register", r.u8()) if flags & 0x04 else r.string()
        return d
    return payload if payload else None


def disassemble(code):
    """Instructions of one action stream, up to and including its end record."""
    out = []
    pos = 0
    while pos < len(code):
        op = code[pos]
        if op >= 0x80:
            length = struct.unpack_from("<H", code, pos + 1)[0]
            size = 3 + length
            payload = code[pos + 3:pos + size]
            if len(payload) != length:
                raise FormatError(f"action at {pos} runs past the end")
        else:
            size, payload = 1, b""
        out.append(Instr(pos, op, size, decode_action(op, payload, pos, size)))
        pos += size
        if op == 0:
            break
    if not out or out[-1].code != 0:
        raise FormatError("action stream has no end record")
    if pos != len(code):
        raise FormatError(f"{len(code) - pos} bytes after the end record")
    return out


def check_structure(instrs):
    """Every jump and every block size must land on an instruction boundary."""
    starts = {i.offset for i in instrs} | {instrs[-1].end}
    for i in instrs:
        targets = []
        if i.code in (0x99, 0x9D):
            targets.append(i.args)
        elif i.code in (0x9B, 0x8E, 0x94):
            targets.append(i.end + i.args["size"])
        elif i.code == 0x8F:
            a = i.args
            targets += [i.end + a["try"], i.end + a["try"] + a["catch"],
                        i.end + a["try"] + a["catch"] + a["finally"]]
        for t in targets:
            if t not in starts:
                raise FormatError(f"{i!r} points to {t}, inside an instruction")


def names(instrs):
    return [i.name for i in instrs]


# --- where actions live -------------------------------------------------------


def button_actions(body):
    """(condition flags, action bytes) of a DefineButton2 body."""
    r = Reader(body)
    r.u16()  # id
    r.u8()
    offset = r.u16()
    if offset == 0:
        return []
    pos = 3 + offset
    out = []
    while True:
        size = struct.unpack_from("<H", body, pos)[0]
        flags = struct.unpack_from("<H", body, pos + 2)[0]
        end = pos + size if size else len(body)
        out.append((body[pos + 2], body[pos + 3], body[pos + 4:end]))
        del flags
        if size == 0:
            return out
        pos = end


def button_records(body):
    r = Reader(body)
    r.u16()
    r.u8()
    r.u16()
    records = []
    while True:
        flags = r.u8()
        if flags == 0:
            return records
        cid, depth = r.u16(), r.u16()
        m = r.matrix()
        r.ub(2)
        r.align()
        records.append({"states": flags, "id": cid, "depth": depth, "matrix": m})


def place_object2(body, version=8):
    r = Reader(body)
    flags = r.u8()
    p = {"flags": flags, "depth": r.u16()}
    if flags & 0x02:
        p["id"] = r.u16()
    if flags & 0x04:
        p["matrix"] = r.matrix()
    if flags & 0x20:
        p["name"] = r.string()
    if flags & 0x80:
        r.u16()
        p["all_events"] = r.u32()
        p["clip_actions"] = []
        while True:
            ev = r.u32()
            if ev == 0:
                break
            size = r.u32()
            data = r.bytes(size)
            key = None
            if ev & 0x00020000:
                key, data = data[0], data[1:]
            p["clip_actions"].append((ev, key, data))
    return p


def edit_text(body):
    r = Reader(body)
    t = {"id": r.u16(), "bounds": r.rect()}
    b1, b2 = r.u8(), r.u8()
    t["flags"] = (b1, b2)
    if b1 & 0x01:
        t["font"] = r.u16()
        t["size"] = r.u16()
    if b1 & 0x04:
        t["color"] = r.bytes(4)
    if b1 & 0x02:
        t["maxlength"] = r.u16()
    if b2 & 0x20:
        t["align"] = r.u8()
        t["margins"] = (r.u16(), r.u16(), r.u16(), r.s16())
    t["var"] = r.string()
    if b1 & 0x80:
        t["text"] = r.string()
    if r.pos != len(body):
        raise FormatError("DefineEditText longer than its fields")
    return t


def action_blocks(tags):
    """(where, action bytes) for every action stream among the tags, sprites included."""
    out = []
    for t in tags:
        if t.code == 12:
            out.append(("DoAction", t.body))
        elif t.code == 59:
            out.append(("DoInitAction", t.body[2:]))
        elif t.code == 34:
            out += [("Button", a) for _, _, a in button_actions(t.body)]
        elif t.code == 26 and t.body[0] & 0x80:
            out += [("ClipEvent", a) for _, _, a in place_object2(t.body)["clip_actions"]]
        elif t.code == 39:
            out += action_blocks(read_tags(t.body, 4, len(t.body)))
    return out


# --- a small interpreter -------------------------------------------------------


class Function:
    def __init__(self, name, params, code, start, end):
        self.name, self.params, self.code, self.start, self.end = name, params, code, start, end


class ThrownValue(Exception):
    def __init__(self, value):
        super().__init__(repr(value))
        self.value = value


def to_number(v):
    if isinstance(v, bool):
        return 1 if v else 0
    if isinstance(v, (int, float)):
        return v
    if isinstance(v, str):
        try:
            f = float(v)
            return int(f) if f.is_integer() else f
        except ValueError:
            return float("nan")
    return float("nan") if v is UNDEF or v is None else 0


def to_string(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    if v is UNDEF:
        return ""  # SWF 6 string conversion of undefined in the cases tested here
    if v is None:
        return "null"
    return str(v)


def truthy(v):
    if isinstance(v, str):
        return v != ""
    if v is UNDEF or v is None:
        return False
    if isinstance(v, (int, float)):
        return v != 0 and v == v
    return bool(v)


class Interpreter:
    """Runs the subset of AVM1 that the compiler emits, on plain Python values.

    Variables live in `globals`; fscommand and getURL calls are recorded in `urls`,
    trace output in `traces`, frame control in `frame_ops`.
    """

    def __init__(self, max_steps=100000):
        self.globals = {}
        self.urls = []
        self.traces = []
        self.frame_ops = []
        self.max_steps = max_steps
        self.steps = 0

    def run(self, code):
        self.execute(code, 0, len(code), [self.globals])

    def lookup(self, scopes, name):
        if name.startswith("_root.") or name.startswith("/:"):
            return self.globals.get(name.split(".", 1)[1] if "." in name else name[2:], UNDEF)
        for s in reversed(scopes):
            if isinstance(s, dict) and name in s:
                return s[name]
        return UNDEF

    def assign(self, scopes, name, value):
        if name.startswith("_root.") or name.startswith("/:"):
            self.globals[name.split(".", 1)[1] if "." in name else name[2:]] = value
            return
        for s in reversed(scopes):
            if isinstance(s, dict) and name in s:
                s[name] = value
                return
        # New variables go to the innermost timeline-or-with scope's owner: the timeline.
        self.globals[name] = value

    def call(self, fn, args, this=None):
        if callable(fn):
            return fn(*args)
        local = {p: (args[i] if i < len(args) else UNDEF) for i, p in enumerate(fn.params)}
        local["this"] = this
        local["arguments"] = list(args)
        result = self.execute(fn.code, fn.start, fn.end, [self.globals, local])
        return UNDEF if result is None else result

    def member(self, obj, prop):
        if isinstance(obj, str):
            return {"length": len(obj),
                    "substring": lambda a, b=None: obj[int(a):None if b is None else int(b)],
                    "substr": lambda a, n=None: obj[int(a):None if n is None else int(a) + int(n)],
                    "indexOf": lambda s, start=0: obj.find(s, int(start)),
                    "lastIndexOf": lambda s: obj.rfind(s),
                    "charAt": lambda i: obj[int(i):int(i) + 1],
                    "split": lambda sep: obj.split(sep),
                    "toUpperCase": lambda: obj.upper()}.get(prop, UNDEF)
        if isinstance(obj, list):
            if prop == "length":
                return len(obj)
            if prop == "push":
                return lambda *a: (obj.extend(a), len(obj))[1]
            if prop == "join":
                return lambda sep=",": sep.join(to_string(x) for x in obj)
            i = int(to_number(prop)) if to_number(prop) == to_number(prop) else -1
            return obj[i] if 0 <= i < len(obj) else UNDEF
        if isinstance(obj, dict):
            return obj.get(to_string(prop), UNDEF)
        return UNDEF

    def execute(self, code, start, end, scopes):
        stack = []
        pos = start

        def pop():
            return stack.pop() if stack else UNDEF

        while pos < end:
            self.steps += 1
            if self.steps > self.max_steps:
                raise RuntimeError("too many steps")
            op = code[pos]
            if op == 0:
                return None
            if op >= 0x80:
                length = struct.unpack_from("<H", code, pos + 1)[0]
                payload = code[pos + 3:pos + 3 + length]
                nxt = pos + 3 + length
            else:
                payload, nxt = b"", pos + 1
            args = decode_action(op, payload, pos, nxt - pos)
            name = OPNAMES.get(op)
            if name is None:
                raise FormatError(f"unknown action 0x{op:02X}")
            if op == 0x96:
                stack.extend(args)
            elif op == 0x17:
                pop()
            elif op == 0x4C:
                v = pop()
                stack += [v, v]
            elif op == 0x1C:
                stack.append(self.lookup(scopes, to_string(pop())))
            elif op == 0x1D:
                v = pop()
                self.assign(scopes, to_string(pop()), v)
            elif op == 0x3C:
                v = pop()
                scopes[-1][to_string(pop())] = v
            elif op == 0x41:
                scopes[-1].setdefault(to_string(pop()), UNDEF)
            elif op in (0x0B, 0x0C, 0x0D, 0x3F, 0x48, 0x67, 0x60, 0x61, 0x62, 0x63, 0x64):
                b, a = pop(), pop()
                stack.append(self.arith(op, a, b))
            elif op == 0x47:
                b, a = pop(), pop()
                if isinstance(a, str) or isinstance(b, str):
                    stack.append(to_string(a) + to_string(b))
                else:
                    stack.append(to_number(a) + to_number(b))
            elif op == 0x49:
                b, a = pop(), pop()
                stack.append(self.loose_equals(a, b))
            elif op == 0x66:
                b, a = pop(), pop()
                stack.append(type(a) is type(b) and a == b)
            elif op == 0x12:
                stack.append(not truthy(pop()))
            elif op == 0x50:
                stack.append(to_number(pop()) + 1)
            elif op == 0x51:
                stack.append(to_number(pop()) - 1)
            elif op == 0x4B:
                stack.append(to_string(pop()))
            elif op == 0x4A:
                stack.append(to_number(pop()))
            elif op == 0x18:
                stack.append(int(to_number(pop())))
            elif op == 0x14:
                stack.append(len(to_string(pop())))
            elif op == 0x15:
                n, i, s = int(to_number(pop())), int(to_number(pop())), to_string(pop())
                stack.append(s[max(i - 1, 0):max(i - 1, 0) + n])
            elif op == 0x44:
                v = pop()
                stack.append("string" if isinstance(v, str) else "boolean" if isinstance(v, bool)
                             else "number" if isinstance(v, (int, float)) else "undefined"
                             if v is UNDEF else "null" if v is None else "function"
                             if isinstance(v, Function) else "object")
            elif op == 0x99:
                nxt = args
            elif op == 0x9D:
                if truthy(pop()):
                    nxt = args
            elif op == 0x26:
                self.traces.append(to_string(pop()))
            elif op == 0x83:
                self.urls.append(args)
            elif op == 0x9A:
                target = to_string(pop())
                self.urls.append((to_string(pop()), target))
            elif op in (0x04, 0x05, 0x06, 0x07):
                self.frame_ops.append(name)
            elif op in (0x81, 0x8C):
                self.frame_ops.append((name, args))
            elif op == 0x9F:
                self.frame_ops.append((name, pop(), args))
            elif op in (0x9B, 0x8E):
                fn = Function(args["name"], args["params"], code, nxt, nxt + args["size"])
                if args["name"]:
                    self.assign(scopes, args["name"], fn) if len(scopes) == 1 else \
                        scopes[-1].__setitem__(args["name"], fn)
                else:
                    stack.append(fn)
                nxt += args["size"]
            elif op == 0x3D:
                fname = to_string(pop())
                n = int(to_number(pop()))
                call_args = [pop() for _ in range(n)]
                stack.append(self.call(self.lookup(scopes, fname), call_args))
            elif op == 0x52:
                mname, obj = pop(), pop()
                n = int(to_number(pop()))
                call_args = [pop() for _ in range(n)]
                fn = obj if mname is UNDEF or mname == "" else self.member(obj, to_string(mname))
                stack.append(self.call(fn, call_args, obj))
            elif op == 0x3E:
                return pop()
            elif op == 0x4E:
                prop, obj = pop(), pop()
                stack.append(self.member(obj, prop if isinstance(obj, list) else to_string(prop)))
            elif op == 0x4F:
                v, prop, obj = pop(), pop(), pop()
                if isinstance(obj, dict):
                    obj[to_string(prop)] = v
                elif isinstance(obj, list):
                    i = int(to_number(prop))
                    obj.extend([UNDEF] * (i + 1 - len(obj)))
                    obj[i] = v
            elif op == 0x42:
                n = int(to_number(pop()))
                stack.append([pop() for _ in range(n)])
            elif op == 0x43:
                n = int(to_number(pop()))
                obj = {}
                for _ in range(n):
                    v = pop()
                    obj[to_string(pop())] = v
                stack.append(obj)
            elif op == 0x40:
                cname = to_string(pop())
                n = int(to_number(pop()))
                call_args = [pop() for _ in range(n)]
                stack.append(list(call_args) if cname == "Array" else {})
            elif op == 0x3B:
                vname = to_string(pop())
                found = False
                for s in reversed(scopes):
                    if isinstance(s, dict) and vname in s:
                        del s[vname]
                        found = True
                        break
                stack.append(found)
            elif op == 0x94:
                obj = pop()
                body_end = nxt + args["size"]
                result = self.execute(code, nxt, body_end, scopes + [obj])
                if result is not None:
                    return result
                nxt = body_end
            elif op == 0x8F:
                a = args
                t0 = nxt
                t1 = t0 + a["try"]
                t2 = t1 + a["catch"]
                t3 = t2 + a["finally"]
                try:
                    result = self.execute(code, t0, t1, scopes)
                except ThrownValue as exc:
                    if not a["flags"] & 0x01:
                        raise
                    scopes[-1][a["catch_target"]] = exc.value
                    result = self.execute(code, t1, t2, scopes)
                if a["flags"] & 0x02:
                    self.execute(code, t2, t3, scopes)
                if result is not None:
                    return result
                nxt = t3
            elif op == 0x2A:
                raise ThrownValue(pop())
            else:
                raise FormatError(f"the test interpreter does not run {name}")
            pos = nxt
        return None

    @staticmethod
    def arith(op, a, b):
        a, b = to_number(a), to_number(b)
        if op == 0x0B:
            return a - b
        if op == 0x0C:
            return a * b
        if op == 0x0D:
            return a / b if b else float("inf")
        if op == 0x3F:
            return a % b
        if op == 0x48:
            return a < b
        if op == 0x67:
            return a > b
        a, b = int(a) & 0xFFFFFFFF, int(b) & 0xFFFFFFFF
        r = {0x60: a & b, 0x61: a | b, 0x62: a ^ b, 0x63: a << (b & 31),
             0x64: (a - (1 << 32) if a & 0x80000000 else a) >> (b & 31)}[op] & 0xFFFFFFFF
        return r - (1 << 32) if r & 0x80000000 else r

    @staticmethod
    def loose_equals(a, b):
        if isinstance(a, str) and isinstance(b, str):
            return a == b
        if (a is UNDEF or a is None) or (b is UNDEF or b is None):
            return (a is UNDEF or a is None) and (b is UNDEF or b is None)
        return to_number(a) == to_number(b)
