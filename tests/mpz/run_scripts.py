#!/usr/bin/python3
"""Runs every tests/mpz/scripts/*.py with the int runner and with CPython 3
and compares the outputs.

    run_scripts.py RUNNER SCRIPT_DIR
"""
import pathlib
import subprocess
import sys


def main():
    runner, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    passed = failed = 0
    for script in sorted(folder.glob("*.py")):
        expected = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60).stdout
        got = subprocess.run([runner, str(script)], capture_output=True, text=True, timeout=60)
        if got.stdout == expected:
            passed += 1
            continue
        failed += 1
        print("FAIL %s" % script.name)
        exp_lines, got_lines = expected.splitlines(), got.stdout.splitlines()
        for i in range(max(len(exp_lines), len(got_lines))):
            e = exp_lines[i] if i < len(exp_lines) else "<none>"
            g = got_lines[i] if i < len(got_lines) else "<none>"
            if e != g:
                print("  line %d\n    expected %s\n    got      %s" % (i + 1, e, g))
                break
        if got.stderr.strip():
            print("  stderr: " + got.stderr.strip().splitlines()[-1])
    print("scripts: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
