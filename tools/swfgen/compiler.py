"""Compiles the action language to AVM1 action records."""

from . import actions as A
from .bits import EncodeError, swf_string, ui16, ui8
from .lexer import SourceError, TokenStream, tokenize
from .parser import Node, Parser

# Names that reach the timeline of a movie clip; `_root.x` is read and written
# as the variable path "_root.x" rather than as a member of an object.
PATH_ROOTS = {"_root", "_parent", "_global"}

BINARY_OPS = {
    "+": [A.ADD2], "-": [A.SUBTRACT], "*": [A.MULTIPLY], "/": [A.DIVIDE], "%": [A.MODULO],
    "==": [A.EQUALS2], "!=": [A.EQUALS2, A.NOT], "===": [A.STRICT_EQUALS],
    "!==": [A.STRICT_EQUALS, A.NOT], "<": [A.LESS2], ">": [A.GREATER],
    "<=": [A.GREATER, A.NOT], ">=": [A.LESS2, A.NOT], "&": [A.BIT_AND], "|": [A.BIT_OR],
    "^": [A.BIT_XOR], "<<": [A.BIT_LSHIFT], ">>": [A.BIT_RSHIFT], ">>>": [A.BIT_URSHIFT],
    "instanceof": [A.INSTANCE_OF],
}

# Built-in functions that compile to a single action and give a value:
# name -> (argument count, action code).
VALUE_BUILTINS = {
    "eval": (1, A.GET_VARIABLE), "length": (1, A.STRING_LENGTH), "mblength": (1, A.MB_STRING_LENGTH),
    "substring": (3, A.STRING_EXTRACT), "mbsubstring": (3, A.MB_STRING_EXTRACT),
    "chr": (1, A.ASCII_TO_CHAR), "ord": (1, A.CHAR_TO_ASCII), "int": (1, A.TO_INTEGER),
    "String": (1, A.TO_STRING), "Number": (1, A.TO_NUMBER), "random": (1, A.RANDOM),
    "getTimer": (0, A.GET_TIME), "targetPath": (1, A.TARGET_PATH),
}

SIMPLE_STATEMENTS = {"stop": A.STOP, "play": A.PLAY, "nextFrame": A.NEXT_FRAME,
                     "prevFrame": A.PREV_FRAME, "stopAllSounds": A.STOP_SOUNDS}

VOID_BUILTINS = set(SIMPLE_STATEMENTS) | {"trace", "fscommand", "getURL", "gotoAndPlay",
                                         "gotoAndStop", "set", "__raw"}

GET_URL_METHODS = {"GET": 0x40, "POST": 0x80}


class _Barrier:
    """Marks a with or try block on the loop stack: break cannot leave it."""


class Compiler:
    def __init__(self, version=8, filename="<source>", function_style=None):
        self.version = version
        self.filename = filename
        # DefineFunction2 needs SWF 7; older movies get DefineFunction.
        self.function_style = function_style or (2 if version >= 7 else 1)
        self.items = []
        self.loops = []
        self.in_function = False

    def error(self, node, message):
        return SourceError(message, self.filename, node.line)

    # --- emission helpers -------------------------------------------------

    def op(self, *codes):
        for c in codes:
            self.items.append(A.Raw(A.record(c)))

    def rec(self, code, payload):
        self.items.append(A.Raw(A.record(code, payload)))

    def push(self, *values):
        self.items.append(A.Raw(A.push(*values)))

    def label(self):
        lab = A.Label()
        return lab

    def place(self, lab):
        self.items.append(lab)

    def branch(self, code, lab):
        self.items.append(A.Branch(code, lab))

    # --- entry points -----------------------------------------------------

    def compile_statements(self, statements):
        self.body(statements)
        try:
            return A.assemble(self.items)
        except EncodeError as exc:
            line = statements[0].line if statements else 0
            raise SourceError(str(exc), self.filename, line) from exc

    def body(self, statements):
        # Function declarations are hoisted: they exist before the block's other code runs.
        for st in statements:
            if st.kind == "function":
                self.statement(st)
        for st in statements:
            if st.kind != "function":
                self.statement(st)

    # --- statements -------------------------------------------------------

    def statement(self, st):
        k = st.kind
        if k == "block":
            self.body(st.body)
        elif k == "expr":
            self.effect(st.expr)
        elif k == "var":
            for name, value in st.decls:
                if self.in_function:
                    self.push(name)
                    if value is None:
                        self.op(A.DEFINE_LOCAL2)
                    else:
                        self.expr(value)
                        self.op(A.DEFINE_LOCAL)
                elif value is not None:
                    self.push(name)
                    self.expr(value)
                    self.op(A.SET_VARIABLE)
        elif k == "if":
            other, end = self.label(), self.label()
            self.expr(st.cond)
            self.op(A.NOT)
            self.branch(A.IF, other)
            self.statement(st.then)
            if st.other is not None:
                self.branch(A.JUMP, end)
            self.place(other)
            if st.other is not None:
                self.statement(st.other)
                self.place(end)
        elif k == "while":
            top, end = self.label(), self.label()
            self.place(top)
            self.expr(st.cond)
            self.op(A.NOT)
            self.branch(A.IF, end)
            self.loop_body(st.body, end, top)
            self.branch(A.JUMP, top)
            self.place(end)
        elif k == "dowhile":
            top, cont, end = self.label(), self.label(), self.label()
            self.place(top)
            self.loop_body(st.body, end, cont)
            self.place(cont)
            self.expr(st.cond)
            self.branch(A.IF, top)
            self.place(end)
        elif k == "for":
            top, cont, end = self.label(), self.label(), self.label()
            if st.init is not None:
                self.statement(st.init)
            self.place(top)
            if st.cond is not None:
                self.expr(st.cond)
                self.op(A.NOT)
                self.branch(A.IF, end)
            self.loop_body(st.body, end, cont)
            self.place(cont)
            if st.update is not None:
                self.statement(st.update)
            self.branch(A.JUMP, top)
            self.place(end)
        elif k in ("break", "continue"):
            for entry in reversed(self.loops):
                if isinstance(entry, _Barrier):
                    raise self.error(st, f"'{k}' cannot leave a with or try block")
                self.branch(A.JUMP, entry[0] if k == "break" else entry[1])
                break
            else:
                raise self.error(st, f"'{k}' outside a loop")
        elif k == "return":
            if not self.in_function:
                raise self.error(st, "'return' outside a function")
            if st.value is None:
                self.items.append(A.Raw(A.push(A.UNDEFINED)))
            else:
                self.expr(st.value)
            self.op(A.RETURN)
        elif k == "throw":
            self.expr(st.value)
            self.op(A.THROW)
        elif k == "function":
            self.function(st.name, st.params, st.body)
        elif k == "with":
            end = self.label()
            self.expr(st.obj)
            self.items.append(A.with_block(end))
            self.loops.append(_Barrier())
            self.body(st.body)
            self.loops.pop()
            self.place(end)
        elif k == "try":
            try_end, catch_end, finally_end = self.label(), self.label(), self.label()
            self.items.append(A.TryBlock(try_end, catch_end, finally_end,
                                         catch_name=st.catch_name,
                                         has_catch=st.catch_body is not None,
                                         has_finally=st.finally_body is not None))
            self.loops.append(_Barrier())
            self.body(st.body)
            self.place(try_end)
            if st.catch_body is not None:
                self.body(st.catch_body)
            self.place(catch_end)
            if st.finally_body is not None:
                self.body(st.finally_body)
            self.place(finally_end)
            self.loops.pop()
        else:
            raise self.error(st, f"unsupported statement {k}")

    def loop_body(self, body, brk, cont):
        self.loops.append((brk, cont))
        self.statement(body)
        self.loops.pop()

    def function(self, name, params, body):
        end = self.label()
        if self.function_style == 2:
            self.items.append(A.define_function2(name, params, end, register_count=1))
        else:
            self.items.append(A.define_function(name, params, end))
        saved = (self.loops, self.in_function)
        self.loops, self.in_function = [], True
        self.body(body)
        self.loops, self.in_function = saved
        self.place(end)

    # --- expressions for their effect --------------------------------------

    def effect(self, e):
        """Compiles an expression whose value is not used."""
        if e.kind == "assign":
            self.assign(e.target, e.op, e.value, e)
        elif e.kind == "update":
            self.assign(e.target, "+=" if e.op == "++" else "-=", None, e)
        elif e.kind == "call" and e.callee.kind == "name" and e.callee.name in VOID_BUILTINS:
            self.void_builtin(e.callee.name, e.args, e)
        else:
            self.expr(e)
            self.op(A.POP)

    def path_of(self, target):
        """The variable path of `_root.x`-like members, or None."""
        if target.kind == "member" and target.obj.kind == "name" and target.prop.kind == "literal" \
                and isinstance(target.prop.value, str):
            root = target.obj.name
            if root in PATH_ROOTS or (root.startswith("_level") and root[6:].isdigit()):
                return f"{root}.{target.prop.value}"
        return None

    def assign(self, target, op, value, node):
        binop = None if op == "=" else op[:-1]
        path = self.path_of(target)
        if target.kind == "name" or path is not None:
            name = target.name if target.kind == "name" else path
            self.push(name)
            if binop is not None:
                self.push(name)
                self.op(A.GET_VARIABLE)
            self.compound_value(binop, value)
            self.op(A.SET_VARIABLE)
        elif target.kind == "member":
            self.expr(target.obj)
            self.expr(target.prop)
            if binop is not None:
                self.expr(target.obj)
                self.expr(target.prop)
                self.op(A.GET_MEMBER)
            self.compound_value(binop, value)
            self.op(A.SET_MEMBER)
        else:
            raise self.error(node, "cannot assign to this expression")

    def compound_value(self, binop, value):
        if binop is None:
            self.expr(value)
        elif value is None:  # ++ and --
            self.op(A.INCREMENT if binop == "+" else A.DECREMENT)
        else:
            self.expr(value)
            self.op(*BINARY_OPS[binop])

    def void_builtin(self, name, args, node):
        def need(lo, hi=None):
            hi = lo if hi is None else hi
            if not lo <= len(args) <= hi:
                raise self.error(node, f"{name}() takes {lo}" + ("" if hi == lo else f" to {hi}")
                                 + " arguments")

        if name in SIMPLE_STATEMENTS:
            need(0)
            self.op(SIMPLE_STATEMENTS[name])
        elif name == "trace":
            need(1)
            self.expr(args[0])
            self.op(A.TRACE)
        elif name == "set":
            need(2)
            self.expr(args[0])
            self.expr(args[1])
            self.op(A.SET_VARIABLE)
        elif name == "fscommand":
            need(1, 2)
            cmd = args[0]
            arg = args[1] if len(args) > 1 else Node("literal", node.line, value="")
            if is_const_text(cmd) and is_const_text(arg):
                self.rec(A.GET_URL, swf_string("FSCommand:" + const_text(cmd)) + swf_string(const_text(arg)))
            else:
                if is_const_text(cmd):
                    self.push("FSCommand:" + const_text(cmd))
                else:
                    self.push("FSCommand:")
                    self.expr(cmd)
                    self.op(A.ADD2)
                self.expr(arg)
                self.rec(A.GET_URL2, ui8(0))
        elif name == "getURL":
            need(1, 3)
            url = args[0]
            target = args[1] if len(args) > 1 else Node("literal", node.line, value="")
            if len(args) < 3 and is_const_text(url) and is_const_text(target):
                self.rec(A.GET_URL, swf_string(const_text(url)) + swf_string(const_text(target)))
            else:
                flags = 0
                if len(args) == 3:
                    method = args[2]
                    if not (is_const_text(method) and const_text(method).upper() in GET_URL_METHODS):
                        raise self.error(node, "the method of getURL() must be \"GET\" or \"POST\"")
                    flags = GET_URL_METHODS[const_text(method).upper()]
                self.expr(url)
                self.expr(target)
                self.rec(A.GET_URL2, ui8(flags))
        elif name in ("gotoAndPlay", "gotoAndStop"):
            need(1)
            frame = args[0]
            play = name == "gotoAndPlay"
            if frame.kind == "literal" and isinstance(frame.value, int) and not isinstance(frame.value, bool):
                if frame.value < 1:
                    raise self.error(node, "frame numbers start at 1")
                self.rec(A.GOTO_FRAME, ui16(frame.value - 1))
                if play:
                    self.op(A.PLAY)
            elif frame.kind == "literal" and isinstance(frame.value, str):
                self.rec(A.GOTO_LABEL, swf_string(frame.value))
                if play:
                    self.op(A.PLAY)
            else:
                self.expr(frame)
                self.rec(A.GOTO_FRAME2, ui8(1 if play else 0))
        elif name == "__raw":
            if not args or not all(a.kind == "literal" for a in args):
                raise self.error(node, "__raw() takes constant hexadecimal texts or byte values")
            data = b""
            for a in args:
                if isinstance(a.value, str):
                    try:
                        data += A.parse_hex(a.value)
                    except EncodeError as exc:
                        raise self.error(node, str(exc)) from exc
                elif isinstance(a.value, int) and 0 <= a.value <= 255:
                    data += bytes((a.value,))
                else:
                    raise self.error(node, "__raw() bytes must lie in 0..255")
            self.items.append(A.Raw(data))

    # --- expressions for their value ---------------------------------------

    def expr(self, e):
        k = e.kind
        if k == "literal":
            self.push(e.value)
        elif k == "undefined":
            self.push(A.UNDEFINED)
        elif k == "name":
            self.push(e.name)
            self.op(A.GET_VARIABLE)
        elif k == "member":
            path = self.path_of(e)
            if path is not None:
                self.push(path)
                self.op(A.GET_VARIABLE)
            else:
                self.expr(e.obj)
                self.expr(e.prop)
                self.op(A.GET_MEMBER)
        elif k == "binary":
            if e.op in ("&&", "||"):
                end = self.label()
                self.expr(e.a)
                self.op(A.PUSH_DUPLICATE)
                if e.op == "&&":
                    self.op(A.NOT)
                self.branch(A.IF, end)
                self.op(A.POP)
                self.expr(e.b)
                self.place(end)
            else:
                self.expr(e.a)
                self.expr(e.b)
                self.op(*BINARY_OPS[e.op])
        elif k == "unary":
            if e.op == "!":
                self.expr(e.a)
                self.op(A.NOT)
            elif e.op == "-":
                self.push(0)
                self.expr(e.a)
                self.op(A.SUBTRACT)
            elif e.op == "+":
                self.expr(e.a)
                self.op(A.TO_NUMBER)
            else:
                self.expr(e.a)
                self.push(-1)
                self.op(A.BIT_XOR)
        elif k == "typeof":
            self.expr(e.a)
            self.op(A.TYPEOF)
        elif k == "delete":
            if e.a.kind == "member" and self.path_of(e.a) is None:
                self.expr(e.a.obj)
                self.expr(e.a.prop)
                self.op(A.DELETE)
            elif e.a.kind == "name":
                self.push(e.a.name)
                self.op(A.DELETE2)
            else:
                raise self.error(e, "delete needs a variable or a property")
        elif k == "cond":
            yes, end = self.label(), self.label()
            self.expr(e.cond)
            self.branch(A.IF, yes)
            self.expr(e.b)
            self.branch(A.JUMP, end)
            self.place(yes)
            self.expr(e.a)
            self.place(end)
        elif k == "call":
            self.call(e)
        elif k == "new":
            self.args(e.args)
            if e.callee.kind == "name":
                self.push(e.callee.name)
                self.op(A.NEW_OBJECT)
            elif e.callee.kind == "member":
                self.expr(e.callee.obj)
                self.expr(e.callee.prop)
                self.op(A.NEW_METHOD)
            else:
                raise self.error(e, "new needs a class name")
        elif k == "array":
            for item in reversed(e.items):
                self.expr(item)
            self.push(len(e.items))
            self.op(A.INIT_ARRAY)
        elif k == "object":
            for key, value in e.pairs:
                self.push(key)
                self.expr(value)
            self.push(len(e.pairs))
            self.op(A.INIT_OBJECT)
        elif k == "funcexpr":
            self.function(e.name, e.params, e.body)
        elif k in ("assign", "update"):
            raise self.error(e, "an assignment gives no value here; write it as a statement")
        else:
            raise self.error(e, f"unsupported expression {k}")

    def args(self, args):
        for a in reversed(args):
            self.expr(a)
        self.push(len(args))

    def call(self, e):
        callee = e.callee
        if callee.kind == "name":
            name = callee.name
            if name in VOID_BUILTINS:
                raise self.error(e, f"{name}() gives no value")
            if name in VALUE_BUILTINS:
                count, code = VALUE_BUILTINS[name]
                if len(e.args) != count:
                    raise self.error(e, f"{name}() takes {count} arguments")
                for a in e.args:
                    self.expr(a)
                self.op(code)
                return
            self.args(e.args)
            self.push(name)
            self.op(A.CALL_FUNCTION)
        elif callee.kind == "member":
            self.args(e.args)
            self.expr(callee.obj)
            self.expr(callee.prop)
            self.op(A.CALL_METHOD)
        else:
            self.args(e.args)
            self.expr(callee)
            self.push(A.UNDEFINED)
            self.op(A.CALL_METHOD)


def is_const_text(node):
    return node.kind == "literal" and isinstance(node.value, (str, int, float)) \
        and not isinstance(node.value, bool)


def const_text(node):
    v = node.value
    if isinstance(v, str):
        return v
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


def parse_code(text, filename="<source>"):
    stream = TokenStream(tokenize(text, filename), filename)
    parser = Parser(stream)
    statements = []
    while not stream.at("eof"):
        statements.append(parser.statement())
    return statements


def compile_code(text, version=8, filename="<source>", function_style=None, end=True):
    """Compiles action-language text to action bytes, with the end record by default."""
    code = Compiler(version, filename, function_style).compile_statements(parse_code(text, filename))
    return code + (b"\0" if end else b"")


def compile_statements(statements, version=8, filename="<source>", function_style=None):
    return Compiler(version, filename, function_style).compile_statements(statements) + b"\0"
