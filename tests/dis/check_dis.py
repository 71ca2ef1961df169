#!/usr/bin/python3
"""Runs the dis command over every program of the suite and checks it.

cases/NAME.py compiles (exit 0). Its comment lines state what the listing
shows, in order:
  # dis: TEXT       a listing line containing TEXT, after the previous match
  # not: TEXT       no listing line contains TEXT
  # next: TEXT      the line right after the previous match contains TEXT
  # line: N TEXT    an instruction containing TEXT is attributed to line N
fail/NAME.py does not compile (exit 1); its first line is
  # error: KIND line N
and the output must be the board's report: a Traceback header, the line
  File "NAME.py", line N ...  and a last line starting with KIND.
"""
import os
import subprocess
import sys


def run(runner, path):
    p = subprocess.run(runner + [path], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


def check_case(runner, path):
    status, out = run(runner, path)
    if status != 0:
        return ["exit status %d\n%s" % (status, out)]
    lines = out.splitlines()
    errors = []
    pos = -1
    for spec in open(path, encoding="utf-8").read().splitlines():
        spec = spec.strip()
        if spec.startswith("# line:"):
            n, text = spec[len("# line:"):].split(None, 1)
            if not any(l.split()[:1] == [n] and text in l for l in lines):
                errors.append("no %r at line %s" % (text, n))
            continue
        for kind in ("# dis:", "# not:", "# next:"):
            if spec.startswith(kind):
                text = spec[len(kind):].strip()
                if kind == "# not:":
                    if any(text in l for l in lines):
                        errors.append("unexpected %r" % text)
                elif kind == "# next:":
                    if pos + 1 < len(lines) and text in lines[pos + 1]:
                        pos += 1
                    else:
                        errors.append("%r does not follow line %d" % (text, pos + 1))
                else:
                    for i in range(pos + 1, len(lines)):
                        if text in lines[i]:
                            pos = i
                            break
                    else:
                        errors.append("missing %r after line %d" % (text, pos + 1))
    if errors:
        errors.append("listing:\n" + out)
    return errors


def check_fail(runner, path):
    first = open(path, encoding="utf-8", errors="replace").readline().split()
    # "# error: KIND line N"
    kind, line = first[2], first[4]
    status, out = run(runner, path)
    errors = []
    if status != 1:
        errors.append("exit status %d, expected 1" % status)
    lines = out.splitlines()
    name = os.path.basename(path)
    if not lines or lines[0] != "Traceback (most recent call last):":
        errors.append("no traceback header")
    if not any(l.startswith('  File "%s", line %s' % (name, line)) for l in lines):
        errors.append("no entry for line %s" % line)
    if not lines or not lines[-1].startswith(kind):
        errors.append("last line is not %s" % kind)
    if errors:
        errors.append("output:\n" + out)
    return errors


def main():
    # The command (program and leading arguments), then the suite's folder.
    runner, root = sys.argv[1:-1], sys.argv[-1]
    failed = 0
    total = 0
    for folder, check in (("cases", check_case), ("fail", check_fail)):
        d = os.path.join(root, folder)
        for name in sorted(os.listdir(d)):
            if not name.endswith(".py"):
                continue
            total += 1
            errs = check(runner, os.path.join(d, name))
            if errs:
                failed += 1
                print("FAIL %s/%s" % (folder, name))
                for e in errs:
                    print("  " + e.replace("\n", "\n  "))
    print("%d of %d programs passed" % (total - failed, total))
    sys.exit(1 if failed else 0)


main()
