# Items by index of arrays, bytearrays and views: both ends, negative
# indexes, one past either end, non-int indexes, and stores into read-only
# and writable views. (Values out of an item's range are in ranges.py.)
from array import array


def outcome(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


def store(o, i, v):
    o[i] = v
    return list(o)


base = bytearray(b'\x00\x7f\x80\xff')
objects = [('bytearray', base), ('bytes view', memoryview(b'\x01\x02\x03\x04')[1:]),
           ('bytearray view', memoryview(base)[1:]), ('b', array('b', [-128, -1, 0, 127])),
           ('h', array('h', [-32768, -1, 1, 32767])), ('H', array('H', [0, 1, 65535])),
           ('i', array('i', [-2**31, -1, 0, 2**31 - 1])), ('I', array('I', [0, 1, 2**31, 2**32 - 1])),
           ('f', array('f', [0.5, -2.0])), ('empty', array('i'))]
for name, o in objects:
    n = len(o)
    reads = [outcome(lambda i=i: o[i]) for i in (0, n - 1, -1, -n, n, -n - 1, True, 2**40)]
    print(name, reads, outcome(lambda: o['0']), outcome(lambda: o[1.0]))
for name, o in objects[:3] + objects[4:5]:
    print(name, outcome(lambda: store(o, -1, 5)), outcome(lambda: store(o, len(o), 5)),
          outcome(lambda: store(o, False, 1)))
