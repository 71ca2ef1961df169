# Exceptions in a loop: raising and catching built-in and user-defined
# exceptions, handler matching through a class hierarchy, try/finally,
# exceptions raised several calls deep, KeyError, IndexError, StopIteration.

ROUNDS = 340000


class AppError(Exception):
    pass


class RetryError(AppError):
    def __init__(self, attempt):
        super().__init__("retry", attempt)
        self.attempt = attempt


class FatalError(AppError):
    pass


def check(i):
    if i % 5 == 0:
        raise RetryError(i % 3)
    if i % 7 == 0:
        raise FatalError("fatal")
    if i % 11 == 0:
        raise ValueError(i)
    return i


def deep(i, depth):
    if depth == 0:
        return check(i)
    return deep(i, depth - 1) + 1


table = {k: k * 2 for k in range(0, 100, 3)}
items = list(range(10))
retries = fatal = values = plain = finals = keys = indexes = stops = 0
for i in range(ROUNDS):
    try:
        plain = (plain + deep(i, i % 4)) & 0xFFFFFFF
    except RetryError as e:
        retries += e.attempt + 1
    except AppError:
        fatal += 1
    except ValueError as e:
        values += e.args[0] & 7
    finally:
        finals += 1
    try:
        keys += table[i % 100]
    except KeyError:
        keys -= 1
    try:
        indexes += items[i % 13]
    except IndexError:
        indexes += 100
    it = iter(items[:i % 3])
    try:
        while True:
            next(it)
    except StopIteration:
        stops += 1

print("caught", retries, fatal, values, finals)
print("plain", plain & 0xFFFFFFF, keys, indexes, stops)
