# Closures and generators: counters over nonlocal cells, closures made in a
# loop, generator pipelines, generator expressions and yield from.

ROUNDS = 110000


def make_counter(step):
    count = 0

    def bump():
        nonlocal count
        count += step
        return count

    return bump


def make_adders(n):
    return [lambda x, k=k: x + k for k in range(n)]


def naturals(limit):
    i = 0
    while i < limit:
        yield i
        i += 1


def evens(source):
    for v in source:
        if v % 2 == 0:
            yield v


def squares(source):
    for v in source:
        yield v * v


def chained(limit):
    yield from naturals(limit)
    yield from squares(naturals(limit))


def running_sum(source):
    total = 0
    for v in source:
        total += v
        yield total


closure_total = 0
for r in range(ROUNDS):
    c = make_counter(r % 7 + 1)
    for _ in range(10):
        c()
    closure_total += c()

adders = make_adders(20)
adder_total = 0
for r in range(ROUNDS):
    for add in adders:
        adder_total = (adder_total + add(r)) & 0xFFFFFF

pipeline_total = 0
for r in range(ROUNDS // 10):
    pipeline_total = (pipeline_total + sum(squares(evens(naturals(200 + r % 10))))) & 0xFFFFFF

chain_total = 0
last = 0
for r in range(ROUNDS // 10):
    chain_total += sum(v & 255 for v in chained(100))
    for last in running_sum(naturals(50)):
        pass

print("closures", closure_total, adder_total)
print("pipeline", pipeline_total)
print("chain", chain_total, last)
