# String building: concatenation with + and +=, join over lists and
# generators, repetition, slicing and indexing, str() of ints, case
# changes, replace, split and strip, and encode/decode round trips. The
# checksum folds the lengths and a few characters of every string built.

WORDS = ["red", "green", "blue", "cyan", "magenta", "yellow", "black", "white", "grey", "orange"]


def concat_rounds(n):
    total = 0
    for r in range(n):
        s = ""
        for i in range(12):
            s += WORDS[(r + i) % 10]
            s = s + "-"
        total += len(s) + ord(s[r % len(s)])
    return total


def join_rounds(n):
    total = 0
    for r in range(n):
        parts = [WORDS[(r * 3 + i) % 10] for i in range(8)]
        a = ",".join(parts)
        b = "".join(str(i * r % 1000) for i in range(10))
        c = " ".join([a, b, a[-10:]])
        total += len(c) + c.count(",")
    return total


def split_replace_rounds(n):
    total = 0
    line = "  alpha beta,gamma delta ,epsilon  zeta,eta theta  "
    for r in range(n):
        fields = line.split(",")
        words = line.split()
        cleaned = [f.strip().replace(" ", "_") for f in fields]
        s = "|".join(cleaned).upper()
        t = s.lower().replace("a", "@", 3)
        total += len(words) + len(t) + t.find("zeta") + t.rfind("_")
        total += len("%06d" % r)
    return total


def number_text_rounds(n):
    total = 0
    for r in range(n):
        v = (r * 7919 + 13) % 30011
        s = str(v) + str(-v) + str(v * v)
        total += len(s) + int(s[:1]) + len(hex(v)) + len(bin(r))
    return total


def slice_rounds(n):
    total = 0
    base = "The quick brown fox jumps over the lazy dog " * 3
    for r in range(n):
        i = r % 40
        piece = base[i:i + 25] + base[-i - 5:-i] + base[i] * 3
        total += len(piece) + (1 if piece.startswith("T") else 0) + (1 if piece.endswith(" ") else 0)
        total += len(base[i:]) - len(base[:i])
    return total


def encode_rounds(n):
    total = 0
    text = "caf\u00e9 na\u00efve r\u00e9sum\u00e9 \u00fcber"
    for r in range(n):
        b = (text + str(r)).encode()
        s = b.decode()
        total += len(b) + len(s) + b[r % len(b)]
    return total


print("concat", concat_rounds(35000))
print("join", join_rounds(38000))
print("split", split_replace_rounds(50000))
print("numbers", number_text_rounds(100000))
print("slices", slice_rounds(140000))
print("encode", encode_rounds(125000))
