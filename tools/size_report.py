#!/usr/bin/env python3
"""Prints text, data and bss of the cross-built objects per source folder and in total.

Weak and inline definitions (templates, inline variables such as the message
store) appear in every object that uses them but once in a linked image, so
each is counted in the first object that holds it only."""
import argparse, collections, re, subprocess, sys

ap = argparse.ArgumentParser()
ap.add_argument("--size", default="arm-none-eabi-size")
ap.add_argument("--root")
ap.add_argument("objects", nargs="+")
a = ap.parse_args()

out = subprocess.run([a.size, "-B"] + a.objects, check=True, capture_output=True, text=True).stdout
nm = a.size.replace("size", "nm")
seen = set()
def duplicate_sizes(path):
    """Bytes of text (incl. read-only data), data and bss in `path` that an
    earlier object already holds as the same weak definition."""
    dup = [0, 0, 0]
    r = subprocess.run([nm, "-S", "--format=sysv", path], capture_output=True, text=True)
    for row in r.stdout.splitlines():
        f = [x.strip() for x in row.split("|")]
        if len(f) < 7 or f[2] not in ("V", "W", "u") or not f[4]:
            continue
        size, section = int(f[4], 16), f[6]
        if f[0] not in seen:
            seen.add(f[0])
            continue
        if section.startswith((".text", ".rodata")):
            dup[0] += size
        elif section.startswith(".data"):
            dup[1] += size
        elif section.startswith(".bss"):
            dup[2] += size
    return dup

totals = collections.OrderedDict()
for line in out.splitlines()[1:]:
    f = line.split()
    if len(f) < 6:
        continue
    text, data, bss, path = int(f[0]), int(f[1]), int(f[2]), f[5]
    d = duplicate_sizes(path)
    text, data, bss = text - d[0], data - d[1], bss - d[2]
    m = re.search(r"\.dir/(.+)$", path)
    rel = (m.group(1) if m else path).removeprefix("./")
    folder = rel.split("/")[0] if "/" in rel else "(top)"
    if folder in ("shared", "supervisor", "port") and rel.count("/") > 1:
        folder = "/".join(rel.split("/")[:2])
    t = totals.setdefault(folder, [0, 0, 0])
    t[0] += text; t[1] += data; t[2] += bss

print(f"{'folder':<28}{'text':>10}{'data':>10}{'bss':>10}")
sums = [0, 0, 0]
for folder in sorted(totals):
    t = totals[folder]
    sums = [x + y for x, y in zip(sums, t)]
    print(f"{folder:<28}{t[0]:>10}{t[1]:>10}{t[2]:>10}")
print(f"{'total':<28}{sums[0]:>10}{sums[1]:>10}{sums[2]:>10}")
print(f"flash (text+data) {sums[0] + sums[1]} bytes, static RAM (data+bss) {sums[1] + sums[2]} bytes")
