# Dictionary operations: insertion, lookup with str and int keys, get and
# setdefault, membership, deletion and re-insertion, update and copy,
# iteration over keys, values and items, dict comprehensions, pop and
# counting. Nothing depends on hash values or on iteration order (results
# are sums, or sorted).


def build_and_lookup(n):
    total = 0
    for r in range(n):
        d = {}
        for i in range(40):
            d["k%d" % i] = i * r
        for i in range(0, 40, 3):
            total += d["k%d" % i]
        total = (total + len(d) + d.get("missing", 7) + d.get("k5", 0)) & 0xFFFFFFF
    return total


def int_keys(n):
    d = {}
    total = 0
    for i in range(n):
        k = (i * 7919) % 5003
        d[k] = d.get(k, 0) + 1
        if k in d:
            total += d[k]
        if i % 3 == 0 and (k + 1) in d:
            del d[k + 1]
    return total, len(d)


def counting(n):
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]
    counts = {}
    for i in range(n):
        w = words[(i * i + 3 * i) % 10]
        counts[w] = counts.get(w, 0) + 1
        counts.setdefault(w + "!", i)
    return sorted(counts.items())[:4], sum(counts.values()) & 0xFFFFFFF


def merge_and_iterate(n):
    base = {i: i * i for i in range(60)}
    total = 0
    for r in range(n):
        d = dict(base)
        d.update({i: -i for i in range(r % 30, 60, 7)})
        for k in d:
            total += k
        for v in d.values():
            total += v
        for k, v in d.items():
            if v < 0:
                total += k
        total += d.pop(r % 60) + len(d)
        inv = {v: k for k, v in d.items() if v > 100}
        total = (total + len(inv)) & 0xFFFFFFF
    return total


def churn(n):
    # Keys inserted and deleted over and over: the table keeps reusing slots.
    d = {}
    total = 0
    for i in range(n):
        d[i] = i
        if i >= 64:
            del d[i - 64]
        total += len(d)
    return total, min(d), max(d), sum(d.values())


print("lookup", build_and_lookup(11000))
print("ints", int_keys(640000))
print("count", counting(450000))
print("merge", merge_and_iterate(11000))
print("churn", churn(640000))
