#!/usr/bin/python3
"""Runs a benchmark under CPython with every float rounded the way the board
keeps floats: IEEE single precision with the two lowest mantissa bits
dropped (and refilled from the next two when read back).

Used by run_suite.py to tell whether a float program's printed result can be
expected to match CPython's exactly, or only to single-precision accuracy.
It rewrites the program's syntax tree so that each arithmetic result, each
float literal and each call of a math function passes through a rounding
helper; integers pass through untouched.

usage: f32_emulate.py PROGRAM.py
"""
import ast
import math
import struct
import sys


def to_word_float(x):
    if type(x) is not float:
        return x
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        (b,) = struct.unpack("<I", struct.pack("<f", x))
    except OverflowError:
        return math.copysign(math.inf, x)
    b &= ~3
    b |= (b >> 2) & 3
    (f,) = struct.unpack("<f", struct.pack("<I", b))
    return f


class Rounder(ast.NodeTransformer):
    def wrap(self, node):
        return ast.copy_location(
            ast.Call(func=ast.Name(id="_f32", ctx=ast.Load()), args=[node], keywords=[]), node)

    def visit_BinOp(self, node):
        self.generic_visit(node)
        return self.wrap(node)

    def visit_UnaryOp(self, node):
        self.generic_visit(node)
        return self.wrap(node)

    def visit_Call(self, node):
        self.generic_visit(node)
        return self.wrap(node)

    def visit_Constant(self, node):
        if type(node.value) is float:
            return self.wrap(node)
        return node

    def visit_AugAssign(self, node):
        # x op= y becomes x = _f32(x op y) for plain names, subscripts and attributes.
        self.generic_visit(node)
        target_load = ast.parse(ast.unparse(node.target), mode="eval").body
        value = self.wrap(ast.BinOp(left=target_load, op=node.op, right=node.value))
        return ast.copy_location(ast.Assign(targets=[node.target], value=value), node)

    def visit_JoinedStr(self, node):
        return node


def main():
    path = sys.argv[1]
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    tree = ast.fix_missing_locations(Rounder().visit(tree))
    code = compile(tree, path, "exec")
    exec(code, {"__name__": "__main__", "_f32": to_word_float})


if __name__ == "__main__":
    main()
