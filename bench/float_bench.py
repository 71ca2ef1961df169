#!/usr/bin/python3
"""The work of bench/float_bench.cpp in CPython: prints one line per
operation, "name ops_per_second" (one op = formatting or parsing the
whole set of 1000 values)."""
import random
import struct
import timeit

rng = random.Random(7)
values = []
while len(values) < 1000:
    f = struct.unpack('<f', struct.pack('<I', rng.getrandbits(32)))[0]
    if f == f and abs(f) != float('inf'):
        values.append(f)
reprs = [repr(v) for v in values]
short = ['%.6g' % v for v in values]

work = {
    "repr_1000": lambda: [repr(v) for v in values],
    "format_e_1000": lambda: ['%e' % v for v in values],
    "parse_repr_1000": lambda: [float(s) for s in reprs],
    "parse_6_digits_1000": lambda: [float(s) for s in short],
}


def ops_per_second(fn):
    count = 1
    while True:
        t = timeit.timeit(fn, number=count)
        if t >= 0.3:
            return count / t
        count *= 2


for name, fn in work.items():
    print(name, "%.1f" % ops_per_second(fn))
