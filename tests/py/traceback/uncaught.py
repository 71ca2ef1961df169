# exp: by hand (the board's report of an uncaught exception, on stdout)
def a(x):
    return b(x) + 1

def b(x):
    return x // 0

print("before")
a(1)
print("never")
