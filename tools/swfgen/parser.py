"""Parser of the action language: a small ActionScript 1 dialect."""

from .lexer import SourceError, describe


class Node:
    def __init__(self, kind, line, **fields):
        self.kind = kind
        self.line = line
        self.__dict__.update(fields)

    def __repr__(self):
        fields = {k: v for k, v in self.__dict__.items() if k not in ("kind", "line")}
        return f"{self.kind}{fields}"


ASSIGN_OPS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", ">>>="}

BINARY_PRECEDENCE = [
    ("||",),
    ("&&",),
    ("|",),
    ("^",),
    ("&",),
    ("==", "!=", "===", "!=="),
    ("<", ">", "<=", ">=", "instanceof"),
    ("<<", ">>", ">>>"),
    ("+", "-"),
    ("*", "/", "%"),
]

KEYWORDS = {"var", "if", "else", "while", "do", "for", "break", "continue", "return",
            "function", "with", "try", "catch", "finally", "throw", "new", "typeof",
            "delete", "true", "false", "null", "undefined", "instanceof"}


class Parser:
    """Parses statements from a token stream, stopping at a closing brace."""

    def __init__(self, stream):
        self.s = stream

    # --- statements -------------------------------------------------------

    def block_body(self):
        """Statements up to (not including) the closing '}'."""
        body = []
        while not self.s.at_op("}"):
            if self.s.at("eof"):
                raise self.s.error("missing '}'")
            body.append(self.statement())
        return body

    def braced_block(self):
        self.s.expect_op("{")
        body = self.block_body()
        self.s.expect_op("}")
        return body

    def statement(self):
        s = self.s
        tok = s.peek()
        line = tok.line
        if tok.kind == "op" and tok.value == "{":
            return Node("block", line, body=self.braced_block())
        if tok.kind == "op" and tok.value == ";":
            s.next()
            return Node("block", line, body=[])
        if tok.kind == "name":
            kw = tok.value
            if kw == "var":
                s.next()
                decls = []
                while True:
                    name = s.expect_name("a variable name")
                    value = self.assignment() if s.accept_op("=") else None
                    decls.append((name, value))
                    if not s.accept_op(","):
                        break
                self.end_statement()
                return Node("var", line, decls=decls)
            if kw == "if":
                s.next()
                cond = self.paren_expr()
                then = self.statement()
                other = None
                if s.at("name", "else"):
                    s.next()
                    other = self.statement()
                return Node("if", line, cond=cond, then=then, other=other)
            if kw == "while":
                s.next()
                cond = self.paren_expr()
                return Node("while", line, cond=cond, body=self.statement())
            if kw == "do":
                s.next()
                body = self.statement()
                if not s.at("name", "while"):
                    raise s.error("expected 'while' after the body of 'do'")
                s.next()
                cond = self.paren_expr()
                self.end_statement()
                return Node("dowhile", line, cond=cond, body=body)
            if kw == "for":
                s.next()
                s.expect_op("(")
                init = None
                if not s.at_op(";"):
                    if s.at("name", "var"):
                        s.next()
                        name = s.expect_name("a variable name")
                        s.expect_op("=")
                        init = Node("var", line, decls=[(name, self.assignment())])
                    else:
                        init = Node("expr", line, expr=self.expression())
                s.expect_op(";")
                cond = None if s.at_op(";") else self.expression()
                s.expect_op(";")
                update = None if s.at_op(")") else Node("expr", line, expr=self.expression())
                s.expect_op(")")
                return Node("for", line, init=init, cond=cond, update=update, body=self.statement())
            if kw in ("break", "continue"):
                s.next()
                self.end_statement()
                return Node(kw, line)
            if kw == "return":
                s.next()
                value = None
                if not (s.at_op(";") or s.at_op("}")):
                    value = self.expression()
                self.end_statement()
                return Node("return", line, value=value)
            if kw == "throw":
                s.next()
                value = self.expression()
                self.end_statement()
                return Node("throw", line, value=value)
            if kw == "function" and s.at("name", ahead=1):
                s.next()
                name = s.next().value
                params, body = self.function_rest()
                return Node("function", line, name=name, params=params, body=body)
            if kw == "with":
                s.next()
                obj = self.paren_expr()
                return Node("with", line, obj=obj, body=self.braced_block())
            if kw == "try":
                s.next()
                body = self.braced_block()
                catch_name = catch_body = finally_body = None
                if s.at("name", "catch"):
                    s.next()
                    s.expect_op("(")
                    catch_name = s.expect_name("the name of the caught value")
                    s.expect_op(")")
                    catch_body = self.braced_block()
                if s.at("name", "finally"):
                    s.next()
                    finally_body = self.braced_block()
                if catch_body is None and finally_body is None:
                    raise s.error("'try' needs 'catch' or 'finally'")
                return Node("try", line, body=body, catch_name=catch_name,
                            catch_body=catch_body, finally_body=finally_body)
        expr = self.expression()
        self.end_statement()
        return Node("expr", line, expr=expr)

    def end_statement(self):
        # A semicolon ends a statement; before '}' it may be left out.
        if not self.s.accept_op(";") and not self.s.at_op("}"):
            raise self.s.error(f"expected ';', found {describe(self.s.peek())}")

    def paren_expr(self):
        self.s.expect_op("(")
        e = self.expression()
        self.s.expect_op(")")
        return e

    def function_rest(self):
        s = self.s
        s.expect_op("(")
        params = []
        if not s.at_op(")"):
            while True:
                params.append(s.expect_name("a parameter name"))
                if not s.accept_op(","):
                    break
        s.expect_op(")")
        return params, self.braced_block()

    # --- expressions ------------------------------------------------------

    def expression(self):
        return self.assignment()

    def assignment(self):
        left = self.conditional()
        tok = self.s.peek()
        if tok.kind == "op" and tok.value in ASSIGN_OPS:
            if left.kind not in ("name", "member", "path"):
                raise self.s.error("cannot assign to this expression", tok)
            self.s.next()
            value = self.assignment()
            return Node("assign", tok.line, target=left, op=tok.value, value=value)
        return left

    def conditional(self):
        cond = self.binary(0)
        if self.s.at_op("?"):
            line = self.s.next().line
            a = self.assignment()
            self.s.expect_op(":")
            b = self.assignment()
            return Node("cond", line, cond=cond, a=a, b=b)
        return cond

    def binary(self, level):
        if level == len(BINARY_PRECEDENCE):
            return self.unary()
        left = self.binary(level + 1)
        while True:
            tok = self.s.peek()
            if tok.kind in ("op", "name") and tok.value in BINARY_PRECEDENCE[level]:
                self.s.next()
                right = self.binary(level + 1)
                left = Node("binary", tok.line, op=tok.value, a=left, b=right)
            else:
                return left

    def unary(self):
        s = self.s
        tok = s.peek()
        if tok.kind == "op" and tok.value in ("!", "-", "+", "~"):
            s.next()
            operand = self.unary()
            if tok.value == "-" and operand.kind == "literal" and isinstance(operand.value, (int, float)) \
                    and not isinstance(operand.value, bool):
                return Node("literal", tok.line, value=-operand.value)
            return Node("unary", tok.line, op=tok.value, a=operand)
        if tok.kind == "op" and tok.value in ("++", "--"):
            s.next()
            target = self.unary()
            if target.kind not in ("name", "member", "path"):
                raise s.error("cannot increment this expression", tok)
            return Node("update", tok.line, op=tok.value, target=target, prefix=True)
        if tok.kind == "name" and tok.value in ("typeof", "delete"):
            s.next()
            return Node(tok.value, tok.line, a=self.unary())
        return self.postfix()

    def postfix(self):
        s = self.s
        expr = self.primary()
        while True:
            tok = s.peek()
            if tok.kind != "op":
                return expr
            if tok.value == ".":
                s.next()
                name = s.expect_name("a property name")
                expr = Node("member", tok.line, obj=expr, prop=Node("literal", tok.line, value=name))
            elif tok.value == "[":
                s.next()
                index = self.expression()
                s.expect_op("]")
                expr = Node("member", tok.line, obj=expr, prop=index)
            elif tok.value == "(":
                expr = Node("call", tok.line, callee=expr, args=self.arguments())
            elif tok.value in ("++", "--"):
                if expr.kind not in ("name", "member", "path"):
                    return expr
                s.next()
                expr = Node("update", tok.line, op=tok.value, target=expr, prefix=False)
            else:
                return expr

    def arguments(self):
        s = self.s
        s.expect_op("(")
        args = []
        if not s.at_op(")"):
            while True:
                args.append(self.assignment())
                if not s.accept_op(","):
                    break
        s.expect_op(")")
        return args

    def primary(self):
        s = self.s
        tok = s.next()
        line = tok.line
        if tok.kind in ("num", "str"):
            return Node("literal", line, value=tok.value)
        if tok.kind == "op":
            if tok.value == "(":
                e = self.expression()
                s.expect_op(")")
                return e
            if tok.value == "[":
                items = []
                if not s.at_op("]"):
                    while True:
                        items.append(self.assignment())
                        if not s.accept_op(","):
                            break
                s.expect_op("]")
                return Node("array", line, items=items)
            if tok.value == "{":
                pairs = []
                if not s.at_op("}"):
                    while True:
                        key = s.next()
                        if key.kind not in ("name", "str", "num"):
                            raise s.error("expected a property name", key)
                        s.expect_op(":")
                        pairs.append((str(key.value), self.assignment()))
                        if not s.accept_op(","):
                            break
                s.expect_op("}")
                return Node("object", line, pairs=pairs)
        if tok.kind == "name":
            v = tok.value
            if v == "true":
                return Node("literal", line, value=True)
            if v == "false":
                return Node("literal", line, value=False)
            if v == "null":
                return Node("literal", line, value=None)
            if v == "undefined":
                return Node("undefined", line)
            if v == "function":
                name = s.next().value if s.at("name") else ""
                params, body = self.function_rest()
                return Node("funcexpr", line, name=name, params=params, body=body)
            if v == "new":
                callee = self.primary()
                while s.at_op("."):
                    dot = s.next()
                    prop = s.expect_name("a property name")
                    callee = Node("member", dot.line, obj=callee, prop=Node("literal", dot.line, value=prop))
                args = self.arguments() if s.at_op("(") else []
                return Node("new", line, callee=callee, args=args)
            if v in KEYWORDS:
                raise SourceError(f"unexpected '{v}'", s.filename, line)
            return Node("name", line, name=v)
        raise SourceError(f"unexpected {describe(tok)}", s.filename, line)
