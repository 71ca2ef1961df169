#!/usr/bin/python3
"""Compiles one program of the run suite with `varnisk compile`, runs the
compiled module with `varnisk run FILE.krv` and compares its standard output
with the program's expected output (FILE.py.exp). FILE.py.in, when there
is one, is the program's standard input; otherwise it has none. A program
that does not compile must print, as the compile command's report, what
running the source prints.

usage: check_krv.py VARNISK FILE.py OUT_DIR [EXPECTED]

EXPECTED names the expected output when it is not FILE.py.exp.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "py", "drivers"))
from compare_output import verdict  # noqa: E402


def run(cmd, stdin_path=None):
    # The program's standard input is FILE.py.in when there is one.
    stdin = open(stdin_path, "rb") if stdin_path and os.path.exists(stdin_path) else subprocess.DEVNULL
    try:
        return subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=50)
    except subprocess.TimeoutExpired:
        return None


def main():
    varnisk, source, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    exp_path = sys.argv[4] if len(sys.argv) > 4 else source + ".exp"
    with open(exp_path, "rb") as f:
        expected = f.read()
    # One folder per program, so that parallel runs never share a file and
    # the compiled module keeps the source's own name.
    rel = os.path.relpath(os.path.abspath(source), "/").replace(os.sep, "_")
    work = os.path.join(out_dir, rel[:-3])
    os.makedirs(work, exist_ok=True)
    name = os.path.basename(source)[:-3]
    krv = os.path.join(work, name + ".krv")
    if os.path.exists(krv):
        os.remove(krv)
    compiled = run([varnisk, "compile", source, "-o", krv])
    if compiled is None:
        print("compile timed out: " + source)
        return 1
    if compiled.returncode < 0:
        return verdict(compiled, expected, "compile")
    if compiled.returncode == 0:
        ran = run([varnisk, "run", krv], source + ".in")
        if ran is None:
            print("timed out: " + krv)
            return 1
        return verdict(ran, expected, "compiled module")
    if os.path.exists(krv):
        print("a failed compile left " + krv)
        return 1
    return verdict(compiled, expected, "compiled module")


if __name__ == "__main__":
    sys.exit(main())
