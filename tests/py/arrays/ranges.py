# The range of every integer typecode: the edges fit, one beyond raises
# OverflowError, for construction, item stores and append alike; values of
# the wrong type raise TypeError. ('l' and 'L' are left out: their size is
# the platform's.)
from array import array

RANGES = {'b': (-128, 127), 'B': (0, 255), 'h': (-32768, 32767), 'H': (0, 65535), 'i': (-2**31, 2**31 - 1),
          'I': (0, 2**32 - 1), 'q': (-2**63, 2**63 - 1), 'Q': (0, 2**64 - 1)}


def store(a, i, v):
    a[i] = v


def outcome(f):
    try:
        f()
        return 'ok'
    except Exception as e:
        return type(e).__name__


for code in 'bBhHiIqQ':
    lo, hi = RANGES[code]
    a = array(code, [lo, hi])
    print(code, a, a[0] == lo, a[1] == hi)
    for v in (lo - 1, hi + 1, lo - 2**70, hi + 2**70):
        print(' ', outcome(lambda: array(code, [v])), end='')
        print(' ', outcome(lambda: store(a, 0, v)), end='')
        print(' ', outcome(lambda: a.append(v)), end='')
    print(' ', a, len(a))
    for v in (1.0, '1', None, b'\x01'):
        print(' ', outcome(lambda: a.append(v)), outcome(lambda: store(a, 1, v)), end='')
    print()

# values at the small-integer edges of the runtime and beyond come back equal
for code in 'iIqQ':
    lo, hi = RANGES[code]
    vals = [v for v in (2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31 - 1, hi, lo, 0, 1) if lo <= v <= hi]
    a = array(code, vals)
    print(code, list(a) == vals, [a[i] for i in range(len(a))] == vals)

# bytes stored into bytearray
b = bytearray(2)
for v in (0, 255, True):
    b[0] = v
    print(b)
print(bytearray([0, 255]), bytearray(range(250, 256)))
