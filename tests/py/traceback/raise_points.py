# exp: by hand (this runtime's report: no source lines)
# Each function raises from a different kind of instruction, right after
# instructions that cannot raise; the report must name the raising line, and
# an exception raised inside a running except block must not be caught by it.
import traceback


class Bad:
    def __bool__(self):
        raise ValueError("bool")


def at_subscript(seq):
    x = 1
    return seq[x + 4]


def at_store_subscript(seq):
    a = 0
    seq[9] = a


def at_binary(a):
    b = a
    return b + "x"


def at_unbound(flag):
    if flag:
        v = 1
    return v


def at_truth(o):
    n = 0
    if o:
        n = 1
    return n


def at_compare(a):
    b = a
    return b < "s"


def at_divide(a):
    z = 0
    return a // z


def at_true_divide(a):
    z = 0.0
    return a / z


def in_handler(a):
    try:
        raise KeyError(a)
    except KeyError:
        b = a
        return [][b]


def at_jump_target(n):
    i = 0
    while i < n:
        i += 1
    return i.missing


for f, arg in [(at_subscript, [1]), (at_store_subscript, [1]), (at_binary, 1), (at_unbound, False),
               (at_truth, Bad()), (at_compare, 1), (at_divide, 7), (at_true_divide, 1.5), (in_handler, 3),
               (at_jump_target, 3)]:
    try:
        f(arg)
    except Exception as e:
        traceback.print_exception(e)
