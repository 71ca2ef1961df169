# Keys inserted and deleted until no slot of the table was never used: every
# lookup, hit or miss, must still give the right answer, and adds must keep
# finding room, for int, str and tuple keys in dicts and for sets.
def churn(make_key, rounds, window):
    d = {}
    s = set()
    bad = 0
    for i in range(rounds):
        k = make_key(i)
        d[k] = i
        s.add(k)
        if i >= window:
            old = make_key(i - window)
            del d[old]
            s.discard(old)
        if i % 97 == 0:
            for j in range(max(0, i - 2 * window), i + 3):
                want = i - window < j <= i
                if (make_key(j) in d) != want or (make_key(j) in s) != want:
                    bad += 1
                if want and d[make_key(j)] != j:
                    bad += 1
    return len(d), len(s), bad, sum(d.values())


print(churn(lambda i: i, 20000, 40))
print(churn(lambda i: (i * 7919) % 100003, 20000, 300))
print(churn(lambda i: "k%d" % i, 8000, 25))
print(churn(lambda i: (i, -i), 8000, 60))
