# Ints ordered against floats exactly: neither side is rounded onto the
# other, and an int beyond every finite float compares without overflowing.
# Every float here is exact in single precision, so the results are the
# same whatever the float width.
INF = float("inf")
NAN = float("nan")
INTS = [0, 1, -1, 2**24, 2**24 + 1, -(2**24) - 1, 2**30 - 1, 2**30, 2**30 + 1, -(2**30) - 1,
        2**31 + 1, 2**40, 2**40 + 1, -(2**40) - 1, 2**100, 2**100 + 1, 2**127, 2**127 + 1,
        (2**64 - 1) ** 2, 2**128 - 1, 2**128, -(2**128), 2**200]
FLOATS = [0.0, -0.0, 0.5, -0.5, 1.0, 16777216.0, -16777216.0, 1073741824.0, 1099511627776.0,
          1099511627776.5 - 0.5, float(2**100), float(2**127), -float(2**127), 3.0 * 2**126,
          INF, -INF, NAN]
OPS = [("<", lambda a, b: a < b), ("<=", lambda a, b: a <= b), ("==", lambda a, b: a == b),
       ("!=", lambda a, b: a != b), (">=", lambda a, b: a >= b), (">", lambda a, b: a > b)]
for name, op in OPS:
    rows = []
    for i in INTS:
        rows.append("".join("1" if op(i, f) else "0" for f in FLOATS) + " " +
                    "".join("1" if op(f, i) else "0" for f in FLOATS))
    print(name, " ".join(rows))
# Keys: an int key looked up in a table holding floats, and the other way.
d = {2.0: "two", float(2**40): "big", 0.5: "half"}
print(d.get(2), d.get(2**40), d.get(2**40 + 1), d.get((2**64 - 1) ** 2), (2**64 - 1) ** 2 in {2.0})
# (floats printed as their exact int values: their text depends on the width)
print([(type(x).__name__, int(x)) for x in sorted([2**40 + 1, float(2**40), 2**24 + 1, 16777216.0,
                                                    -(2**30) - 1, -1073741824.0])])
