# Objects with __getitem__ but no __iter__ iterate by index until
# IndexError or StopIteration (of exactly those types).


class ThreeItems:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * i


print(list(ThreeItems()))
for x in ThreeItems():
    print(x)
print(3 in ThreeItems(), 4 in ThreeItems())
print(list(zip(ThreeItems(), "abcd")))


class StopsWithStop:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return str(i)


print(list(StopsWithStop()))


class OtherError:
    def __getitem__(self, i):
        raise KeyError(i)


try:
    list(OtherError())
except KeyError as e:
    print("KeyError", e)

it = iter(ThreeItems())
print(next(it), next(it), next(it))
try:
    next(it)
except StopIteration:
    print("StopIteration")
