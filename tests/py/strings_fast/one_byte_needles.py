# Searches for one-byte needles (found at the start, the end, twice in a
# row, not at all, inside a wider character's bytes for bytes) by find,
# rfind, index, count, replace, split and partition, in str and bytes.
texts = ["", "a", "aa", "abcabc", "xyz", "a\u00e9a", "\u00e9\u00e9", "banana band", "  a  ", "z" * 40 + "a"]
out = []
for t in texts:
    for n in ["a", "z", " ", "\u00e9", "b"]:
        out.append((t.find(n), t.rfind(n), t.count(n), t.replace(n, "#"), t.replace(n, "", 1),
                    t.replace(n, "<>", -1), t.split(n), t.rsplit(n, 1), t.partition(n), t.rpartition(n),
                    t.find(n, 1), t.rfind(n, 0, -1), t.startswith(n), t.endswith(n)))
    b = t.encode()
    for n in [b"a", b"\xa9", b"\xc3", b" "]:
        out.append((b.find(n), b.rfind(n), b.count(n), b.replace(n, b"#"), b.split(n), b.partition(n)))
for line in out:
    print(line)
try:
    "abc".index("d")
except ValueError:
    print("ValueError")
