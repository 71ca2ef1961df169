# exp: by hand (exhausts the heap, which the host interpreter must not be made to do)
# Raising with the heap exhausted still raises the exception asked for
# (its message or arguments may be lost); the heap recovers once the hog is
# dropped. Everything the loop needs is made before the heap is filled.
# The hog lives only in a function's frame: the collector scans the machine
# stack conservatively, and a word left behind in a live frame of the module
# level could keep it alive after the module drops it.
def fill():
    hog = []
    try:
        while True:
            hog.append([0] * 64)
    except MemoryError:
        pass
    # Smaller pieces take what the big ones left.
    try:
        while True:
            hog.append([0])
    except MemoryError:
        pass
    return hog


def raise_while_full(n):
    outcomes = [None] * (2 * n)
    empty = {}
    i = e = None  # the loop's names exist before the heap is full
    hog = fill()
    for i in range(n):
        try:
            raise ValueError("x")
        except ValueError as e:
            outcomes[2 * i] = e.args in ((), ("x",))
        try:
            empty[i]
        except KeyError:
            outcomes[2 * i + 1] = True
    hog = None
    return outcomes


print(raise_while_full(10))
try:
    raise ValueError("after")
except ValueError as e:
    print(e.args)
