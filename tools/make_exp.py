#!/usr/bin/python3
"""Regenerates the expected outputs (FILE.py.exp) of the Python test programs
from CPython: each program is run with this interpreter and its standard
output is written beside it (FILE.py.in, if present, is its standard
input). Programs whose first lines carry the marker
"# exp: by hand" keep their hand-written expected output, and folders of
suites with a driver of their own (their own suite.cmake) are skipped, as
tests/py/suite.cmake skips them.

usage: tools/make_exp.py [FILE.py | DIR ...]   (default: tests/py)
"""
import os
import subprocess
import sys

MARKER = "# exp: by hand"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def has_marker(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for _ in range(3):
            if f.readline().startswith(MARKER):
                return True
    return False


def own_driver(path):
    """True for files below a tests/<suite>/ that has its own suite.cmake."""
    rel = os.path.relpath(path, os.path.join(ROOT, "tests"))
    top = rel.split(os.sep)[0]
    return top != "py" and os.path.exists(os.path.join(ROOT, "tests", top, "suite.cmake"))


def programs(args):
    for arg in args:
        if os.path.isdir(arg):
            for dirpath, _, files in os.walk(arg):
                if "drivers" in dirpath.split(os.sep):
                    continue
                for name in sorted(files):
                    if name.endswith(".py"):
                        yield os.path.join(dirpath, name)
        else:
            yield arg


def main():
    args = sys.argv[1:] or [os.path.join(ROOT, "tests", "py")]
    written = 0
    for path in programs(args):
        if has_marker(path) or own_driver(os.path.abspath(path)):
            continue
        # FILE.py.in, when there is one, is the program's standard input.
        stdin = open(path + ".in", "rb") if os.path.exists(path + ".in") else subprocess.DEVNULL
        run = subprocess.run(["/usr/bin/python3", os.path.basename(path)], cwd=os.path.dirname(path) or ".",
                             stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if run.returncode != 0:
            sys.stderr.write("%s: CPython exited with %d\n%s" % (path, run.returncode, run.stderr.decode()))
        with open(path + ".exp", "wb") as f:
            f.write(run.stdout)
        written += 1
    print("%d expected outputs written" % written)


if __name__ == "__main__":
    main()
