# Iterators written in Python, consumed by the built-ins that take the next
# value of any iterator: StopIteration ends them (with or without a value),
# any other exception passes through, and generators mixed in behave alike.


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n <= 0:
            raise StopIteration(self.n)
        self.n -= 1
        return self.n


class Faulty:
    def __init__(self, at):
        self.i = 0
        self.at = at

    def __iter__(self):
        return self

    def __next__(self):
        self.i += 1
        if self.i == self.at:
            raise ValueError("fault at %d" % self.i)
        if self.i > 5:
            raise StopIteration
        return self.i


def gen(n):
    for k in range(n):
        yield k * 3
    return "done"


for name, make in [("countdown", lambda: Countdown(6)), ("empty", lambda: Countdown(0)),
                   ("generator", lambda: gen(5)), ("nested", lambda: (x + 1 for x in Countdown(4)))]:
    print(name, sum(make()), list(make()), sorted(make()), tuple(make())[:3], max(make(), default=-1),
          list(zip(make(), make())), list(enumerate(make()))[:2], sum(1 for _ in make()))

for at in (1, 3, 6):
    for cname, consumer in (("sum", sum), ("list", list), ("sorted", sorted), ("tuple", tuple), ("max", max)):
        try:
            r = consumer(Faulty(at))
            print(at, cname, "gave", r)
        except ValueError as e:
            print(at, cname, "raised", e)

it = Countdown(2)
print(next(it), next(it), next(it, "end"))
try:
    next(it)
except StopIteration as e:
    print("stop", e.value)
g = gen(1)
print(next(g), next(g, "end"))
try:
    next(gen(0))
except StopIteration as e:
    print("stop", e.value)


def deep(n):
    return sum(deep(n - 1) for _ in range(1)) + 1 if n else 0


print(deep(20))
try:
    deep(100000)
except RuntimeError:
    print("too deep")
