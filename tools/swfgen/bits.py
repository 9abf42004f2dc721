"""Low-level SWF encoding: bit fields, records and tag headers."""

import struct


class EncodeError(Exception):
    """A value does not fit the field it is written to."""


class BitWriter:
    """Writes bit fields most significant bit first, as the SWF format does."""

    def __init__(self):
        self._bytes = bytearray()
        self._acc = 0
        self._nbits = 0

    def ub(self, nbits, value):
        if nbits == 0:
            return
        if value < 0 or value >= (1 << nbits):
            raise EncodeError(f"{value} does not fit {nbits} unsigned bits")
        self._push(nbits, value)

    def sb(self, nbits, value):
        if nbits == 0:
            if value != 0:
                raise EncodeError(f"{value} does not fit 0 signed bits")
            return
        lo, hi = -(1 << (nbits - 1)), (1 << (nbits - 1)) - 1
        if value < lo or value > hi:
            raise EncodeError(f"{value} does not fit {nbits} signed bits")
        self._push(nbits, value & ((1 << nbits) - 1))

    def _push(self, nbits, value):
        for i in range(nbits - 1, -1, -1):
            self._acc = (self._acc << 1) | ((value >> i) & 1)
            self._nbits += 1
            if self._nbits == 8:
                self._bytes.append(self._acc)
                self._acc = 0
                self._nbits = 0

    def flush(self):
        """Pads the last partial byte with zero bits."""
        if self._nbits:
            self._bytes.append(self._acc << (8 - self._nbits))
            self._acc = 0
            self._nbits = 0

    def getvalue(self):
        self.flush()
        return bytes(self._bytes)


def signed_bits(*values):
    """Smallest signed field width that holds every value (0 when all are 0)."""
    n = 0
    for v in values:
        if v == 0:
            continue
        need = (v.bit_length() if v > 0 else (-v - 1).bit_length()) + 1
        n = max(n, need)
    return n


def unsigned_bits(*values):
    return max([v.bit_length() for v in values] + [0])


def ui8(v):
    return struct.pack("<B", v)


def ui16(v):
    if not 0 <= v <= 0xFFFF:
        raise EncodeError(f"{v} does not fit 16 bits")
    return struct.pack("<H", v)


def si16(v):
    if not -0x8000 <= v <= 0x7FFF:
        raise EncodeError(f"{v} does not fit 16 signed bits")
    return struct.pack("<h", v)


def ui32(v):
    return struct.pack("<I", v)


def swf_string(text):
    """A null-terminated UTF-8 string (SWF 6 and later)."""
    data = text.encode("utf-8")
    if b"\0" in data:
        raise EncodeError("strings cannot contain a NUL character")
    return data + b"\0"


def rect(xmin, xmax, ymin, ymax):
    """RECT record, coordinates in twips."""
    n = signed_bits(xmin, xmax, ymin, ymax)
    if n > 31:
        raise EncodeError("rectangle too large")
    w = BitWriter()
    w.ub(5, n)
    for v in (xmin, xmax, ymin, ymax):
        w.sb(n, v)
    return w.getvalue()


def fixed16(value):
    """16.16 fixed-point number as a signed integer."""
    return int(round(value * 65536))


def matrix(tx=0, ty=0, sx=None, sy=None, r0=None, r1=None):
    """MATRIX record. Translation in twips; scale and rotation as floats."""
    w = BitWriter()
    if sx is not None or sy is not None:
        a, d = fixed16(1.0 if sx is None else sx), fixed16(1.0 if sy is None else sy)
        n = max(signed_bits(a, d), 1)
        w.ub(1, 1)
        w.ub(5, n)
        w.sb(n, a)
        w.sb(n, d)
    else:
        w.ub(1, 0)
    if r0 is not None or r1 is not None:
        b, c = fixed16(r0 or 0.0), fixed16(r1 or 0.0)
        n = max(signed_bits(b, c), 1)
        w.ub(1, 1)
        w.ub(5, n)
        w.sb(n, b)
        w.sb(n, c)
    else:
        w.ub(1, 0)
    n = signed_bits(tx, ty)
    w.ub(5, n)
    w.sb(n, tx)
    w.sb(n, ty)
    return w.getvalue()


def cxform_with_alpha_identity():
    """CXFORMWITHALPHA with neither multiply nor add terms."""
    w = BitWriter()
    w.ub(1, 0)
    w.ub(1, 0)
    w.ub(4, 0)
    return w.getvalue()


def rgb(color):
    return bytes(((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF))


def rgba(color, alpha=0xFF):
    return rgb(color) + bytes((alpha,))


def tag(code, body, force_long=False):
    """Tag record: short header for bodies under 63 bytes, long otherwise."""
    if code < 0 or code > 0x3FF:
        raise EncodeError(f"tag code {code} out of range")
    n = len(body)
    if n < 0x3F and not force_long:
        return ui16((code << 6) | n) + body
    return ui16((code << 6) | 0x3F) + ui32(n) + body


def twips(pixels):
    return int(round(pixels * 20))
