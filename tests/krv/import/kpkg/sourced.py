from .helper import twice


def helper_twice(x):
    return twice(x)
