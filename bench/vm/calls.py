# Calls of a bytecode function with positional and keyword arguments.
def f(a, b, c=1):
    return a + b - c

def run():
    t = 0
    for i in range(300000):
        t += f(i, 2)
        t -= f(1, i, c=3)
    return t

print(run())
