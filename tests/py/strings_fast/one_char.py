# One-character results of indexing and iteration: every ASCII byte (the
# printable ones, and control characters too), next to wider characters,
# in short texts and in long ones; the results compare, hash and look up
# like the same character made any other way.
text = "".join(chr(c) for c in range(128)) + "\u00e9x\u20ac\U0001f600\x7f"
long_text = text * 3
for t in [text, long_text, "a", "\x00", "\x01\x1f", "\u00e9a"]:
    by_index = [t[i] for i in range(len(t))]
    by_negative = [t[-j] for j in range(len(t), 0, -1)]
    by_iter = [ch for ch in t]
    made = [chr(ord(ch)) for ch in t]
    print(len(t), by_index == by_iter == by_negative == made, "".join(by_iter) == t)

keys = {chr(c): c for c in range(128)}
hits = sum(keys[ch] == ord(ch) for ch in long_text if ch in keys)
hashes = all(hash(ch) == hash(chr(ord(ch))) for ch in text)
print(hits, hashes, [(ch, ch == "{", ch != "{") for ch in "{[\"}"])
print([text[i] for i in (0, 1, 9, 10, 31, 32, 126, 127, 128, 129, 130, 131)])
it = iter("ab\u00e9c\x05")
print([next(it) for _ in range(5)], next(it, "end"))
for bad in [len(text), -len(text) - 1]:
    try:
        text[bad]
    except IndexError as e:
        print("IndexError", e)

# Methods on every kind of receiver: interned and heap strs, bytes,
# bytearray, a str subclass, and the wrong type through the class.
class S(str):
    pass

heap = "".join(["ab", "C d"])
for s in ["abC d", heap, b"abC d", bytearray(b"abC d"), S("abC d")]:
    print(type(s).__name__, s.upper(), s.lower(), s.find("C" if isinstance(s, str) else b"C"),
          s.split(), s.isalpha(), s.startswith("ab" if isinstance(s, str) else b"ab"))
for call in [lambda: str.upper(5), lambda: str.find(b"ab", "a"), lambda: bytes.upper("ab"),
             lambda: "ab".find(b"a"), lambda: b"ab".find("a")]:
    try:
        print(call())
    except TypeError:
        print("TypeError")
