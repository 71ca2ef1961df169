# Deep recursion ends in RuntimeError, not a crash, and the interpreter
# keeps running afterwards.
def down(n):
    return down(n + 1) + 1

for attempt in range(3):
    try:
        down(0)
    except RuntimeError:
        print("RuntimeError", attempt)

def mutual_a(n):
    return mutual_b(n + 1)
def mutual_b(n):
    return mutual_a(n + 1)
try:
    mutual_a(0)
except RuntimeError:
    print("mutual RuntimeError")

def gen_rec(n):
    yield from gen_rec(n + 1)
try:
    next(gen_rec(0))
except RuntimeError:
    print("generator RuntimeError")

def fact(n):
    return 1 if n == 0 else n * fact(n - 1)
print(fact(12))
