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
import difflib
import os
import subprocess
import sys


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
        print("compile killed by signal %d" % -compiled.returncode)
        sys.stdout.write(compiled.stderr.decode("utf-8", "replace"))
        return 1
    if compiled.returncode == 0:
        ran = run([varnisk, "run", krv], source + ".in")
        if ran is None:
            print("timed out: " + krv)
            return 1
        if ran.returncode < 0:
            print("killed by signal %d" % -ran.returncode)
            sys.stdout.write(ran.stderr.decode("utf-8", "replace"))
            return 1
        got_bytes, err = ran.stdout, ran.stderr
    else:
        if os.path.exists(krv):
            print("a failed compile left " + krv)
            return 1
        got_bytes, err = compiled.stdout, compiled.stderr
    if got_bytes == expected:
        return 0
    got = got_bytes.decode("utf-8", "replace").splitlines(keepends=True)
    want = expected.decode("utf-8", "replace").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(want, got, "expected", "compiled module"))
    sys.stdout.write(err.decode("utf-8", "replace"))
    return 1


if __name__ == "__main__":
    sys.exit(main())
