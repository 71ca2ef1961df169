# Methods of built-in types called on their values, on interned and heap
# strings, on iterators, and on instances of subclasses, with the names a
# lookup answers before the type's own table (__class__, __next__).

lst = [3, 1, 2]
lst.append(4)
lst.extend([5])
lst.insert(0, 0)
print(lst, lst.index(2), lst.count(1), lst.pop(), lst.pop(0), lst)
lst.sort()
lst.reverse()
print(lst, lst.copy(), lst.__class__.__name__)

d = {"a": 1}
print(d.get("a"), d.get("b", 2), d.setdefault("c", 3), sorted(d.keys()), sorted(d.items()))
print(d.pop("a"), d.__class__.__name__, sorted(dict.fromkeys("xy", 0).items()), d.fromkeys("z"))

s = "hello"
heap = "".join(["wor", "ld"])
for text in (s, heap, "x" * 40):
    print(text.upper(), text.find("l"), text.replace("l", "L"), text.split("o"), text.startswith("h"))
print(" ".join([s, heap]), "-".join("abc"), str.join(",", ["p", "q"]), s.__class__.__name__)

b = b"bytes"
print(b.upper(), b.find(b"t"), b.decode(), bytearray(b).decode())
st = {1, 2}
st.add(3)
st.discard(1)
print(sorted(st), st.union({9}) == {2, 3, 9}, st.__class__.__name__)

it = iter([10, 20, 30])
print(it.__next__(), next(it), it.__next__())
g = (v for v in range(3))
print(g.__next__(), g.send(None), list(g))

print((5).to_bytes(2, "big"), int.from_bytes(b"\x01\x00", "big"), (5).bit_length())


class MyList(list):
    def append(self, v):
        super().append(v * 10)


class MyStr(str):
    pass


ml = MyList([1])
ml.append(2)
ml.extend([3])
print(ml, ml.count(20), ml.__class__.__name__, len(ml))
ms = MyStr("abc")
print(ms.upper(), ms.__class__.__name__, ms.join(["1", "2"]))

# Bound methods taken as values behave as the calls above.
app = lst.append
app(99)
up = "abc".upper
print(lst[-1], up(), [].append.__class__.__name__ == type(lst.append).__name__)
try:
    lst.no_such_method()
except AttributeError:
    print("AttributeError for a missing method")
