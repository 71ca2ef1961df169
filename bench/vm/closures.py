# Closures over a cell, called in a loop; list building and indexing in
# lists small enough for the board's heap.
def counter():
    n = 0
    def inc():
        nonlocal n
        n += 1
        return n
    return inc

c = counter()
s = 0
for rounds in range(100):
    items = []
    for i in range(2000):
        items.append(c())
    for i in range(len(items)):
        s += items[i] % 1000
print(s)
