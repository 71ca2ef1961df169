# Bytecode functions called from native code (sort keys, map, filter, min
# and max keys, __init__ and special methods): each runs in its own globals,
# and after it returns or raises the caller's globals, frame stack and
# handlers are as they were.
marker = "main globals"
other = {"marker": "other globals"}
exec(
    "def key(v):\n"
    "    if v == 13:\n"
    "        raise KeyError(marker)\n"
    "    return -v\n"
    "def seen(v):\n"
    "    return (marker, v)\n",
    other,
)
key, seen = other["key"], other["seen"]

print(sorted([3, 1, 2], key=key), list(map(seen, [1])), marker)
for data in ([5, 13, 1], [13, 2]):
    try:
        print(sorted(data, key=key))
    except KeyError as e:
        print("KeyError", e.args, marker)


def handles_inside(v):
    try:
        return {}[v]
    except KeyError:
        return -v


print(sorted(range(8), key=handles_inside), marker)
print(list(filter(lambda v: v % 2, range(7))), max([3, 9, 4], key=lambda v: -v))


class Point:
    def __init__(self, x, y=0):
        if x < 0:
            raise ValueError(marker)
        self.x, self.y = x, y

    def __eq__(self, other):
        return self.x == other.x

    def __len__(self):
        return self.x


pts = [Point(i, y=i) for i in range(4)]
print(len(pts[3]), pts[1] == Point(1), pts[2] in pts, marker)
for attempt in range(3):
    try:
        Point(-attempt)
    except ValueError as e:
        print("ValueError", e.args, attempt)


def deep_key(v):
    return sorted([v, v + 1], key=lambda w: -w)[0]


print(sorted(range(5), key=deep_key))


def captured_key(v):
    # The parameter is a cell of the inner function.
    def inner():
        return v * 10 + 1
    return -inner()


print(sorted(range(4), key=captured_key), list(map(captured_key, [2])))
