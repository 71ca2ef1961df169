def twice(x):
    return 2 * x


def gen(n):
    yield from range(n)


class Box:
    def __init__(self, v):
        self.v = v

    def get(self):
        return self.v * 10


def closure(a):
    def add(b):
        return a + b
    return add


def boom():
    raise KeyError("boom")
