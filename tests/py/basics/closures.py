# Closures over cells, nonlocal, parameters captured by inner functions,
# closures made in loops and closures with defaults.
def counter():
    n = 0
    def inc(step=1):
        nonlocal n
        n += step
        return n
    return inc

c1 = counter()
c2 = counter()
print(c1(), c1(), c1(5), c2())

def capture_param(x):
    def get():
        return x
    x += 1
    return get
print(capture_param(10)())

def adders():
    fs = []
    for i in range(3):
        def add(v, i=i):
            return v + i
        fs.append(add)
    return fs
print([f(10) for f in adders()])

def late():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return [f() for f in fs]
print(late())

def outer():
    a = 1
    def middle():
        b = 2
        def inner():
            return a + b
        return inner
    return middle()
print(outer()())

def many(a, b, c, d):
    def use(x, y, z, w):
        return a + b + c + d + x + y + z + w
    return use
print(many(1, 2, 3, 4)(5, 6, 7, 8))

def two_cells():
    p = 100
    q = 20
    def f3(x, y, z):
        return p + q + x + y + z
    def f4(x, y, z, w):
        return p + q + x + y + z + w
    return f3, f4
f3, f4 = two_cells()
print(f3(1, 2, 3), f4(1, 2, 3, 4))

def unbound():
    def inner():
        return v
    try:
        inner()
    except NameError:
        print("NameError before assignment")
    v = 1
    return inner()
print(unbound())

x = 5
def read_global():
    return x
def write_global():
    global x
    x = 7
write_global()
print(read_global())
