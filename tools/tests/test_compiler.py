"""The action language: compiled code is disassembled, checked and run."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)

from swfgen.compiler import compile_code  # noqa: E402
from swfgen.lexer import SourceError  # noqa: E402
from swfread import Function, Interpreter, check_structure, disassemble, names  # noqa: E402


def run(source, version=8):
    code = compile_code(source, version=version)
    check_structure(disassemble(code))
    vm = Interpreter()
    vm.run(code)
    return vm


class Semantics(unittest.TestCase):
    """Programs whose results depend on every jump and block size being right."""

    CASES = [
        ("arithmetic and precedence", "r = 2 + 3 * 4 - 10 / 5 % 3;", {"r": 12.0}),
        ("unary minus and not", "a = 5; r = -a + 1; n = !a; m = -(-3);", {"r": -4, "n": False, "m": 3}),
        ("string concatenation", 'n = 4; r = "n=" + n + ";" + "Ж";', {"r": "n=4;Ж"}),
        ("comparisons", "a = 1 < 2; b = 2 <= 2; c = 3 > 4; d = 3 >= 4; e = 1 == 1; f = 1 != 1;",
         {"a": True, "b": True, "c": False, "d": False, "e": True, "f": False}),
        ("strict equality", 'a = 1 === 1; b = "1" === 1; c = "1" !== 1;',
         {"a": True, "b": False, "c": True}),
        ("&& and || short-circuit and keep the deciding value",
         'calls = 0; function hit() { calls += 1; return 7; }'
         ' a = 0 && hit(); b = 1 && hit(); c = "x" || hit(); d = "" || hit();',
         {"a": 0, "b": 7, "c": "x", "d": 7, "calls": 2}),
        ("if / else if / else",
         "function cls(n) { if (n < 0) { return \"neg\"; } else if (n == 0) return \"zero\";"
         " else { return \"pos\"; } } a = cls(-1); b = cls(0); c = cls(5);",
         {"a": "neg", "b": "zero", "c": "pos"}),
        ("if without else", "x = 1; if (x == 2) { x = 10; } y = x;", {"y": 1}),
        ("while with break and continue",
         "i = 0; t = 0; while (true) { i++; if (i % 2 == 0) continue; if (i > 9) break; t += i; }",
         {"t": 25, "i": 11}),
        ("do-while runs once", "n = 0; do { n++; } while (n < 0);", {"n": 1}),
        ("for loop with nested loops and break",
         "t = 0; for (var i = 0; i < 4; i++) { for (var j = 0; j < 4; j++) { if (j > i) break; t += 1; } }",
         {"t": 10}),
        ("ternary", 'a = 3; r = a > 2 ? "big" : "small"; s = a > 5 ? "big" : "small";',
         {"r": "big", "s": "small"}),
        ("functions: recursion and locals",
         "function fact(n) { if (n <= 1) return 1; var m = n - 1; return n * fact(m); }"
         " r = fact(6); m = 99;", {"r": 720, "m": 99}),
        ("functions are hoisted", "r = twice(4); function twice(x) { return x * 2; }", {"r": 8}),
        ("function expression", "f = function (a, b) { return a - b; }; r = f(9, 4);", {"r": 5}),
        ("string built-ins",
         's = "Привет, мир"; a = s.length; b = s.substring(0, 6); c = s.indexOf("мир");'
         ' d = substring("abcdef", 2, 3); e = length("abc"); f = String(12) + Number("3");',
         {"a": 11, "b": "Привет", "c": 8, "d": "bcd", "e": 3, "f": "123"}),
        ("arrays and objects",
         "a = [1, 2, 3]; a[3] = 4; n = a.length; o = {k: \"v\", n: 2}; o.n += 5; v = o.k + o.n;",
         {"n": 4, "v": "v7"}),
        ("compound assignment and increments",
         "x = 10; x -= 3; x *= 2; x /= 7; x++; x++; x--; y = 1; y <<= 4; y |= 1;",
         {"x": 3.0, "y": 17}),
        ("with block", "o = {a: 5}; with (o) { r = a; }", {"r": 5}),
        ("try / catch / finally",
         'function f() { throw "bad"; } try { f(); r = "no"; } catch (e) { r = "caught " + e; }'
         ' finally { fin = true; }', {"r": "caught bad", "fin": True}),
        ("return from inside a with block",
         "function g(o) { with (o) { return a + 1; } } r = g({a: 1});", {"r": 2}),
        ("root paths", "_root.x = 3; y = _root.x + 1; set(\"/:z\", 5); w = eval(\"/:z\");",
         {"x": 3, "y": 4, "z": 5, "w": 5}),
        ("typeof and delete", 'a = 1; t = typeof a; delete a; u = typeof a;',
         {"t": "number", "u": "undefined"}),
    ]

    def test_programs(self):
        for name, source, expected in self.CASES:
            for version in (6, 8):
                with self.subTest(name, version=version):
                    vm = run(source, version)
                    got = {k: vm.globals.get(k) for k in expected}
                    self.assertEqual(got, expected)

    def test_fscommand_and_geturl_reach_the_host_with_their_texts(self):
        vm = run('fscommand("Quit"); cmd = "Load" + "Data"; f = "карта.txt";'
                 ' fscommand(cmd, f); fscommand("SaveData", f + "|" + 1);'
                 ' getURL("http://e/" + f, "_self"); getURL("u", "t", "POST");')
        self.assertEqual(vm.urls, [("FSCommand:Quit", ""), ("FSCommand:LoadData", "карта.txt"),
                                   ("FSCommand:SaveData", "карта.txt|1"),
                                   ("http://e/карта.txt", "_self"), ("u", "t")])

    def test_frame_control(self):
        vm = run('stop(); play(); nextFrame(); gotoAndStop(2); gotoAndPlay("loop"); n = 4;'
                 ' gotoAndStop(n);')
        self.assertEqual(vm.frame_ops, ["Stop", "Play", "NextFrame", ("GotoFrame", 1),
                                        ("GoToLabel", "loop"), "Play", ("GotoFrame2", 4, 0)])

    def test_trace(self):
        self.assertEqual(run('trace("a" + 1);').traces, ["a1"])


class Encoding(unittest.TestCase):
    def test_function_definition_follows_the_version(self):
        for version, expected in ((6, "DefineFunction"), (7, "DefineFunction2"), (10, "DefineFunction2")):
            with self.subTest(version=version):
                ins = disassemble(compile_code("function f(a, b) { return a; }", version=version))
                self.assertEqual(ins[0].name, expected)
                self.assertEqual(ins[0].args["params"], ["a", "b"])
                # The body is the Push, GetVariable and Return after the record.
                self.assertEqual(ins[0].end + ins[0].args["size"], ins[4].offset)

    def test_constant_fscommand_is_geturl_and_computed_is_geturl2(self):
        cases = [
            ('fscommand("GetAppDirectory", "");', ["GetURL", "End"]),
            ('fscommand("SetWidth", 800);', ["GetURL", "End"]),
            ('fscommand("LoadData", f);', ["Push", "Push", "GetVariable", "GetURL2", "End"]),
            ('fscommand(c, "x");', ["Push", "Push", "GetVariable", "Add2", "Push", "GetURL2", "End"]),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(names(disassemble(compile_code(source))), expected)

    def test_reply_read_on_the_next_line_is_a_plain_read(self):
        ins = disassemble(compile_code('fscommand("LoadData", f); got = LoadedData;'))
        tail = [(i.name, i.args) for i in ins[3:]]
        self.assertEqual(tail, [("GetURL2", 0), ("Push", ["got"]), ("Push", ["LoadedData"]),
                                ("GetVariable", None), ("SetVariable", None), ("End", None)])

    def test_try_record_sizes(self):
        ins = disassemble(compile_code("try { a = 1; } catch (e) { b = 2; } finally { c = 3; }"))
        t = ins[0]
        self.assertEqual(t.name, "Try")
        self.assertEqual(t.args["flags"], 0x03)
        self.assertEqual(t.args["catch_target"], "e")
        # Each body is Push "x" (6 bytes), Push int (8) and SetVariable (1).
        self.assertEqual((t.args["try"], t.args["catch"], t.args["finally"]), (15, 15, 15))

    def test_long_branches_beyond_the_16_bit_range_are_refused(self):
        body = "x = 1; " * 3000
        with self.assertRaises(SourceError):
            compile_code("if (a) { %s }" % body)


class Errors(unittest.TestCase):
    CASES = [
        ("break;", 1, "outside a loop"),
        ("\n\nreturn 1;", 3, "outside a function"),
        ("while (a) { with (o) { break; } }", 1, "with or try"),
        ("x = (y = 1);", 1, "gives no value"),
        ("x = trace(1);", 1, "gives no value"),
        ('x = "abc;', 1, "unterminated string"),
        ('x = "\\q";', 1, "unknown escape"),
        ("x = ;", 1, "unexpected"),
        ("x = 1\ny = 2;", 2, "expected ';'"),
        ("if (a { }", 1, "expected ')'"),
        ("fscommand();", 1, "takes 1 to 2 arguments"),
        ("gotoAndStop(0);", 1, "start at 1"),
        ("1 = x;", 1, "cannot assign"),
        ('__raw("zz");', 1, "hexadecimal"),
        ("try { }", 1, "needs 'catch' or 'finally'"),
        ("x = 1; /* open", 1, "unterminated comment"),
        ("x = 1 @ 2;", 1, "unexpected character"),
    ]

    def test_messages_name_the_line_and_the_fault(self):
        for source, line, fragment in self.CASES:
            with self.subTest(source):
                with self.assertRaises(SourceError) as ctx:
                    compile_code(source)
                self.assertEqual(ctx.exception.line, line)
                self.assertIn(fragment, str(ctx.exception))


if __name__ == "__main__":
    unittest.main()
