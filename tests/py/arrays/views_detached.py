# exp: by hand
# A memoryview keeps the storage it was made on. Growing the viewed
# bytearray or array (which may move its elements) leaves the view on the
# old storage, still valid, instead of on freed memory; shrinking keeps it
# attached. The collector keeps a view's memory alive however the view was
# made, and a slice assignment may take its source from the target itself.
import gc
from array import array


def churn():
    # Allocations that would reuse freed storage, filled with 'U'.
    junk = [bytearray(b'U' * 48) for _ in range(60)]
    gc.collect()
    return junk


ba = bytearray(b'abcdefgh')
m = memoryview(ba)
ba.extend(b'!' * 500)
junk = churn()
print(bytes(m), len(m), len(ba), ba[:8], ba[-1:])
m[0] = 0x41
m[7] = 0x42
print(bytes(m), all(j == b'U' * 48 for j in junk), ba[8:10])
for i in range(30):
    ba += b'growing'
junk = churn()
print(bytes(m[1:7]), len(ba))

a = array('i', [1, 2, 3])
v = memoryview(a)[1:]
for i in range(40):
    a.append(i)
junk = churn()
print(list(v), len(a), a[39], all(j == b'U' * 48 for j in junk))

# shrinking keeps the view on the same storage
s = bytearray(b'abcdef')
sv = memoryview(s)
s[2:] = b''
print(s, bytes(sv))
s.append(0x78)
print(s, bytes(sv))


# views whose object is gone
def make_views():
    v1 = memoryview(bytearray(b'keep-me!'))[2:6]
    v2 = memoryview(bytearray(b'\x01\x02\x03\x04\x05\x06'))[1:5].cast('H')
    v3 = memoryview(array('i', [7, 8, 9]))[1:]
    v4 = memoryview(bytes(b'bytes!'))[1:3]
    return v1, v2, v3, v4


views = make_views()
junk = churn()
print(bytes(views[0]), list(views[1]), list(views[2]), bytes(views[3]))

# slice assignment from the target's own storage
for lo, hi in [(1, 2), (0, 0), (0, 8), (4, 4), (2, 7), (8, 8)]:
    t = bytearray(b'abcdefgh')
    t[lo:hi] = t
    print(lo, hi, t)
t = bytearray(b'abcdefgh')
t.append(105)
t[0:1] = memoryview(t)[2:5]
print(t)
t = bytearray(b'abcdefgh')
t[5:8] = memoryview(t)[0:6]
print(t)
t = bytearray(b'abcdefgh')
t[1:7] = memoryview(t)[3:5]
print(t)
t = bytearray(b'abcdefgh')
t.extend(t)
t.extend(memoryview(t)[2:4])
t += t
print(t)
w = array('h', [1, 2, 3])
w[1:2] = w
w *= 2
print(w)
