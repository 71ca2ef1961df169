# min and max with key= and default=, ties, and sorted().
print(max([1, 5, 3]), min([4, 2, 8]), max(3, 9, 1), min("b", "a", "c"))
print(max([], default=0), min([], default=None), max([2], default=0))
print(max(1, 1.0), max(1.0, 1), min(1, 1.0), min(1.0, 1))
print(max(["ab", "c", "de"], key=len), min(["ab", "c", "de"], key=len))
print(max(-3, 2, key=abs), min([4, -5, 2], key=abs), max([1, 2], key=None))
for call in [lambda: max([]), lambda: min(())]:
    try:
        call()
    except ValueError:
        print("ValueError empty")
try:
    max(1, 2, default=0)
except TypeError:
    print("TypeError default with several arguments")
print(sorted([3, 1, 2]), sorted([3, 1, 2], reverse=True), sorted("cab"))
print(sorted(["bb", "a", "ccc"], key=len), sorted([(2, "b"), (1, "z"), (2, "a")]))
print(sorted({3: 0, 1: 0}), sorted([5, -6, 1], key=abs, reverse=True))
try:
    sorted([1], [2])
except TypeError:
    print("TypeError sorted positional")
s = [4, 2]
print(sorted(s) is s, s)
