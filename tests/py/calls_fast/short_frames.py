# Calls passing exactly the positional parameters of a function with a short
# prelude get their frame from the interpreter's quickest set-up; these cases
# check what it must still do: clear every local (a frame reuses the words a
# returned one left), order the arguments, leave cells, defaults, handler
# records and wrong counts to the other paths, and refuse a frame that does
# not fit.


def none():
    return "none"


def one(a):
    return a


def two(a, b):
    return (a, b)


def three(a, b, c):
    return [c, b, a]


def reads_before_store(flag):
    if flag:
        x = "bound"
    try:
        return x
    except NameError:
        return "unbound"


def fills(a, b, c):
    x = y = z = (a, b, c)
    return len(x + y + z)


def with_handler(a, b):
    try:
        return a // b
    except ZeroDivisionError:
        return "div"


def captured(a):
    def inner():
        return a * 2
    return inner()


def defaulted(a, b=5):
    return a + b


def deep(a, b, c):
    return deep(b, c, a + 1)


print(none(), one(1), two(1, 2), three(1, 2, 3))
for case in range(3):
    # A frame with bound locals just returned leaves its words behind.
    fills(1, 2, 3)
    print(reads_before_store(case == 1))
print(with_handler(7, 2), with_handler(7, 0))
print(captured(21), defaulted(1), defaulted(1, 1))
for args in ((), (1,), (1, 2, 3, 4)):
    try:
        three(*args) if args else two()
    except TypeError:
        print("TypeError", len(args))
    try:
        if len(args) == 1:
            none(*args)
        else:
            one(*args)
    except TypeError:
        print("TypeError one/none", len(args))


class Box:
    def __init__(self, v):
        self.v = v

    def get(self):
        return self.v

    def pair(self, other, extra):
        return self.v + other.v + extra


b = Box(4)
print(b.get(), b.pair(Box(5), 1), Box.get(b))
for attempt in range(2):
    try:
        deep(0, 0, 0)
    except RuntimeError:
        print("deep recursion RuntimeError", attempt, three(attempt, 1, 2))


def long_body(a, b):
    # Many lines: its line table takes the code info past one size byte.
    v0 = a
    v39 = b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    v39 = v39 + a
    v39 = v39 - b
    if a < 0:
        late = 1
    try:
        return (v0, v39, late)
    except NameError:
        return (v0, v39, 'unbound')


for args in ((1, 2), (-1, 3), (1,), (1, 2, 3)):
    try:
        print(long_body(*args))
    except TypeError:
        print('TypeError', len(args))
fills(1, 2, 3)
print(long_body(2, 2), [long_body(i, i) for i in range(2)])
