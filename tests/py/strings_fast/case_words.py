# upper() and lower() change four bytes at a time: every byte value, at
# every offset from a word start, letters next to the characters just
# outside A-Z and a-z, and bytes of 128 and above that must stay as they are.
allb = bytes(range(256))
print(allb.upper() == bytes((c - 32 if 97 <= c <= 122 else c) for c in range(256)))
print(allb.lower() == bytes((c + 32 if 65 <= c <= 90 else c) for c in range(256)))
print(bytearray(allb[60:130]).upper(), allb[60:130].lower())
for k in range(9):
    t = "@AZ[`az{\x7f" * 3
    print(repr(t[k:].upper()), repr(t[k:].lower()), (b"\xc0\xdaA\xe1\xfaz" * 2)[k:].upper(),
          (b"\xc1\xdb\x41\xe1\xfaZ" * 2)[k:].lower())
print("x\u20acy\U0001f600Zz".upper(), "x\u20acY\U0001f600Zz".lower())
