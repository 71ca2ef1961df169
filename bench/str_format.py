# String formatting: %-formatting with flags, widths and precisions,
# str.format with positional, numbered and keyword fields and format specs,
# f-strings with conversions and nested specs, and integer formatting in
# several bases with grouping. No floats: their text depends on precision.
# The checksum folds the lengths and characters of every formatted string.


def fold(s, h):
    return (h * 33 + len(s) + ord(s[len(s) // 2])) & 0xFFFFF


def percent_rounds(n):
    h = 0
    for r in range(n):
        name = "item%d" % (r % 50)
        s = "%s=%5d|%-6s|%04x|%X|%o|%+d|%c" % (name, r, name[:4], r & 0xFFFF, r * 3, r % 512, r - 500, 65 + r % 26)
        t = "%(a)s-%(b)03d" % {"a": name, "b": r % 1000}
        u = "%.3s|%8.2s|%%|%r" % (name, name, name)
        h = fold(s, h)
        h = fold(t, h)
        h = fold(u, h)
    return h


def format_rounds(n):
    h = 0
    for r in range(n):
        s = "{} {} {}".format(r, -r, r * r)
        t = "{0:>8}|{1:<6}|{0:^9}|{2:*^7}".format(r, "ab", "x")
        u = "{name}:{val:08d}:{val:x}:{val:#o}:{val:,}".format(name="k", val=r * 1001)
        v = "{:+d} {: d} {:b} {:#X} {!r:>8}".format(r % 7 - 3, r, r & 255, r, "q")
        h = fold(s, h)
        h = fold(t, h)
        h = fold(u, h)
        h = fold(v, h)
    return h


def fstring_rounds(n):
    h = 0
    width = 7
    for r in range(n):
        w = "w%d" % (r % 9)
        s = f"{r}:{w}:{r % 13:03d}:{w!r}:{r:>{width}}"
        t = f"{r * 31:_x}|{w:<5}|{r:#b}|{-r:6d}"
        h = fold(s, h)
        h = fold(t, h)
    return h


def int_text_rounds(n):
    h = 0
    v = 1
    for r in range(n):
        v = (v * 37 + r) % 20000003
        s = "{:,}".format(v) + format(v, "x") + format(v, "o") + format(r, "_b")
        h = fold(s, h)
    return h


print("percent", percent_rounds(52000))
print("format", format_rounds(40000))
print("fstring", fstring_rounds(80000))
print("ints", int_text_rounds(100000))
