# Data a function built is freed by the next collection once dropped, also
# when an exception was handled in that function or below it (the frames go
# on from the handler): nothing of the finished calls stays reachable.
import gc

mem_alloc = getattr(gc, "mem_alloc", None)


def fails(n):
    raise ValueError(n)


def build(n, where):
    data = [str(i) * 3 for i in range(n)]
    try:
        if where == 0:
            raise KeyError(len(data))
        fails(len(data))
    except (KeyError, ValueError):
        pass
    return data


def use(n, where):
    d = build(n, where)
    return len(d)


def settle():
    return 0


gc.collect()
base = mem_alloc() if mem_alloc is not None else 0
kept = 0
total = 0
for r in range(8):
    total += use(400, r % 2)
    settle()
    gc.collect()
    if mem_alloc is not None and mem_alloc() > base + 4000:
        kept += 1
print("rounds that kept dropped data:", kept)
print("total", total)
