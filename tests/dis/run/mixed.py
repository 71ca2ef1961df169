# Generators with handlers, closures in comprehensions, nested unpacking in for
# targets, global and nonlocal updates, returns and continues through finally.
def g():
    try:
        yield 1
        yield 2
    finally:
        print("gen finally")
for v in g():
    print(v)
def h(n):
    return [[x * y for y in range(n)] for x in range(n)]
print(h(3))
def cap():
    fs = [lambda: i for i in range(3)]
    return [f() for f in fs]
print(cap())
def walrus():
    data = [1, 5, 8]
    if any_big := [d for d in data if (big := d) > 4]:
        return any_big, big
print(walrus())
for a, (b, *c) in [(1, (2, 3, 4)), (5, (6,))]:
    print(a, b, c)
def deep(n):
    if n == 0:
        return 0
    return 1 + deep(n - 1)
print(deep(10))
x = 0
def glob():
    global x
    x += 10
glob(); glob()
print(x)
def multi():
    return 1, 2
u, w = multi()
print(u + w)
def ret_in_loop():
    for i in range(10):
        try:
            if i == 3:
                return i
        finally:
            print("f", i)
print(ret_in_loop())
def while_else(n):
    while n:
        n -= 1
        if n == 10:
            break
    else:
        return "else"
    return "broke"
print(while_else(3), while_else(20))
i = 0
while i < 3:
    i += 1
    try:
        continue
    finally:
        print("cont", i)
def kw(**k):
    return len(k)
print(kw(a=1, **{'b': 2}), kw())
def nested_try():
    try:
        try:
            raise KeyError("k")
        except ValueError:
            print("wrong")
    except KeyError as e:
        return "right"
print(nested_try())
print([n for n in range(20) if n % 3 == 0 if n % 2 == 0])
def default_kw(a, *, b=[1], c):
    return a, b, c
print(default_kw(1, c=2))
t = 0
for i in range(1, 4):
    for j in range(i):
        t += j
print(t)
def yf():
    r = yield from g()
    return r
print(list(yf()))
lst = [3, 1, 2]
lst[0], lst[2] = lst[2], lst[0]
print(lst)
print(-5 // 2, -5 % 3, 2 ** 10, ~7, 7 ^ 2, 6 & 3, 1 << 4, 256 >> 2)
