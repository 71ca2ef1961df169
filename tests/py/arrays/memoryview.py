# memoryview: views of bytes, bytearray and array that share their memory;
# slices of views are views; writes go through to the viewed object;
# read-only views refuse writes; cast and hex.
from array import array


def attempt(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__)


def store(m, i, v):
    m[i] = v


ba = bytearray(b'abcdef')
m = memoryview(ba)[2:4]
print(len(m), m[0], m[-1], bytes(m), list(m))
m[0] = 0x41
print(ba)
m[0:2] = b'XY'
print(ba)
m[1:2] = bytearray(b'z')
print(ba)
attempt(lambda: store(m, slice(0, 2), b'xyz'))
attempt(lambda: store(m, slice(0, 2), b'x'))
attempt(lambda: store(m, 2, 1))
attempt(lambda: m[2])
print(ba)

# a view of a view, and views kept after their parent is gone
whole = memoryview(ba)
inner = whole[1:5][1:3]
print(bytes(inner), len(inner))
inner[1] = 0x2e
print(ba)
del whole
print(bytes(inner))

# read-only views
ro = memoryview(b'abc')
print(ro[0], bytes(ro[1:]), len(ro))
attempt(lambda: store(ro, 0, 1))
attempt(lambda: store(ro, slice(0, 1), b'x'))

# views of arrays hold elements of the array's type
a = array('h', [1, -2, 300])
v = memoryview(a)
print(len(v), v[1], list(v), list(v[1:]))
v[0] = -5
print(a)
f = memoryview(array('f', [1.5, -2.0]))
print(f[0], f[1], list(f))

# cast
raw = bytearray(b'\x01\x00\x02\x00\xff\xff\x00\x80')
h = memoryview(raw).cast('h')
print(len(h), list(h))
H = memoryview(raw).cast('H')
print(list(H))
i = memoryview(raw).cast('i')
print(list(i))
h[0] = 7
print(raw[:2])
print(list(memoryview(raw)[2:6].cast('H')))
attempt(lambda: memoryview(b'abc').cast('H'))
attempt(lambda: memoryview(b'abcd').cast('z'))
attempt(lambda: memoryview(b'abcd').cast(5))
print(list(memoryview(raw).cast('b')))

# hex, bytes and comparison with other buffers
print(memoryview(b'\x00\xab\xff').hex(), memoryview(b'').hex(), memoryview(bytearray(b'\x12\x34')).hex())
print(bytes(memoryview(b'xyz')), bytearray(memoryview(b'xyz')), memoryview(b'ab') == b'ab', memoryview(b'ab') == b'ac')
print(memoryview(b'ab') == bytearray(b'ab'), memoryview(bytearray(b'q')) == memoryview(b'q'))
print(bool(memoryview(b'')), bool(memoryview(b'a')), len(memoryview(bytearray(5))))

# memoryview takes exactly one buffer
attempt(lambda: memoryview(5))
attempt(lambda: memoryview([1, 2]))
attempt(lambda: memoryview())
attempt(lambda: memoryview(b'a', b'b'))
attempt(lambda: memoryview(None))

# iteration reads through the view at every step
bb = bytearray(b'123')
it = iter(memoryview(bb))
print(next(it))
bb[1] = 0x39
print(next(it), next(it))
attempt(lambda: next(it))

# a cast of a view that starts inside an element of the new size
odd = memoryview(b'abcdef')[1:5].cast('H')
print(len(odd), list(odd), bytes(odd), odd.hex())
odd2 = memoryview(bytearray(b'\x00\x01\x00\x02\x00'))[1:].cast('h')[1:]
print(list(odd2))
