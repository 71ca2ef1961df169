# Rounds that each build a tree of small objects, flatten it into a list
# grown by appends to thousands of items, join that into one text and parse
# the text back while the tree is still alive: the growing list needs
# 8 KB and 16 KB runs of a heap full of small survivors, near what the
# board's outer heap can hold (CPython's own peak for this data is close to
# 160 KB).


def build(seed, depth):
    seed = (seed * 75 + 74) % 65537
    if depth == 0 or seed % 7 == 0:
        return "v%d" % seed
    return [build(seed + k, depth - 1) for k in range(seed % 4 + 1)]


def flatten(v, out):
    if isinstance(v, str):
        for ch in v:
            out.append(ch)
    else:
        out.append("[")
        for item in v:
            flatten(item, out)
            out.append(",")
        out.append("]")


def parse(text, pos):
    if text[pos] != "[":
        end = pos
        while text[end] not in ",]":
            end += 1
        return text[pos:end], end
    items = []
    pos += 1
    while text[pos] != "]":
        item, pos = parse(text, pos)
        items.append(item)
        pos += 1
    return items, pos + 1


def one_round(r):
    # A round's data lives only in this call's frame, so that nothing of it
    # outlasts the round in a frame that stays (the collector scans the
    # machine stack conservatively).
    tree = [build(r * 31 + k, 5) for k in range(5)]
    out = []
    flatten(tree, out)
    text = "".join(out)
    back, _ = parse(text, 0)
    return len(out) + len(text), back == tree


total = 0
same = 0
for r in range(40):
    n, ok = one_round(r)
    total += n
    same += ok
print("rounds", r + 1, "same", same, "total", total)
