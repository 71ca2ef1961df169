#!/usr/bin/python3
"""The work of bench/mpz_bench.cpp in CPython: prints one line per
operation, "name ops_per_second"."""
import random
import sys
import timeit

try:
    sys.set_int_max_str_digits(0)
except AttributeError:
    pass

rng = random.Random(1)
a = rng.randrange(10**999, 10**1000)
b = rng.randrange(10**999, 10**1000)
n = rng.randrange(10**1999, 10**2000)
p = 10**5000
text = str(p - 1)
base = rng.getrandbits(512)
exp = rng.getrandbits(512)
mod = rng.getrandbits(512) | 1

work = {
    "mul_1000x1000_digits": lambda: a * b,
    "divmod_2000_by_1000_digits": lambda: divmod(n, a),
    "str_of_10_pow_5000": lambda: str(p),
    "int_of_5000_digit_text": lambda: int(text),
    "pow_mod_512_bits": lambda: pow(base, exp, mod),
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
