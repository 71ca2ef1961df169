# A range holds small ints only on this board: a slice whose step leaves them
# is refused with OverflowError, as range() itself refuses such a step, rather
# than giving a range with another step. (Expected output written by hand:
# CPython's ranges take any int.) Big bounds with a small step clamp.
def outcome(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__


r = range(10)
print(outcome(lambda: range(0, 10, 2**40)), outcome(lambda: r[::2**40]), outcome(lambda: r[::-2**40]))
print(outcome(lambda: r[-2**40:2**40]), outcome(lambda: r[2**40::-1]), outcome(lambda: r[::2**29]))
