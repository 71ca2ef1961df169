# Python functions calling Python functions: results, every kind of argument,
# exceptions leaving several frames and caught at each level, finally blocks
# on the way out, the caller's stack and loops intact afterwards, methods,
# generators calling functions, and functions of another namespace.

def leaf(x):
    if x < 0:
        raise ValueError("neg %d" % x)
    return x * 2


def middle(x):
    return leaf(x) + 1


def top(x):
    return middle(x) + 100


print([top(i) for i in range(3)])

# Caught at each depth; the frames in between are left, the catcher goes on.
for x in (1, -1):
    try:
        print("top", top(x))
    except ValueError as e:
        print("caught at top level:", e)


def catches_in_middle(x):
    try:
        return middle(x)
    except ValueError as e:
        return "middle caught " + str(e)


print(catches_in_middle(5), catches_in_middle(-5))

# The caller's value stack survives a call that raises: the pending operands
# below the call, a for loop's iterator, a with block.
acc = []
for i in range(4):
    try:
        acc.append((i, 10 + leaf(i - 2)))
    except ValueError:
        acc.append((i, "err"))
print(acc)


class Manager:
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None)
        return t is KeyError


def in_with(x):
    with Manager():
        if x == 1:
            raise KeyError(x)
        return top(x)


for x in (2, 1, -3):
    try:
        print("in_with", in_with(x))
    except ValueError as e:
        print("in_with raised", e)


# finally blocks of frames being left run in order; a return in finally wins.
def with_finally(x, log):
    try:
        return leaf(x)
    finally:
        log.append("finally %d" % x)


def finally_returns(x):
    try:
        leaf(x)
    finally:
        return "finally wins"


log = []
for x in (3, -3):
    try:
        print(with_finally(x, log))
    except ValueError as e:
        print("raised", e)
print(log, finally_returns(-1))


# Arguments: defaults, keywords, star arguments, keyword-only, and errors.
def kinds(a, b=2, *rest, c=3, **kw):
    return a, b, rest, c, sorted(kw.items())


print(kinds(1))
print(kinds(1, 5, 6, 7, c=8, d=9))
print(kinds(b=4, a=0))
for args, kw in [((), {}), ((1,), {"a": 2}), ((1,), {"zz": 1})]:
    try:
        kinds(*args, **kw)
    except TypeError:
        print("TypeError", args, kw)


def strict(a, b):
    return a - b


for call in (lambda: strict(1), lambda: strict(1, 2, 3), lambda: strict(1, b=2, a=3)):
    try:
        print(5 + call())
    except TypeError:
        print("TypeError in strict")
print(5 + strict(10, b=3))


# Methods, with self in the call's second slot, and recursion through them.
class Tree:
    def __init__(self, depth):
        self.kids = [Tree(depth - 1) for _ in range(2)] if depth else []

    def count(self):
        return 1 + sum(k.count() for k in self.kids)

    def depth_of(self, n):
        return n if not self.kids else self.kids[0].depth_of(n + 1)


t = Tree(4)
print(t.count(), t.depth_of(0), Tree.count(t))


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


print(fib(18))


# Generators that call functions between yields, and catch what they raise.
def gen(n):
    for i in range(n):
        try:
            yield top(i - 1)
        except ValueError as e:
            yield "gen caught " + str(e)


print(list(gen(4)))


# A function of another namespace sees its own globals; the caller's come back
# after it returns and after it raises.
other = {}
exec("X = 'other X'\ndef get():\n    return X\ndef fail():\n    return X + 1\n", other)
X = "main X"
print(other["get"](), X)
try:
    other["fail"]()
except TypeError:
    print("fail raised; X is", X)
print([other["get"]() for _ in range(2)], X)
