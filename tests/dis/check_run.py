#!/usr/bin/python3
"""Runs every run/NAME.py through `varnisk run` and compares its output with
run/NAME.exp, the output CPython 3 gives for the same program (regenerate
with /usr/bin/python3 NAME.py > NAME.exp). The programs exercise what the
compiler emits: control flow, calls, closures, handlers, unpacking."""
import os
import subprocess
import sys


def main():
    varnisk, root = sys.argv[1], sys.argv[2]
    d = os.path.join(root, "run")
    failed = total = 0
    for name in sorted(os.listdir(d)):
        if not name.endswith(".py"):
            continue
        total += 1
        path = os.path.join(d, name)
        want = open(path[:-3] + ".exp", encoding="utf-8").read()
        p = subprocess.run([varnisk, "run", path], capture_output=True, text=True, timeout=60)
        if p.stdout != want:
            failed += 1
            print("FAIL run/%s (exit %d)\n--- got:\n%s--- expected:\n%s" % (name, p.returncode, p.stdout, want))
    print("%d of %d programs passed" % (total - failed, total))
    sys.exit(1 if failed else 0)


main()
