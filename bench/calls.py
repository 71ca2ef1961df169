# Function calls and recursion: a doubly recursive Fibonacci, the Takeuchi
# function, and calls with default, keyword and star arguments.
# Recursion stays shallow (under 30 frames) to fit the board's frame stack.


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z


def scaled(value, factor=3, offset=1):
    return value * factor + offset


def total(*values):
    s = 0
    for v in values:
        s += v
    return s


def options(a, b, **extra):
    return a - b + len(extra)


def call_mix(rounds):
    acc = 0
    for i in range(rounds):
        acc += scaled(i)
        acc += scaled(i, 2)
        acc += scaled(i, offset=5)
        acc += total(i, 1, 2)
        acc += options(b=i, a=3, c=1)
        acc &= 0xFFFFFF
    return acc


print("fib", fib(30))
print("tak", tak(24, 16, 8))
print("mix", call_mix(700000))
