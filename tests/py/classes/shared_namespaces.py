# A class whose dict Python code also holds: the namespace of a class body
# handed out by locals() (in the body or in a function it calls), the dict
# given to type(), or the one a metaclass function keeps. The class dict is
# that very dict here, so changes made through it show in attribute lookups
# at once, even for names looked up, found or missed, just before.


class Base:
    w = "base"


def show(cls):
    obj = cls()
    return (getattr(obj, "w", "-"), getattr(obj, "q", "-"), getattr(cls, "w", "-"))


class InBody(Base):
    ns = locals()


def grab():
    return locals()


class ViaCall(Base):
    ns = grab()


d = {}
ByType = type("ByType", (Base,), d)
saved = []


def meta(name, bases, namespace):
    saved.append(namespace)
    return type(name, bases, namespace)


class ByMeta(Base, metaclass=meta):
    pass


for cls, ns in ((InBody, InBody.ns), (ViaCall, ViaCall.ns), (ByType, d), (ByMeta, saved[0])):
    rows = [show(cls), show(cls)]
    ns["w"] = "shadow"
    ns["q"] = "new"
    rows.append(show(cls))
    del ns["w"]
    rows.append(show(cls))
    print(cls.__name__, rows)


# A subclass of such a class sees the changes too.
class Sub(InBody):
    pass


print(show(Sub))
InBody.ns["w"] = "again"
print(show(Sub))
