# Classes deriving from native types.
class MyError(Exception):
    pass

class CodedError(ValueError):
    def __init__(self, code):
        super().__init__("code", code)
        self.code = code

try:
    raise MyError("boom")
except Exception as e:
    print(type(e).__name__, e.args, str(e))

try:
    raise CodedError(7)
except ValueError as e:
    print(type(e).__name__, e.code, e.args)

print(isinstance(MyError(), Exception), issubclass(CodedError, ValueError))

class L(list):
    def total(self):
        t = 0
        for x in self:
            t += x
        return t

l = L()
l.append(3)
l.append(4)
print(len(l), l[0], l.total(), 4 in l)
l[0] = 10
print(l.total(), list(l))

class Tagged(list):
    def __init__(self, tag, items):
        super().__init__(items)
        self.tag = tag

tg = Tagged("t", [1, 2])
print(tg.tag, len(tg), tg[1])

class D(dict):
    pass

d = D()
d["k"] = "v"
print(d["k"], len(d), "k" in d)

class WithStr(Exception):
    def __str__(self):
        return "custom text"

print(str(WithStr(1)))
