#!/usr/bin/python3
"""Runs one Python program with `varnisk run` and compares its standard
output with the expected output beside it (FILE.py.exp). FILE.py.in, when
there is one, is the program's standard input; otherwise it has none.

usage: run_exp.py VARNISK FILE.py
"""
import os
import subprocess
import sys

from compare_output import verdict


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
    return verdict(run, expected)


if __name__ == "__main__":
    sys.exit(main())
