#!/usr/bin/python3
"""Starts a program that waits for ever under `varnisk run`, waits for its
first line of output, sends SIGINT and checks that it ends with status 1 and
exactly the output in FILE.py.exp (the KeyboardInterrupt traceback).

usage: run_sigint.py VARNISK FILE.py
"""
import signal
import subprocess
import sys


def main():
    varnisk, source = sys.argv[1], sys.argv[2]
    with open(source + ".exp", "rb") as f:
        expected = f.read()
    # Standard input is a pipe that stays open and empty: input() waits.
    proc = subprocess.Popen([varnisk, "run", source], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    first = proc.stdout.readline()
    proc.send_signal(signal.SIGINT)
    try:
        # Standard input stays open until the program has ended: its end
        # must not race with the interrupt.
        proc.wait(timeout=30)
        rest = proc.stdout.read()
        proc.stdin.close()
    except subprocess.TimeoutExpired:
        proc.kill()
        print("the loop did not stop on SIGINT")
        return 1
    got = first + rest
    if proc.returncode != 1:
        print("exit status %d, expected 1" % proc.returncode)
        return 1
    if got != expected:
        print("expected:\n" + expected.decode() + "got:\n" + got.decode("utf-8", "replace"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
