# A generator pipeline: yield, yield from and a for loop over the result.
def numbers(n):
    for i in range(n):
        yield i

def evens(n):
    for v in numbers(n):
        if v % 2 == 0:
            yield v

def chained(n):
    yield from evens(n)

t = 0
for v in chained(400000):
    t = (t + v) % 1000003
print(t)
