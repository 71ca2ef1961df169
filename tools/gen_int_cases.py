#!/usr/bin/python3
"""Random integer cases with the results Python computes, for the mpz case
runner (tests/mpz). One case per line, numbers in hexadecimal with a '-'
sign; the first line names the seed. With --run, the runner is started on
the file and its exit status is returned.

    gen_int_cases.py --out FILE [--seed N] [--count N] [--run RUNNER]
"""
import argparse
import random
import struct
import subprocess
import sys

MASK32 = 0xFFFFFFFF


def hx(v):
    return ("-" if v < 0 else "") + format(abs(v), "x")


def digit_pattern(rng, bits):
    """A value built from 16-bit digits that stress carries and quotient
    estimates: all ones, all zeros, the top bit alone, or random."""
    n = max(1, (bits + 15) // 16)
    v = 0
    for _ in range(n):
        d = rng.choice((0xFFFF, 0x0000, 0x8000, 0x7FFF, 0x0001, rng.getrandbits(16)))
        v = (v << 16) | d
    return v


def number(rng, max_bits=2000):
    r = rng.random()
    if r < 0.08:
        v = rng.choice((0, 1, 2, 3, 0xFFFF, 0x10000, 2**30 - 1, 2**30, 2**30 + 1, 2**31 - 1,
                        2**31, 2**32 - 1, 2**32, 2**63, 2**64 - 1, 2**64))
    elif r < 0.25:
        k = rng.randrange(1, max_bits)
        v = (1 << k) + rng.choice((-1, 0, 1))
    elif r < 0.45:
        v = digit_pattern(rng, rng.randrange(1, max_bits))
    elif r < 0.65:
        v = rng.getrandbits(rng.randrange(1, 64))
    else:
        v = rng.getrandbits(rng.randrange(1, max_bits))
    return -v if rng.random() < 0.5 else v


def floor_divmod(a, b):
    return a // b, a % b


def mpz_hash(v):
    """The hash of an mpz: the 16-bit digits folded from the top into a
    32-bit word, negated when negative, then stored as a small int (top bit
    dropped)."""
    m = abs(v)
    digits = []
    while m:
        digits.append(m & 0xFFFF)
        m >>= 16
    h = 0
    for d in reversed(digits):
        h = ((h << 16) | d) & MASK32
    if v < 0:
        h = (-h) & MASK32
    h = (h << 1) & MASK32  # into the small-int word and back
    if h & 0x80000000:
        h -= 1 << 32
    return h >> 1


def to_float32_bits(v):
    """v rounded half to even into single precision, as raw bits
    (infinity beyond the range)."""
    neg = v < 0
    m = abs(v)
    bits = m.bit_length()
    if bits > 24:
        shift = bits - 24
        q = m >> shift
        rem = m - (q << shift)
        half = 1 << (shift - 1)
        if rem > half or (rem == half and (q & 1)):
            q += 1
        m_f = float(q) * 2.0 ** shift if shift < 1000 else float("inf")
    else:
        m_f = float(m)
    try:
        packed = struct.pack("<f", -m_f if neg else m_f)
    except OverflowError:
        packed = struct.pack("<f", float("-inf") if neg else float("inf"))
    return struct.unpack("<I", packed)[0]


def to_base(v, base):
    chars = "0123456789abcdefghijklmnopqrstuvwxyz"
    if v == 0:
        return "0"
    s = []
    m = abs(v)
    while m:
        m, d = divmod(m, base)
        s.append(chars[d])
    return ("-" if v < 0 else "") + "".join(reversed(s))


def gen_case(rng):
    kind = rng.random()
    if kind < 0.40:
        op = rng.choice(("add", "sub", "mul", "and", "or", "xor", "cmp", "fdiv", "mod", "divmod"))
        a = number(rng)
        b = number(rng, 1100 if op in ("fdiv", "mod", "divmod") else 2000)
        if op in ("fdiv", "mod", "divmod") and b == 0:
            return "%s %s 0 ZeroDivisionError" % (op, hx(a))
        if op == "add":
            return "add %s %s %s" % (hx(a), hx(b), hx(a + b))
        if op == "sub":
            return "sub %s %s %s" % (hx(a), hx(b), hx(a - b))
        if op == "mul":
            return "mul %s %s %s" % (hx(a), hx(b), hx(a * b))
        if op == "and":
            return "and %s %s %s" % (hx(a), hx(b), hx(a & b))
        if op == "or":
            return "or %s %s %s" % (hx(a), hx(b), hx(a | b))
        if op == "xor":
            return "xor %s %s %s" % (hx(a), hx(b), hx(a ^ b))
        if op == "cmp":
            return "cmp %s %s %d" % (hx(a), hx(b), (a > b) - (a < b))
        if op == "fdiv":
            return "fdiv %s %s %s" % (hx(a), hx(b), hx(a // b))
        if op == "mod":
            return "mod %s %s %s" % (hx(a), hx(b), hx(a % b))
        q, r = floor_divmod(a, b)
        return "divmod %s %s %s %s" % (hx(a), hx(b), hx(q), hx(r))
    if kind < 0.50:
        a = number(rng)
        n = rng.choice((0, 1, 15, 16, 17, 31, 32, 33, rng.randrange(0, 300), rng.randrange(0, 3000)))
        if rng.random() < 0.5:
            return "shl %s %s %s" % (hx(a), hx(n), hx(a << n))
        return "shr %s %s %s" % (hx(a), hx(n), hx(a >> n))
    if kind < 0.56:
        if rng.random() < 0.5:
            a = number(rng, 40)
            e = rng.randrange(0, 120)
        else:
            a = number(rng, 400)
            e = rng.randrange(0, 6)
        return "pow %s %s %s" % (hx(a), hx(e), hx(a ** e))
    if kind < 0.62:
        a = number(rng, 600)
        e = abs(number(rng, 300))
        m = number(rng, 400)
        if m == 0:
            m = 7
        return "powmod %s %s %s %s" % (hx(a), hx(e), hx(m), hx(pow(a, e, m)))
    if kind < 0.64:
        a = number(rng)
        return "not %s %s" % (hx(a), hx(~a))
    if kind < 0.76:
        a = number(rng, 1200)
        base = rng.randrange(2, 37)
        return "str %d %s %s" % (base, hx(a), to_base(a, base))
    if kind < 0.86:
        a = number(rng, 300)
        signed = rng.random() < 0.6
        if not signed and a < 0 and rng.random() < 0.7:
            a = -a
        need = (a.bit_length() + 7 + (1 if signed else 0)) // 8
        length = max(0, need + rng.choice((-1, 0, 0, 1, 3)))
        order = rng.choice(("big", "little"))
        try:
            if length == 0 and a != 0:
                # Zero bytes hold only 0 (CPython also lets -1 through).
                raise OverflowError
            data = a.to_bytes(length, order, signed=signed).hex() or "."
        except OverflowError:
            data = "OverflowError"
        return "tobytes %s %d %s %d %s" % (hx(a), length, order, int(signed), data)
    if kind < 0.92:
        n = rng.randrange(0, 40)
        data = bytes(rng.getrandbits(8) for _ in range(n))
        order = rng.choice(("big", "little"))
        signed = rng.random() < 0.5
        v = int.from_bytes(data, order, signed=signed)
        return "frombytes %s %d %s %s" % (order, int(signed), data.hex() or ".", hx(v))
    if kind < 0.96:
        a = number(rng, 300)
        return "hash %s %d" % (hx(a), mpz_hash(a) if not (-(2**30) <= a < 2**30) else a)
    a = number(rng, 140)
    return "float %s %08x" % (hx(a), to_float32_bits(a))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--count", type=int, default=6000)
    ap.add_argument("--run", default=None)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 31)
    rng = random.Random(seed)
    print("integer cases: seed %d (rerun with --seed %d)" % (seed, seed))
    with open(args.out, "w") as f:
        f.write("seed %d\n" % seed)
        for _ in range(args.count):
            f.write(gen_case(rng) + "\n")
    if args.run:
        sys.stdout.flush()
        return subprocess.call([args.run, args.out])
    return 0


if __name__ == "__main__":
    sys.exit(main())
