#!/usr/bin/env python3
"""Expected results for the float unit tests, computed in exact arithmetic.

Floats in the runtime are single precision packed into the object word (the
two lowest mantissa bits are dropped and refilled from the next two on
reading). This script rounds decimal text to single precision exactly
(fractions, ties to even), packs the result the way the object word does,
picks the digits a formatter must print (the shortest decimal of at most 9
digits that reads back as the same word, nearest the value), and computes
float32 arithmetic through double precision, which rounds a single + - * /
of two float32 values exactly once. Output: a C++ include of case tables.
"""
import argparse
import math
import random
import struct
from fractions import Fraction

NAN_WORD = 0x00400002


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def bits_f32(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def pack(b):
    if (b & 0x7fffffff) > 0x7f800000:
        return NAN_WORD
    return (((b & ~3) | 2) + 0x80800000) & 0xffffffff


def unpack(w):
    u = ((w - 0x80800000) & 0xffffffff) & ~3
    return u | ((u >> 2) & 3)


def round_f32(fr):
    """Bits of the float32 nearest the Fraction fr (ties to even)."""
    neg = fr < 0
    fr = abs(fr)
    if fr == 0:
        return 0x80000000 if neg else 0
    e = fr.numerator.bit_length() - fr.denominator.bit_length()
    if Fraction(2) ** e > fr:
        e -= 1
    e = max(e, -126)
    q = fr / Fraction(2) ** (e - 23)
    n = math.floor(q)
    r = q - n
    if r > Fraction(1, 2) or (r == Fraction(1, 2) and n % 2 == 1):
        n += 1
    if n == 1 << 24:
        n >>= 1
        e += 1
    if e > 127:
        bits = 0x7f800000
    elif n < 1 << 23:
        bits = n
    else:
        bits = ((e + 127) << 23) | (n - (1 << 23))
    return bits | (0x80000000 if neg else 0)


def decimal_fraction(text):
    """The exact value of Python float syntax (no inf/nan) as a Fraction."""
    t = text.strip().replace('_', '').lower()
    sign = -1 if t.startswith('-') else 1
    t = t.lstrip('+-')
    mant, _, exp = t.partition('e')
    ip, _, fp = mant.partition('.')
    digits = (ip + fp) or '0'
    e = (int(exp) if exp else 0) - len(fp)
    return sign * Fraction(int(digits)) * Fraction(10) ** e


def reads_back(sig, exp10, word):
    return pack(round_f32(Fraction(sig) * Fraction(10) ** exp10)) == word


def choose(value, word, needed):
    """(sig, exp10): the digits the formatter prints for |value| (a Fraction > 0)."""
    limit = min(needed, 9)
    x = math.floor(math.log10(value))
    while Fraction(10) ** x > value:
        x -= 1
    while Fraction(10) ** (x + 1) <= value:
        x += 1
    nearest = None
    for n in range(1, limit + 1):
        scale = Fraction(10) ** (x - n + 1)
        t = value / scale
        s = math.floor(t)
        if t - s >= Fraction(1, 2):
            s += 1
        nearest = (s, x - n + 1)
        good = [k for k in range(max(s - 2, 1), s + 3) if reads_back(k, x - n + 1, word)]
        if good:
            best = min(good, key=lambda k: (abs(k * scale - value), -k))
            return best, x - n + 1
    return nearest


def cpython_text(sig, exp10, fmt, prec, negative):
    """The candidate written as CPython writes that decimal value."""
    value = float(Fraction(sig) * Fraction(10) ** exp10)
    if negative:
        value = -value
    if prec == 99:
        return repr(value)
    return ('%.' + str(prec) + fmt) % value


def c_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def parse_cases(rng):
    texts = [
        '0.1', '1.5', '-1000.5', '  -1_000.5 ', '1e10', '1E-10', '.5', '5.', '1_0.2_5e1_0', '+3.25',
        '3.4028234663852886e38', '3.4028235e38', '3.40282356779733661637539395458142568448e38',
        '3.40282357e38', '1e39', '1.17549435e-38', '1.1754942e-38', '1.401298464324817e-45',
        '7.006492321624085e-46', '7.0064923216240854e-46', '7.1e-46', '2e-46', '1e-50', '0e500',
        '123456789012345678901234567890', '0.000000000000000000000000000000000000000000001',
        '1.000000059604644775390625', '1.0000000596046447753906250001', '1.00000017881393432617187499',
        '16777217', '16777216.5', '33554435', '4294967295', '429496727.9', '1' * 130, '0.' + '9' * 125,
        '9' * 40 + 'e-40', '0.0000' + '1' * 60 + 'e10', '1e-7', '100000000000000000000e-20',
        '-0', '-0.0e5', '0_0.0_0', '000001.5', '2.5e+0_3',
    ]
    for _ in range(400):
        b = rng.getrandbits(31)
        if (b & 0x7f800000) == 0x7f800000:
            continue
        f = bits_f32(b)
        texts.append(repr(f))
        texts.append('%.9g' % f)
        texts.append('%.7g' % f)
    for _ in range(300):
        n = rng.randint(1, 30)
        digits = ''.join(rng.choice('0123456789') for _ in range(n))
        point = rng.randint(0, n)
        exp = rng.randint(-60, 40)
        texts.append(digits[:point] + '.' + digits[point:] + 'e' + str(exp))
    rows = []
    for t in texts:
        bits = round_f32(decimal_fraction(t))
        if t.strip().startswith('-'):
            bits |= 0x80000000 # -0 keeps its sign
        rows.append('{%s, 0x%08xu},' % (c_string(t), pack(bits)))
    return rows


BAD_FLOATS = ['', ' ', '.', 'e5', '1e', '1e+', '1.5e-', '1_', '_1', '1__0', '1_.5', '1._5', '1e_5', '++1',
              '1.5.5', '1e5e5', 'infinit', 'in', 'nana', '1j', '0x10', '1 2', '- 1', 'inf_', '1,5']
for _t in BAD_FLOATS:
    try:
        float(_t)
        raise SystemExit('expected a ValueError from float(%r)' % _t)
    except ValueError:
        pass


def format_cases(rng):
    rows = []
    specs = [('g', 99)] * 4 + [('e', p) for p in (0, 1, 3, 6, 8)] + [('f', p) for p in (0, 2, 6)] + \
            [('g', p) for p in (1, 3, 6, 9)]
    values = []
    for _ in range(500):
        values.append(rng.getrandbits(32))
    for _ in range(200):
        # Values of ordinary size, where 'f' shows digits.
        values.append(f32_bits(rng.uniform(-1e6, 1e6)))
    values += [f32_bits(v) for v in (0.1, 1 / 3, 2 / 3, 100.0, 1e16, 1e15, 123456789.0, 0.0001, 0.00001,
                                     3.4028234663852886e38, 1.17549435e-38, 9.999999, 0.5, 2.5, 1e-45,
                                     2118505.75, 16777216.0, 1e10, 999999.9)]
    for b in values:
        if (b & 0x7f800000) == 0x7f800000:
            continue
        word = pack(b & 0x7fffffff) # the sign is written apart
        for fmt, prec in ([rng.choice(specs)] if len(rows) > 60 else sorted(set(specs))):
            if prec == 99:
                b = unpack(pack(b)) # repr prints an object word
            f = bits_f32(b)
            value = abs(Fraction(f))
            if value == 0:
                continue
            x = math.floor(math.log10(value))
            if fmt == 'f' and (x + 1 + prec <= 0 or x > 12):
                continue
            needed = 9 if prec == 99 else prec + 1 if fmt == 'e' else x + 1 + prec if fmt == 'f' else max(prec, 1)
            sig, exp10 = choose(value, word, needed)
            rows.append('{0x%08xu, \'%s\', %d, %s},' % (b, fmt, prec,
                                                         c_string(cpython_text(sig, exp10, fmt, prec, f < 0))))
    return rows


OPS = ['+', '-', '*', '/', '//', '%']


def arith_cases(rng):
    rows = []
    for _ in range(3000):
        op = rng.choice(OPS)
        # Random words in a moderate range, so that // and % stay exact in
        # single precision, plus a share of wide-range ones for + - * /.
        if op in ('//', '%') or rng.random() < 0.5:
            a = f32_bits(rng.uniform(-1e4, 1e4))
            b = f32_bits(rng.uniform(-100, 100))
        else:
            a = rng.getrandbits(32)
            b = rng.getrandbits(32)
        wa, wb = pack(a), pack(b)
        x, y = bits_f32(unpack(wa)), bits_f32(unpack(wb))
        if math.isnan(x) or math.isnan(y) or math.isinf(x) or math.isinf(y) or y == 0:
            continue
        try:
            r = {'+': lambda: x + y, '-': lambda: x - y, '*': lambda: x * y, '/': lambda: x / y,
                 '//': lambda: x // y, '%': lambda: x % y}[op]()
        except OverflowError:
            continue
        if op in ('//', '%') and abs(x / y) >= 2 ** 22:
            continue
        # Rounding the double once more is exact for one operation on float32 values.
        rb = f32_bits(r) if r == 0 else round_f32(Fraction(r))
        rows.append('{%s, 0x%08xu, 0x%08xu, 0x%08xu},' % (c_string(op), wa, wb, pack(rb)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--seed', type=int, default=20261220)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    parts = ['// Generated by tools/gen_float_cases.py; do not edit.', '#pragma once', '']
    parts.append('inline constexpr FloatParseCase kParseCases[] = {')
    parts += parse_cases(rng)
    parts.append('};')
    parts.append('inline constexpr const char *kBadFloatTexts[] = {')
    parts += [c_string(t) + ',' for t in BAD_FLOATS]
    parts.append('};')
    parts.append('inline constexpr FloatFormatCase kFormatCases[] = {')
    parts += format_cases(rng)
    parts.append('};')
    parts.append('inline constexpr FloatArithCase kArithCases[] = {')
    parts += arith_cases(rng)
    parts.append('};')
    text = '\n'.join(parts) + '\n'
    try:
        with open(args.out) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(args.out, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
