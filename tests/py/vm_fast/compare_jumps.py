# Comparisons followed by a conditional jump, and the counted-loop test,
# give the same outcomes inline as through the general operators: each
# operand pair is tried by every comparison as a value, in an if, and as a
# while condition.
nan = float("nan")
big = 2 ** 40
pairs = [
    (1, 2), (2, 1), (3, 3), (-5, 5), (0, -0),
    (1073741823, -1073741824), (1073741823, 1073741824),
    (1.5, 2.5), (2.5, 1.5), (0.0, -0.0), (nan, nan), (nan, 1.0), (1.0, nan),
    (1, 1.0), (2.0, 1), (big, 1), (1, big), (big, big),
    ("a", "b"), ("b", "a"), (True, 1), (False, 0.0), (None, None),
]


def outcomes(a, b):
    values = (a < b, a > b, a <= b, a >= b, a == b, a != b)
    taken = []
    for f in (
        lambda: 1 if a < b else 0,
        lambda: 1 if a > b else 0,
        lambda: 1 if a <= b else 0,
        lambda: 1 if a >= b else 0,
        lambda: 1 if a == b else 0,
        lambda: 1 if a != b else 0,
        lambda: 1 if not a < b else 0,
        lambda: 1 if not a == b else 0,
        lambda: 1 if a is b else 0,
        lambda: 1 if a is not b else 0,
    ):
        taken.append(f())
    loops = 0
    n = 0
    while a < b and n < 2:
        n += 1
    loops += n
    n = 0
    while a == b and n < 3:
        n += 1
    loops += 10 * n
    return values, taken, loops


for a, b in pairs:
    if isinstance(a, str) or a is None:
        values, taken, loops = (None, None, None)
        try:
            values, taken, loops = outcomes(a, b)
        except TypeError as e:
            print("TypeError")
        print(repr(a), repr(b), values, taken, loops)
    else:
        print(repr(a), repr(b), *outcomes(a, b))

# Counted loops: ends and steps of both signs, ends beyond the small ints,
# ends that are floats (TypeError from range), empty ranges, and a body
# that rebinds the loop variable.
cases = [(0, 5, 1), (5, 0, -1), (0, 0, 1), (3, -3, -2), (-3, 3, 2),
         (1073741820, 1073741826, 2), (-1073741826, -1073741820, 3),
         (big - 2, big + 2, 1), (big + 2, big - 2, -1), (0, 10, 3)]
for start, end, step in cases:
    seen = []
    if step == 1:
        for i in range(start, end):
            seen.append(i)
    elif step == -1:
        for i in range(start, end, -1):
            seen.append(i)
    elif step == 2:
        for i in range(start, end, 2):
            seen.append(i)
    elif step == -2:
        for i in range(start, end, -2):
            seen.append(i)
    else:
        for i in range(start, end, 3):
            seen.append(i)
    print(start, end, step, seen)

total = 0
for i in range(5):
    i = i * 10
    total += i
print("rebound", total)

n = 3
out = []
for i in range(n):
    for j in range(i, n):
        if i == j:
            continue
        if j - i > 1:
            break
        out.append((i, j))
print(out)

# Chained comparisons keep their one evaluation of the middle operand.
calls = []


def mid():
    calls.append(1)
    return 5


print(1 < mid() < 10, 1 < mid() > 10, 6 < mid() < 10, len(calls))
print([x for x in range(-3, 4) if -1 <= x < 2])
