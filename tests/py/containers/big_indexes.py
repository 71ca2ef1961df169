# Indexes beyond a machine word are out of range like any other (IndexError,
# never OverflowError); stores into immutable sequences are still TypeError.
def outcome(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


def setitem(o, i):
    o[i] = 0


def delitem(o, i):
    del o[i]


for o in ([1, 2], (1, 2), 'ab', b'ab', range(2), bytearray(b'ab'), memoryview(bytearray(b'ab'))):
    print(type(o).__name__, [outcome(lambda i=i: o[i]) for i in (2**40, -2**40, 2**70, -2**70)],
          outcome(lambda: setitem(o, 2**40)))
print(outcome(lambda: delitem([1, 2], 2**40)), outcome(lambda: delitem([1, 2], -2**40)))
print(outcome(lambda: [1, 2].pop(2**40)), outcome(lambda: [1, 2].index(2, 0, 2**40)))
