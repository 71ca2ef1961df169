# A long text read one code point at a time, as a parser does: the same
# index again, the next one, the last one and one past it, with wider
# characters among ASCII ones, and slices taken between the steps.
def walk(t):
    got = []
    i = 0
    while True:
        try:
            a = t[i]
        except IndexError:
            break
        b = t[i]  # the same point again
        got.append(a if a == b else "?")
        if i % 7 == 3:
            got.append(t[i:i + 2] + t[i + 1:])  # slices up to and past the end
        i += 1
    return got, i

for t in ["x" * 70 + "\u00e9",
          "\u20ac" * 65,
          ("ab\u00e9" * 30) + "\U0001f600",
          "a" * 63 + "\u00e9" + "b" * 10 + "\u20ac"]:
    got, n = walk(t)
    print(n == len(t), "".join(got[k] for k in range(len(got)) if len(got[k]) == 1) == t,
          got[-3:], hash(tuple(got)) == hash(tuple(walk(t)[0])))
    # Backwards by one, then forwards by one again.
    print([t[j] for j in range(len(t) - 1, len(t) - 5, -1)], [t[j] for j in range(len(t) - 4, len(t))])
    for bad in [len(t), len(t) + 1]:
        try:
            print(t[bad])
        except IndexError:
            print("IndexError", bad == len(t))
    print(t[len(t) - 1:], t[len(t):], t[-1], t[60], t[61], t[61:63])
