# Structures handed to a call and then dropped are freed by the next
# collection: the caller's frame keeps no hidden reference to what it passed,
# whether to a function or to a method.
import gc

mem_alloc = getattr(gc, "mem_alloc", None)


def consume(a, b, items):
    return a + b + len(items)


class Holder:
    def take(self, a, b, items):
        return a * b + len(items)


def build(n):
    return [str(i) * 3 for i in range(n)]


def settle():
    # A call without arguments: whatever the interpreter itself last held
    # (outside the frame's value stack) is replaced, the argument slots
    # above it are not.
    return 0


holder = Holder()
total = 0
gc.collect()
base = mem_alloc() if mem_alloc is not None else 0
kept = {"function": 0, "method": 0}
for r in range(12):
    data = build(400)
    if r % 2:
        total += holder.take(1, 2, data)
        kind = "method"
    else:
        total += consume(1, 2, data)
        kind = "function"
    data = None
    settle()
    gc.collect()
    if mem_alloc is not None and mem_alloc() > base + 4000:
        kept[kind] += 1
print("rounds that kept dropped data:", kept["function"], kept["method"])
print("total", total)
