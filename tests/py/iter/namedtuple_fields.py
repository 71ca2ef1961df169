# exp: by hand
# Field names are taken as given: a str is split only at white space, and
# names are not checked.
from collections import namedtuple

S = namedtuple("S", "x,y")
print(S(1))
print(getattr(S(5), "x,y"))
D = namedtuple("D", ["a", "a"])
print(D(1, 2), D(1, 2).a)
K = namedtuple("K", ["class", "1x"])
print(K(1, 2))
try:
    D(1, a=2)
except TypeError:
    print("TypeError")
for bad in ([1, 2], None, {"a": 1}):
    try:
        namedtuple("X", bad)
    except TypeError:
        print("TypeError")
try:
    namedtuple(3, "a")
except TypeError:
    print("TypeError")
