#!/usr/bin/python3
"""Builds the two constant pools of interned strings.

The static pool has a fixed order (its numbers are part of the compiled-module
file format); the main pool is the sorted set of every other name that the
firmware sources spell as KR_QSTR_<name>. Characters that cannot appear in an
identifier are written in a name as _0xHH_ (two lowercase hex digits), so
"<module>" is KR_QSTR__0x3c_module_0x3e_ and "utf-8" is KR_QSTR_utf_0x2d_8.

Outputs (each rewritten only when its text changes, so that an edit that adds
no new name does not rebuild everything that includes the enumeration):
  qstrdefs_generated.h   the enumeration KR_QSTR_* and the pool sizes
  qstrdata_generated.inc the pool tables, included once by py/qstr.cpp
"""
import argparse
import os
import re
import sys

STATIC = [
    "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "korvane", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
    "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>", "__abs__",
    "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__",
    "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__",
    "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__",
    "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__",
    "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__", "__truediv__",
    "__xor__",
]
STATIC_COUNT = 217  # qstr 0 (null) and the 216 texts above
CONST_POOL_ALLOC = 10  # only sizes the first run-time pool (twice this)
RESERVED = {"NULL"}  # KR_QSTR_NULL is the null qstr, not the text "NULL"
# Every one-character ASCII text, whitespace included: indexing and iterating
# over text makes them all the time, and as constant qstrs they cost no heap.
ONE_CHAR = [chr(c) for c in range(0x20, 0x7F)] + ["\t", "\n", "\r"]

NAME_RE = re.compile(rb"\bKR_QSTR_([A-Za-z0-9_]*)")
ESCAPE_RE = re.compile(r"_0x([0-9a-f]{2})_")
SOURCE_EXT = (".c", ".cpp", ".h", ".hpp", ".inc")


def name_to_text(name):
    return ESCAPE_RE.sub(lambda m: chr(int(m.group(1), 16)), name)


def text_to_name(text):
    out = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch == "_"):
            out.append(ch)
        else:
            out.append("_0x%02x_" % ord(ch))
    return "".join(out)


def compute_hash(data):
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    h &= 0xFF
    return h if h else 1


def scan(roots):
    names = set()
    for root in roots:
        if os.path.isfile(root):
            files = [root]
        else:
            files = []
            for d, subdirs, fs in os.walk(root):
                subdirs.sort()
                files.extend(os.path.join(d, f) for f in sorted(fs) if f.endswith(SOURCE_EXT))
        for path in files:
            with open(path, "rb") as f:
                for m in NAME_RE.finditer(f.read()):
                    names.add(m.group(1).decode())
    return names - RESERVED


def c_string(data):
    out = []
    for c in data:
        if c in (0x22, 0x5C):
            out.append("\\" + chr(c))
        elif 0x20 <= c < 0x7F and c != 0x3F:  # '?' is escaped to avoid trigraphs
            out.append(chr(c))
        else:
            out.append("\\%03o" % c)
    return '"' + "".join(out) + '"'


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("roots", nargs="+")
    args = ap.parse_args()

    assert len(STATIC) + 1 == STATIC_COUNT
    static_set = set(STATIC)
    texts = set()
    for name in scan(args.roots):
        text = name_to_text(name)
        if text_to_name(text) != name:
            sys.exit("makeqstrdata: KR_QSTR_%s is not in canonical form (write %s)"
                     % (name, text_to_name(text)))
        texts.add(text)
    texts.update(ONE_CHAR)
    main_pool = sorted((t for t in texts if t not in static_set), key=lambda t: t.encode())
    for t in STATIC + main_pool:
        if len(t.encode()) > 255:
            sys.exit("makeqstrdata: %r is longer than 255 bytes" % t)
    every = [None] + STATIC + main_pool

    # Plain constants of the qstr type (not an enumeration), so that they mix
    # with qstr variables in conditionals and pass through printf's %q as they are.
    h = ["// Generated by tools/makeqstrdata.py from the names the sources use; do not edit.",
         "#pragma once", "#include <cstddef>", "",
         "inline constexpr size_t KR_QSTR_NULL = 0;"]
    for i, t in enumerate(every[1:], 1):
        h.append("inline constexpr size_t KR_QSTR_%s = %d;" % (text_to_name(t), i))
    h += ["",
          "inline constexpr unsigned kr_qstr_static_count = %d;" % STATIC_COUNT,
          "inline constexpr unsigned kr_qstr_const_count = %d;" % len(every), ""]
    write_if_changed(os.path.join(args.out_dir, "qstrdefs_generated.h"), "\n".join(h))

    def pool(name, prev, first, entries, is_sorted):
        enc = [b"" if t is None else t.encode() for t in entries]
        lines = ["static const qstr_hash_t %s_hashes[] = {" % name]
        lines += ["    %d," % (0 if t is None else compute_hash(e)) for t, e in zip(entries, enc)]
        lines += ["};", "static const qstr_len_t %s_lengths[] = {" % name]
        lines += ["    %d," % len(e) for e in enc]
        if not entries:  # C++ has no empty arrays; the pool's len stays 0
            lines.insert(1, "    0,")
            lines.append("    0,")
        lines += ["};",
                  "constinit const qstr_pool_t %s = {" % name,
                  "    %s, %d, %d, %d, %d, %s_hashes, %s_lengths, {"
                  % (prev, first, is_sorted, CONST_POOL_ALLOC, len(entries), name, name)]
        lines += ["        %s," % c_string(e) for e in enc]
        lines += ["    }};", ""]
        return lines

    d = ["// Generated by tools/makeqstrdata.py; included once by py/qstr.cpp.", ""]
    d += pool("kr_qstr_static_pool", "nullptr", 0, [None] + STATIC, 0)
    d += pool("kr_qstr_const_pool", "&kr_qstr_static_pool", STATIC_COUNT, main_pool, 1)
    write_if_changed(os.path.join(args.out_dir, "qstrdata_generated.inc"), "\n".join(d))


if __name__ == "__main__":
    main()
