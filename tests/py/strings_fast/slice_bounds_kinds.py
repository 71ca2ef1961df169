# Slices of str and bytes with every kind of bound: omitted, small ints,
# ints beyond a machine word (heap objects, which steps other than 1 keep
# while they allocate), steps of either sign; stores into a str or bytes
# slice are refused.
text = "h\u00e9llo w\u00f6rld, caf\u00e9 " * 5
data = text.encode()
big = 10 ** 30
bounds = [None, 0, 3, -4, 17, -60, 200, big, -big, big + 1]
steps = [None, 1, 2, -1, -3, big, -big]
out = []
for seq in (text, data, "plain ascii text for slicing", b"bytes \x00\xff too"):
    total = 0
    for a in bounds:
        for b in bounds:
            for c in steps:
                r = seq[a:b:c]
                total = (total * 31 + len(r) + (r[0] if isinstance(r, bytes) and r else 0)) % 1000003
                if isinstance(r, str) and r:
                    total = (total + ord(r[-1])) % 1000003
    out.append(total)
print(out)
print(text[2:9], data[1:4], text[::-9], text[big - big + 2:-big:-1], data[-big:big:3])
for seq in ("abc", b"abc"):
    try:
        seq[0:1] = "x"
    except TypeError as e:
        print("TypeError")
try:
    "abc"[::0]
except ValueError as e:
    print("ValueError", e)
try:
    "abc"[1:"x"]
except TypeError as e:
    print("TypeError")
