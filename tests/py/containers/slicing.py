# slice syntax on lists, tuples and ranges: reading with any step,
# assigning and deleting contiguous runs
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

c = list(range(10))
t = tuple(c)
r = range(10)
print(c[2:5], c[::2], c[::-1], c[-3:], c[8:2:-2], c[100:200], c[-100:3], c[:-1:3], c[5:5], c[7:2])
print(t[2:5], t[::2], t[::-1], t[-3:], t[8:2:-2], t[1:], t[:0])
print(r[2:5], r[::2], r[::-1], r[-3:], r[8:2:-2], r[1:][::3], range(0, 30, 3)[1:5], list(r[::-3]))
err(lambda: c[::0])
err(lambda: c['a':])
d = [1, 2, 3, 4]
d[1:3] = [9]
print(d)
d[0:0] = (7, 8)
print(d)
d[2:] = range(5)
print(d)
d[3:1] = 'ab'
print(d)
d[:] = d
print(d)
d[-2:] = []
print(d)
del d[:4]
print(d)
del d[-1:]
print(d)
e = [0, 1, 2, 3]
e[1:2] = e
print(e)
del e[:]
print(e, len(e))
s = 'hello'
print(s[1:3] if isinstance(s, str) else 0)
# Bounds and steps beyond a machine word clamp like any others.
big = 2 ** 40
for sl in [slice(None, big), slice(-big, None), slice(big, None), slice(-big, big),
           slice(None, None, big), slice(None, None, -big), slice(-2 ** 70, 2 ** 70, 2 ** 65)]:
    print(c[sl], t[sl], 'abcd'[sl], b'abcd'[sl], sl.indices(4))
    if sl.step is None:
        print(r[sl])
print(bytearray(b'abcd')[-big:big])
g = list(range(6))
g[big:] = [9]
del g[:-big]
g[-big:1] = [7, 7]
print(g)
