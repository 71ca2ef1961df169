# A long chain of contexts, each exception made while handling the one
# before it, reported in full with every exception in order.
import traceback

N = 400
prev = KeyError(0)
for i in range(1, N):
    x = KeyError(i)
    x.__context__ = prev
    prev = x
text = "".join(traceback.format_exception(prev))
print(text.count("During handling"), len(text))
print(text.endswith("KeyError: %d\n" % (N - 1)), text.startswith("KeyError: 0\n"))
numbers = [int(line[10:]) for line in text.splitlines() if line.startswith("KeyError: ")]
print(numbers == list(range(N)))

# Raised and caught one inside the other, each with its traceback.
def nest(n):
    try:
        if n == 0:
            raise ValueError("bottom")
        nest(n - 1)
    except Exception as e:
        raise TypeError(n)
try:
    nest(15)
except TypeError as e:
    text = "".join(traceback.format_exception(e))
print(text.count("During handling"), text.count("Traceback (most recent call last):"))
