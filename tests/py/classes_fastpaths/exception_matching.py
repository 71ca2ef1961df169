# Which handler catches what: native exception types, Python classes
# deriving from them (directly, through other classes, beside plain
# mixins), tuples of types, classes raised without an instance, and
# exceptions passing through several frames before they are caught.


class Mixin:
    pass


class AppError(Exception):
    pass


class Retry(AppError):
    def __init__(self, n):
        super().__init__("retry", n)
        self.n = n


class Bare(AppError):
    pass


class Mixed(Mixin, KeyError):
    pass


class MixedLater(KeyError, Mixin):
    pass


class NotAnError(Mixin):
    pass


handlers = [
    ("Exception", Exception),
    ("BaseException", BaseException),
    ("LookupError", LookupError),
    ("KeyError", KeyError),
    ("ValueError", ValueError),
    ("AppError", AppError),
    ("Retry", Retry),
    ("Mixed", Mixed),
    ("(ValueError, AppError)", (ValueError, AppError)),
    ("(IndexError, Mixed)", (IndexError, Mixed)),
    ("StopIteration", StopIteration),
]

raisers = [
    ("ValueError(1)", lambda: ValueError(1)),
    ("KeyError class", lambda: KeyError),
    ("IndexError('x')", lambda: IndexError("x")),
    ("Retry(3)", lambda: Retry(3)),
    ("Retry class", lambda: Retry),
    ("Bare()", lambda: Bare()),
    ("Bare class", lambda: Bare),
    ("Mixed('k')", lambda: Mixed("k")),
    ("MixedLater('k')", lambda: MixedLater("k")),
    ("StopIteration(5)", lambda: StopIteration(5)),
    ("GeneratorExit()", lambda: GeneratorExit()),
]


def deep(n, make):
    if n == 0:
        raise make()
    return deep(n - 1, make)


for rname, make in raisers:
    row = []
    for hname, h in handlers:
        for depth in (0, 3):
            try:
                try:
                    deep(depth, make)
                except h as e:
                    row.append(hname + "@" + str(depth) + ":" + type(e).__name__)
            except BaseException as e:
                pass
    print(rname, "->", row)

# isinstance and issubclass agree with the handlers.
for rname, make in raisers:
    e = make()
    if isinstance(e, type):
        e = e(0) if e is Retry else e()
    print(rname, [hname for hname, h in handlers if isinstance(e, h)],
          [hname for hname, h in handlers if issubclass(type(e), h)])

# A raised non-exception is a TypeError; a handler of a non-exception
# class is an error once something is raised.
for bad in (NotAnError, NotAnError(), 5):
    try:
        raise bad
    except TypeError:
        print("TypeError for raising", type(bad).__name__)
try:
    try:
        raise ValueError(1)
    except NotAnError:
        print("not reached")
except TypeError:
    print("TypeError for a handler that is no exception class")

# Arguments and attributes of exceptions made through Python classes.
for make in (lambda: Retry(7), lambda: Bare(1, 2), lambda: Mixed(), lambda: ValueError()):
    try:
        raise make()
    except Exception as e:
        print(type(e).__name__, e.args, str(e), repr(e), getattr(e, "n", None))

# Chained contexts through frames.
def inner():
    try:
        deep(2, lambda: KeyError("first"))
    except KeyError:
        deep(1, lambda: Retry(1))


try:
    inner()
except AppError as e:
    print("context", type(e.__context__).__name__, e.__context__.args, e.__cause__)
