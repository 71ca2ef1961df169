# Calls between Python functions run on frames the interpreter sets up
# itself; these cases check what that path must keep: argument binding with
# defaults and captured parameters, the callee's own globals, going on in
# every caller after an exception handled deep down (and again after that),
# exceptions leaving several frames, StopIteration from a called function
# inside a for loop, finally blocks, generators and methods, and the
# recursion limit.


def defaults(a, b=2, c=3):
    return (a, b, c)


print(defaults(1), defaults(1, 5), defaults(1, 5, 6))
for args in ((), (1, 2, 3, 4)):
    try:
        defaults(*args)
    except TypeError:
        print("TypeError for", len(args), "arguments")


def captured(x, y=10):
    def inner():
        return x + y

    x += 1
    return inner()


print(captured(1), captured(1, 20))

g = {}
exec("x = 'theirs'\ndef which():\n    return x\n", g)
x = "ours"
which = g["which"]
print(which(), x, [which() for _ in range(2)], x)


def fails(n):
    if n == 0:
        raise KeyError(n)
    return fails(n - 1)


def handles(n):
    try:
        fails(n)
    except KeyError as e:
        return "handled %r" % e.args
    return "not reached"


def goes_on(n):
    out = [handles(n)]
    # The rest of this frame and of every caller runs after the handler.
    out.append(defaults(n))
    out.append(handles(n + 1))
    return out


def outer():
    total = []
    for i in range(3):
        total.append(goes_on(i))
    return total


for row in outer():
    print(row)


class Counter:
    def __init__(self):
        self.n = 0

    def bump(self, by=1):
        try:
            if by < 0:
                raise ValueError(by)
            self.n += by
        except ValueError:
            self.n -= 100
        return self.n


c = Counter()
print([c.bump(), c.bump(5), c.bump(-1), c.bump()])


def stopper(i):
    if i == 2:
        raise StopIteration("from a call")
    return i


seen = []
try:
    for i in range(5):
        seen.append(stopper(i))
except StopIteration as e:
    print("StopIteration reached the caller:", e.args, seen)


def gen_calls(n):
    for i in range(n):
        yield handles(i % 2)


print(list(gen_calls(3)))


def with_finally(n, log):
    try:
        if n:
            return fails(n)
        return "plain"
    finally:
        log.append(n)


log = []
for n in (0, 1):
    try:
        print(with_finally(n, log))
    except KeyError as e:
        print("KeyError", e.args)
print(log)


def context_chain():
    try:
        fails(1)
    except KeyError:
        defaults(0)
        raise ValueError("while handling")


try:
    context_chain()
except ValueError as e:
    print(type(e.__context__).__name__, e.__context__.args)


def down(n):
    return down(n + 1)


for attempt in range(2):
    try:
        down(0)
    except RuntimeError:
        print("recursion limit", attempt, defaults(attempt))
