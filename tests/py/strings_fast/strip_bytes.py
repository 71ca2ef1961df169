# exp: by hand
# str.strip compares the bytes of the UTF-8 data: characters beyond ASCII
# in the set can take part of a character away, and the text that would be
# left is refused rather than made into a str.
for text, chars in [("\u00e8", "\u00e9"), ("x\u00e8", "\u00e9x"), ("\u00e9\u00e9a", "\u00e9"),
                    ("a\u00e9", "\u00a9"), ("\u20ac1", "\u20ac")]:
    try:
        print(repr(text.strip(chars)), repr(text.lstrip(chars)), repr(text.rstrip(chars)))
    except UnicodeError:
        print("UnicodeError", [hex(ord(c)) for c in text], [hex(ord(c)) for c in chars])
