#!/usr/bin/python3
"""Runs one Python program with `varnisk run` and compares its standard
output with the expected output beside it (FILE.py.exp). FILE.py.in, when
there is one, is the program's standard input; otherwise it has none.

usage: run_exp.py VARNISK FILE.py
"""
import difflib
import os
import subprocess
import sys


def main():
    varnisk, source = sys.argv[1], sys.argv[2]
    with open(source + ".exp", "rb") as f:
        expected = f.read()
    try:
        stdin = open(source + ".in", "rb") if os.path.exists(source + ".in") else subprocess.DEVNULL
        run = subprocess.run([varnisk, "run", source], stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=50)
    except subprocess.TimeoutExpired:
        print("timed out: " + source)
        return 1
    if run.returncode < 0:
        print("killed by signal %d" % -run.returncode)
        sys.stdout.write(run.stderr.decode("utf-8", "replace"))
        return 1
    if run.stdout == expected:
        return 0
    got = run.stdout.decode("utf-8", "replace").splitlines(keepends=True)
    want = expected.decode("utf-8", "replace").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(want, got, "expected", "varnisk run"))
    sys.stdout.write(run.stderr.decode("utf-8", "replace"))
    return 1


if __name__ == "__main__":
    sys.exit(main())
