# Random edits of bytearrays and arrays checked against a list of ints
# doing the same edits: slice assignment that grows and shrinks, appends,
# extends, repetition, slice copies. A fixed generator makes the run
# repeatable; any difference is printed.
from array import array

seed = 12345


def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return (seed >> 8) % n


def run(make, code, limit, rounds):
    obj = make([])
    model = []
    bad = 0
    for step in range(rounds):
        op = rnd(7)
        n = len(model)
        lo = rnd(n + 3) - 1
        hi = rnd(n + 3) - 1
        vals = [rnd(limit) for _ in range(rnd(6))]
        if op == 0:
            obj[lo:hi] = make(vals)
            model[lo:hi] = vals
        elif op == 1 and vals:
            obj.append(vals[0])
            model.append(vals[0])
        elif op == 2:
            obj.extend(make(vals))
            model.extend(vals)
        elif op == 3:
            obj += make(vals)
            model += vals
        elif op == 4 and n < 40:
            k = rnd(3)
            obj *= k
            model *= k
        elif op == 5:
            part = obj[lo:hi]
            if list(part) != model[lo:hi]:
                bad += 1
        elif op == 6 and n > 0:
            i = rnd(n)
            obj[i] = vals[0] if vals else 0
            model[i] = vals[0] if vals else 0
        if list(obj) != model or len(obj) != len(model):
            bad += 1
            print('differs at', step, op, lo, hi, vals)
            obj = make(model)
    print(code, len(model), sum(model), bad)


run(bytearray, 'bytearray', 256, 3000)
for code, limit in (('b', 100), ('H', 65536), ('i', 1000000), ('q', 2**40)):
    run(lambda v, c=code: array(c, v), code, limit, 1500)
