# List, dict and set work: appends, pops, slicing, sorting with keys,
# comprehensions, dict counting and merging, set algebra and membership.

ROUNDS = 1100
SIZE = 1000


def lcg(seed):
    return (seed * 75 + 74) % 65537


checksum = 0
seed = 1
for r in range(ROUNDS):
    values = []
    for _ in range(SIZE):
        seed = lcg(seed)
        values.append(seed % 5000)
    ordered = sorted(values)
    by_last_digit = sorted(values, key=lambda v: (v % 10, v))
    evens = [v for v in values if v % 2 == 0]
    window = values[100:200] + values[-50:]
    window.reverse()
    stack = list(window)
    popped = 0
    while stack:
        popped += stack.pop()

    counts = {}
    for v in values:
        k = v % 97
        counts[k] = counts.get(k, 0) + 1
    merged = dict(counts)
    for k in range(50):
        merged[k] = merged.get(k, 0) * 2
    commonest = max(counts, key=lambda k: (counts[k], k))

    small = {v for v in values if v < 2500}
    odd = set(v for v in values if v % 2)
    both = small & odd
    either = small | odd
    only = small - odd
    hits = 0
    for probe in range(0, 5000, 7):
        if probe in small:
            hits += 1

    checksum += ordered[SIZE // 2] + by_last_digit[17] + len(evens) + popped
    checksum += sum(merged.values()) + commonest + len(both) + len(either) + len(only) + hits
    checksum &= 0xFFFFFFF

print("checksum", checksum)
print("last", ordered[:5], by_last_digit[-3:], len(counts))
