# The iterator types and containers of collections working with the rest of
# the language: unpacking, membership, star arguments, subclasses.
from collections import OrderedDict, deque, namedtuple

d = deque([1, 2, 3], 5)
print(2 in d, 7 in d, sum(d), sorted(d), max(d))
a, b, c = d
print(a, b, c)
print(list(enumerate(d)), list(reversed(list(d))))

P = namedtuple("P", "x y")
p = P(1, 2)
print(P.__name__, p == P(1, 2), p != P(2, 1), P(1, 2) + P(3, 4), hash(p) == hash(P(1, 2)))
print(P(*[5, 6]), P(**{"y": 1, "x": 0}))
print(list(zip(*[(1, 2), (3, 4)])))
print(list(map(lambda *a: a, [1, 2])))
it = iter([1, 2, 3])
print(list(zip(it, it)))
print(next(reversed(range(3))))


class L(list):
    pass


class T(tuple):
    pass


print(list(reversed(L([1, 2]))), list(reversed(T((3, 4)))))
print(tuple(filter(str.isdigit, "a1b2")))
print(list(map(len, ["", "ab", [1]])), list(enumerate(map(str.upper, "ab"), 1)))


def squares(n):
    for i in range(n):
        yield i * i


print(list(zip(squares(3), squares(4))), list(filter(None, squares(3))))


class D(dict):
    pass


class O(OrderedDict):
    pass


o = O()
o["x"] = 1
o["y"] = 2
od = OrderedDict()
od["p"] = 0
od["q"] = 0
print(list(reversed(D(a=1))), list(reversed(o)), list(reversed(od)))
