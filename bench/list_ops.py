# List operations: append and pop at the end, insert and pop at the front,
# indexing and slice assignment, extend and concatenation, sort with and
# without a key, reverse, index, count, membership and comprehensions over
# lists of small ints and of tuples. The checksums are sums and lengths.


def append_pop(n):
    total = 0
    for r in range(n):
        stack = []
        for i in range(50):
            stack.append(i * r)
        while len(stack) > 10:
            total += stack.pop()
        total = (total + stack[-1] + stack[0] + len(stack)) & 0xFFFFFFF
    return total


def front_ops(n):
    q = list(range(100))
    total = 0
    for i in range(n):
        q.insert(0, i)
        total += q.pop()
        if i % 5 == 0:
            q.insert(len(q) // 2, -i)
            total += q.pop(0)
        total &= 0xFFFFFFF
    return total, len(q)


def slices(n):
    base = list(range(64))
    total = 0
    for r in range(n):
        a = base[:]
        a[10:20] = [r] * 5
        b = a[::3] + a[-8:]
        a[2:4] = b[:6]
        del a[5:9]
        total = (total + len(a) + len(b) + sum(b[:8]) + a[r % len(a)]) & 0xFFFFFFF
    return total


def sorting(n):
    total = 0
    for r in range(n):
        v = [(i * 7919 + r) % 211 for i in range(40)]
        s = sorted(v)
        pairs = sorted([(x % 7, -x) for x in v], key=lambda p: p[0] * 1000 + p[1])
        v.sort(reverse=True)
        v.reverse()
        total += s[0] + s[-1] + v[3] + pairs[0][1] + pairs[-1][1] + v.index(s[5]) + v.count(s[7])
    return total


def comprehensions(n):
    total = 0
    for r in range(n):
        xs = [i * r % 101 for i in range(60)]
        evens = [x for x in xs if x % 2 == 0]
        squares = [x * x for x in evens]
        grid = [[i + j for j in range(6)] for i in range(6)]
        flat = [c for row in grid for c in row]
        total += len(evens) + sum(squares) + sum(flat) + (1 if 50 in xs else 0)
        xs.extend(evens)
        total = (total + len(xs + squares) + max(xs) - min(xs)) & 0xFFFFFFF
    return total


print("appendpop", append_pop(40000))
print("front", front_ops(600000))
print("slices", slices(60000))
print("sorting", sorting(12000))
print("comprehensions", comprehensions(16000))
