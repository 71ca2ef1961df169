# exp: by hand
# Only StopIteration and IndexError themselves end a __getitem__ walk; an
# exception of a subclass propagates like any other.


class MyIndexError(IndexError):
    pass


class SubclassError:
    def __getitem__(self, i):
        if i == 1:
            raise MyIndexError("sub")
        return i


try:
    print(list(SubclassError()))
except IndexError as e:
    print(type(e).__name__, e)
