# A JSON-like document tree: built from a seeded generator, written out as
# JSON text by a recursive encoder (with string escapes), read back by a
# recursive-descent parser, compared with the original and walked for a
# checksum. Only the language is used, no json module.

ROUNDS = 1600
DEPTH = 5

NAMES = ["id", "name", "tags", "value", "child", "items", "ok", "note", "w\"x", "path\\y"]


class Rand:
    def __init__(self, seed):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 75 + 74) % 65537
        return self.state % n


def build(rand, depth):
    kind = rand.next(13) if depth > 0 else rand.next(6)
    if kind == 0:
        return None
    if kind == 1:
        return rand.next(2) == 1
    if kind == 2:
        return rand.next(100000) - 50000
    if kind == 3:
        return "s%d\n\t%s" % (rand.next(1000), NAMES[rand.next(10)])
    if kind == 4 or kind == 5:
        return NAMES[rand.next(10)] * (1 + rand.next(3))
    if kind < 9:
        return [build(rand, depth - 1) for _ in range(rand.next(5) + 1)]
    node = {}
    for _ in range(rand.next(5) + 1):
        node[NAMES[rand.next(10)]] = build(rand, depth - 1)
    return node


ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\t": "\\t"}


def encode_str(s, out):
    out.append('"')
    for ch in s:
        out.append(ESCAPES.get(ch, ch))
    out.append('"')


def encode(v, out):
    if v is None:
        out.append("null")
    elif v is True:
        out.append("true")
    elif v is False:
        out.append("false")
    elif isinstance(v, int):
        out.append(str(v))
    elif isinstance(v, str):
        encode_str(v, out)
    elif isinstance(v, list):
        out.append("[")
        for i, item in enumerate(v):
            if i:
                out.append(", ")
            encode(item, out)
        out.append("]")
    else:
        out.append("{")
        first = True
        for k, item in v.items():
            if not first:
                out.append(", ")
            first = False
            encode_str(k, out)
            out.append(": ")
            encode(item, out)
        out.append("}")


class Parser:
    UNESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def skip(self):
        text = self.text
        while text[self.pos] == " ":
            self.pos += 1

    def value(self):
        self.skip()
        ch = self.text[self.pos]
        if ch == "{":
            return self.object()
        if ch == "[":
            return self.array()
        if ch == '"':
            return self.string()
        if self.text.startswith("null", self.pos):
            self.pos += 4
            return None
        if self.text.startswith("true", self.pos):
            self.pos += 4
            return True
        if self.text.startswith("false", self.pos):
            self.pos += 5
            return False
        start = self.pos
        if ch == "-":
            self.pos += 1
        while self.text[self.pos].isdigit():
            self.pos += 1
        return int(self.text[start:self.pos])

    def string(self):
        self.pos += 1
        parts = []
        text = self.text
        while True:
            ch = text[self.pos]
            if ch == '"':
                self.pos += 1
                return "".join(parts)
            if ch == "\\":
                self.pos += 1
                ch = self.UNESCAPES[text[self.pos]]
            parts.append(ch)
            self.pos += 1

    def array(self):
        self.pos += 1
        items = []
        self.skip()
        if self.text[self.pos] == "]":
            self.pos += 1
            return items
        while True:
            items.append(self.value())
            self.skip()
            ch = self.text[self.pos]
            self.pos += 1
            if ch == "]":
                return items

    def object(self):
        self.pos += 1
        node = {}
        while True:
            self.skip()
            key = self.string()
            self.skip()
            self.pos += 1  # the colon
            node[key] = self.value()
            self.skip()
            ch = self.text[self.pos]
            self.pos += 1
            if ch == "}":
                return node


def walk(v, depth):
    """Order-independent checksum: sums over dict entries, not their order."""
    if v is None:
        return 1
    if v is True:
        return 2
    if v is False:
        return 3
    if isinstance(v, int):
        return v % 1009
    if isinstance(v, str):
        h = len(v)
        for ch in v:
            h += ord(ch)
        return h
    if isinstance(v, list):
        h = 7
        for i, item in enumerate(v):
            h = (h * 31 + walk(item, depth + 1) * (i + 1)) & 0xFFFFFF
        return h
    h = 11
    for k, item in v.items():
        h += walk(k, depth + 1) * (walk(item, depth + 1) & 0xFFF) * depth
    return h & 0xFFFFFF


total_len = 0
total_sum = 0
same = 0
for r in range(ROUNDS):
    rand = Rand(r * 7 + 1)
    doc = {"round": r, "body": [build(rand, DEPTH) for _ in range(8)]}
    out = []
    encode(doc, out)
    text = "".join(out)
    back = Parser(text).value()
    if back == doc:
        same += 1
    total_len += len(text)
    total_sum = (total_sum + walk(back, 1)) & 0xFFFFFFF
print("rounds", ROUNDS, "same", same, "text", total_len, "checksum", total_sum)
