"""Bit-exact checks of the record encoders against bytes worked out by hand."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from swfgen import actions as A  # noqa: E402
from swfgen import bits as B  # noqa: E402
from swfgen.compiler import compile_code  # noqa: E402


class BitFields(unittest.TestCase):
    def test_records(self):
        cases = [
            # 550 x 400 pixels: 15-bit fields 0, 11000, 0, 8000.
            ("rect 550x400", B.rect(0, 11000, 0, 8000), "78 00 05 5f 00 00 0f a0 00"),
            ("rect all zero", B.rect(0, 0, 0, 0), "00"),
            # Negative minimum: -40 needs 7 signed bits (1011000), 40 is 0101000.
            ("rect negative", B.rect(-40, 40, -40, 40), "3d 85 16 14 00"),
            # Translation only: 0 0 01010 0011001000 0110010000, padded.
            ("matrix translate", B.matrix(200, 400), "14 64 32 00"),
            ("matrix identity", B.matrix(), "00"),
            # Scale 2.0 = 0x20000 (19 signed bits), no rotation, no translation.
            ("matrix scale", B.matrix(0, 0, 2.0, 2.0), "cd 00 00 20 00 00 00"),
            ("cxform identity", B.cxform_with_alpha_identity(), "00"),
            ("ShowFrame", B.tag(1, b""), "40 00"),
            ("short tag 62 bytes", B.tag(12, bytes(62))[:2], "3e 03"),
            ("long tag 63 bytes", B.tag(12, bytes(63))[:6], "3f 03 3f 00 00 00"),
            ("forced long tag", B.tag(1, b"", force_long=True), "7f 00 00 00 00 00"),
            ("utf-8 string", B.swf_string("Да"), "d0 94 d0 b0 00"),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertEqual(got.hex(" "), expected)

    def test_fields_that_do_not_fit(self):
        w = B.BitWriter()
        for call in (lambda: w.ub(3, 8), lambda: w.ub(3, -1), lambda: w.sb(4, 8),
                     lambda: w.sb(4, -9), lambda: B.ui16(65536), lambda: B.si16(-32769),
                     lambda: B.swf_string("a\0b")):
            with self.assertRaises(B.EncodeError):
                call()

    def test_signed_bits_at_the_edges(self):
        for values, n in (((0,), 0), ((1,), 2), ((-1,), 1), ((-2,), 2), ((127,), 8),
                          ((-128,), 8), ((128,), 9), ((0, 15, -16), 5)):
            with self.subTest(values=values):
                self.assertEqual(B.signed_bits(*values), n)


class PushAndActions(unittest.TestCase):
    def test_push_operands(self):
        cases = [
            ("a", "96 03 00 00 61 00"),
            (1, "96 05 00 07 01 00 00 00"),
            (-2, "96 05 00 07 fe ff ff ff"),
            # 1.5 is 3ff8000000000000: the high half comes first, each half little-endian.
            (1.5, "96 09 00 06 00 00 f8 3f 00 00 00 00"),
            (2 ** 31, "96 09 00 06 00 00 e0 41 00 00 00 00"),
            (True, "96 02 00 05 01"),
            (False, "96 02 00 05 00"),
            (None, "96 01 00 02"),
            (A.UNDEFINED, "96 01 00 03"),
            (A.Register(3), "96 02 00 04 03"),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                self.assertEqual(A.push(value).hex(" "), expected)

    def test_compiled_code(self):
        hexname = lambda s: s.encode("utf-8").hex(" ")  # noqa: E731
        cases = [
            ('fscommand("Quit", "");',
             "83 10 00 " + hexname("FSCommand:Quit") + " 00 00 00"),
            ('fscommand("Quit");',
             "83 10 00 " + hexname("FSCommand:Quit") + " 00 00 00"),
            ('getURL("a.html", "_blank");',
             "83 0e 00 " + hexname("a.html") + " 00 " + hexname("_blank") + " 00 00"),
            # Computed argument: push url, push value of a, GetURL2 with no flags.
            ('fscommand("LoadData", a);',
             "96 14 00 00 " + hexname("FSCommand:LoadData") + " 00 96 03 00 00 61 00 1c 9a 01 00 00 00"),
            ('x = 1;', "96 03 00 00 78 00 96 05 00 07 01 00 00 00 1d 00"),
            ('stop();', "07 00"),
            ('gotoAndPlay(3);', "81 02 00 02 00 06 00"),
            ('gotoAndStop("end");', "8c 04 00 65 6e 64 00 00"),
            # while (a) {} : top: push a, get, not, if +5 (end); jump -17 (top)
            ('while (a) {}', "96 03 00 00 61 00 1c 12 9d 02 00 05 00 99 02 00 ee ff 00"),
            ('__raw("4c 17", 6);', "4c 17 06 00"),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(compile_code(source).hex(" "), expected)

    def test_forward_and_backward_branches_resolve_from_the_end_of_the_branch(self):
        items = []
        top, end = A.Label(), A.Label()
        items += [top, A.Raw(b"\x07"), A.Branch(A.IF, end), A.Raw(b"\x06"), A.Branch(A.JUMP, top), end]
        code = A.assemble(items)
        # If at 1 (ends at 6) -> end at 12: +6. Jump at 7 (ends at 12) -> top at 0: -12.
        self.assertEqual(code.hex(" "), "07 9d 02 00 06 00 06 99 02 00 f4 ff")

    def test_block_sizes_count_the_code_after_the_record(self):
        end = A.Label()
        code = A.assemble([A.define_function("f", ["a"], end), A.Raw(b"\x17\x17"), end])
        self.assertEqual(code.hex(" "), "9b 08 00 66 00 01 00 61 00 02 00 17 17")
        end = A.Label()
        code = A.assemble([A.define_function2("g", ["p"], end, register_count=1, flags=0x0102),
                           A.Raw(b"\x17"), end])
        self.assertEqual(code.hex(" "), "8e 0c 00 67 00 01 00 01 01 02 00 70 00 01 00 17")


if __name__ == "__main__":
    unittest.main()
