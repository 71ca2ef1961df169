#!/usr/bin/python3
"""Interpreter benchmark: each program of bench/vm/ run by `varnisk run` and
by CPython 3, best of three wall-clock times, and the ratio. Both must print
the same output. Run by hand, from a sim build:

    bench/vm_bench.py build/sim/varnisk
"""
import os
import subprocess
import sys
import time

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vm")


def best_time(cmd):
    best = None
    out = None
    for _ in range(3):
        start = time.perf_counter()
        run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        elapsed = time.perf_counter() - start
        out = run.stdout
        best = elapsed if best is None else min(best, elapsed)
    return best, out


def main():
    varnisk = sys.argv[1] if len(sys.argv) > 1 else "build/sim/varnisk"
    print("%-16s %10s %10s %8s" % ("program", "varnisk s", "CPython s", "ratio"))
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".py"):
            continue
        path = os.path.join(HERE, name)
        t_v, out_v = best_time([varnisk, "run", path])
        t_c, out_c = best_time(["/usr/bin/python3", path])
        note = "" if out_v == out_c else "  (outputs differ)"
        print("%-16s %10.3f %10.3f %8.2f%s" % (name[:-3], t_v, t_c, t_v / t_c, note))


if __name__ == "__main__":
    main()
