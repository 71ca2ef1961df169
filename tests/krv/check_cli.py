#!/usr/bin/python3
"""`varnisk compile` and `varnisk run FILE.krv` as a user meets them: the
default output name, -o, usage errors, a source that does not compile (no
output file), an output that cannot be written, and compiled modules that
are cut short or of another version.

usage: check_cli.py VARNISK OUT_DIR
"""
import os
import shutil
import subprocess
import sys

failures = []
checks = 0


def varnisk(args, cwd):
    return subprocess.run([VARNISK] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=50)


def check(what, ok, run=None):
    global checks
    checks += 1
    if not ok:
        detail = ""
        if run is not None:
            detail = " (status %d, stdout %r, stderr %r)" % (run.returncode, run.stdout, run.stderr)
        failures.append(what + detail)


def main():
    global VARNISK
    VARNISK = sys.argv[1]
    work = os.path.join(sys.argv[2], "cli")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def write(name, data):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)

    write("m.py", b"print('hi', 6 * 7)\n")
    r = varnisk(["compile", "m.py"], work)
    check("compile m.py succeeds", r.returncode == 0 and r.stdout == b"", r)
    krv = os.path.join(work, "m.krv")
    check("m.py gives m.krv beside it", os.path.exists(krv))
    if os.path.exists(krv):
        with open(krv, "rb") as f:
            check("the file starts with the header", f.read(4) == b"V\x06\x03\x1f")
    r = varnisk(["run", "m.krv"], work)
    check("m.krv runs", r.returncode == 0 and r.stdout == b"hi 42\n", r)

    write("script", b"print('no suffix')\n")
    r = varnisk(["compile", "script"], work)
    check("a name without .py gets .krv added", r.returncode == 0 and os.path.exists(os.path.join(work, "script.krv")), r)
    r = varnisk(["compile", "-o", "out/../named.krv", "m.py"], work)
    check("-o missing folder", r.returncode == 2 and not os.path.exists(os.path.join(work, "named.krv")), r)
    r = varnisk(["compile", "m.py", "-o", "named.krv"], work)
    check("-o names the output", r.returncode == 0 and os.path.exists(os.path.join(work, "named.krv")), r)

    for args in (["compile"], ["compile", "-x", "m.py"], ["compile", "m.py", "-o"], ["compile", "a.py", "b.py"],
                 ["compile", "missing.py"]):
        r = varnisk(args, work)
        check("usage error for %r" % args, r.returncode == 2 and r.stderr != b"", r)
    r = varnisk(["compile", "--help"], work)
    check("--help", r.returncode == 0 and b"usage" in r.stdout, r)

    write("bad.py", b"x = 1\ndef f(:\n")
    r = varnisk(["compile", "bad.py"], work)
    check("a syntax error is reported with status 1",
          r.returncode == 1 and b"SyntaxError" in r.stdout and b'File "bad.py", line 2' in r.stdout, r)
    check("a failed compile writes no file", not os.path.exists(os.path.join(work, "bad.krv")))

    with open(krv, "rb") as f:
        data = f.read()
    write("cut.krv", data[:-3])
    r = varnisk(["run", "cut.krv"], work)
    check("a cut file is a ValueError", r.returncode == 1 and b"ValueError: corrupt .krv file" in r.stdout, r)
    write("old.krv", data[:1] + b"\x05" + data[2:])
    r = varnisk(["run", "old.krv"], work)
    check("another version is a ValueError", r.returncode == 1 and b"ValueError: incompatible .krv file" in r.stdout, r)

    for f in failures:
        print("FAILED: " + f)
    print("%d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
