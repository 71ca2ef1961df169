# exp: by hand (an exception escaping a generator through next and for)
def g():
    yield 1
    raise KeyError("k")

for v in g():
    print(v)
