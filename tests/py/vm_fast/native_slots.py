# Subscripts, membership tests, binary operators and for loops on values of
# native types, which the interpreter hands to the type's slots directly,
# against the same operations on Python classes and the error cases.


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__)


class Seq:
    def __init__(self, items):
        self.items = items

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        return len(self.items)


class Box:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return Box(self.v + (other.v if isinstance(other, Box) else other))

    def __radd__(self, other):
        return Box(other + self.v)

    def __contains__(self, x):
        return x == self.v

    def __repr__(self):
        return "Box(%r)" % (self.v,)


class Counted:
    # Every __iadd__ call is counted: the fallbacks must not call it twice.
    calls = 0

    def __iadd__(self, other):
        Counted.calls += 1
        return NotImplemented

    def __add__(self, other):
        return "added"


class Only(list):
    pass


d = {"a": 1, 2: "two", (1, 2): [3]}
bases = [d, "héllo", b"bytes", bytearray(b"ba"), range(3, 30, 4), Seq([5, 6, 7]), [1, 2], (4, 5), Only([9, 8])]
keys = [0, 1, -1, 2, "a", (1, 2), 99, -99, 2.0, None]
for b in bases:
    for k in keys:
        attempt("get %s[%r]" % (type(b).__name__, k), lambda: b[k])

def show(b):
    return sorted(b.items(), key=repr) if isinstance(b, dict) else b


for b in [dict(d), bytearray(b"xyz"), [0, 1, 2], (0, 1), "str", Only([1, 2, 3])]:
    for k, v in [(0, "zero"), (1, 65), ("a", 5), (7, 7), (-1, 66)]:
        def store():
            b[k] = v
            return show(b)
        attempt("set %s[%r]=%r" % (type(b).__name__, k, v), store)
    for k in [0, "a", 7]:
        if isinstance(b, bytearray):
            continue
        def delete():
            del b[k]
            return show(b)
        attempt("del %s[%r]" % (type(b).__name__, k), delete)

containers = [("dict", d), ("set", {1, 2, 3}), ("frozenset", frozenset("ab")), ("str", "héllo"), ("list", [1, "a"]),
              ("tuple", (1, 2)), ("range", range(0, 10, 3)), ("Box", Box(3)), ("Seq", Seq([1, 2])),
              ("keys", {"k": 1}.keys()), ("values", {"k": 1}.values()), ("items", {"k": 1}.items()),
              ("bytes", b"bytes")]
probes = [1, "a", "é", "ll", 3, 6, 2.0, ("k", 1), "k", None]
byte_probes = [b"yt", 98, 97, b"", b"by", b"x", 300 - 200]
for name, c in containers:
    row = []
    for p in byte_probes if name.startswith("byte") else probes:
        try:
            row.append("T" if p in c else "F")
            row.append("t" if p not in c else "f")
            if p in c:
                row.append("j")
        except TypeError:
            row.append("E")
    print(name, "".join(row))

ops = [
    ("str+str", lambda: "ab" + "cd"), ("str+heap", lambda: "ab" + "c" * 40), ("str*3", lambda: "ab" * 3),
    ("str%tuple", lambda: "%s-%d" % ("x", 5)), ("str%dict", lambda: "%(a)s" % {"a": 1}), ("str%one", lambda: "%d%%" % 7),
    ("str+int", lambda: "a" + 1), ("str<str", lambda: "abc" < "abd"), ("str>=str", lambda: "b" >= "abc"),
    ("str<int", lambda: "a" < 1), ("str-str", lambda: "a" - "b"), ("list+list", lambda: [1] + [2, 3]),
    ("list+tuple", lambda: [1] + (2,)), ("list*2", lambda: [1, 2] * 2), ("list<list", lambda: [1, 2] < [1, 3]),
    ("tuple+tuple", lambda: (1,) + (2,)), ("tuple*0", lambda: (1, 2) * 0), ("bytes+bytes", lambda: b"a" + b"b"),
    ("bytes%", lambda: b"%d" % 3), ("set|set", lambda: sorted({1, 2} | {3})), ("set&set", lambda: {1, 2} & {2, 3}),
    ("set^set", lambda: sorted({1, 2} ^ {2, 3})), ("set-set", lambda: {1, 2} - {2}), ("set<set", lambda: {1} < {1, 2}),
    ("dict|dict", lambda: sorted(({1: 2} | {3: 4}).items())), ("box+1", lambda: Box(1) + 1),
    ("1+box", lambda: 1 + Box(2)), ("str+box", lambda: "s" + Box("t")), ("list//2", lambda: [1] // 2),
    ("str**2", lambda: "a" ** 2), ("bytes<<1", lambda: b"a" << 1), ("list/2", lambda: [1] / 2),
    ("set&list", lambda: {1} & [1]), ("str*-1", lambda: "ab" * -1), ("2*str", lambda: 2 * "ab"),
]
for label, f in ops:
    attempt(label, f)

# In-place forms: lists and sets change in place, strs, tuples and bytes
# make new objects, and a Python class's __iadd__ is asked once.
l = [1]
alias = l
l += [2]
l += (3,)
l += range(4, 6)
print(l, alias is l)
s = {1}
salias = s
s |= {2}
s &= {1, 2, 3}
s ^= {5}
s -= {1}
print(sorted(s), salias is s)
t = (1,)
talias = t
t += (2,)
print(t, talias is t)
text = "a"
for i in range(5):
    text += str(i)
    text *= 1
print(text)
bs = b"x"
bs += b"y"
print(bs)
c = Counted()
c += 1
print(c, Counted.calls)

def iadd_bad():
    x = (1,)
    x += [2]
    return x
attempt("tuple+=list2", iadd_bad)

def gen(n):
    for i in range(n):
        yield i * i

iterables = [range(5), range(10, 0, -3), {"x": 1}, {"x": 1}.values(), {"x": 1}.items(), enumerate("ab"),
             zip("ab", [1, 2, 3]), map(abs, [-1, 2]), filter(None, [0, 1, 2]), reversed([1, 2, 3]), "hé", b"hi",
             bytearray(b"AB"), gen(4), iter([7, 8]), iter(Seq([1, 2])), Seq([3, 4]),
             {3}, frozenset([4]), (5, 6), memoryview(b"mv")]
for it in iterables:
    out = []
    for v in it:
        out.append(v)
    print(out)

for i in range(3):
    for j in range(i, 3):
        if j == 2:
            break
        print(i, j)
    else:
        print("no break", i)


# The same loops inside a function, where the loop variables are locals,
# one of them also held by a closure, and tuple targets.
def loops(iterables):
    out = []
    for it in iterables:
        got = []
        for v in it:
            got.append(v)
        out.append(got)
    for i, (a, b) in enumerate([(1, 2), (3, 4)]):
        out.append(i + a * b)
    fs = []
    for c in range(3):
        fs.append(lambda: c)
    out.append([f() for f in fs])
    for x in range(3):
        pass
    out.append(x)
    for y in []:
        pass
    try:
        out.append(y)
    except NameError:
        out.append("unbound")
    return out


for row in loops([range(4), "ab", (7, 8), {"k": 1}.items(), gen(3), iter(Seq([5]))]):
    print(row)
