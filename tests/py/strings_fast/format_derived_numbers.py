# Values of classes derived from int, float and str in % formatting,
# str.format, f-strings and format(): numeric and character conversions read
# the native value, %s and empty specs use the class's __str__, and a class's
# own __format__ still wins.
class MyInt(int):
    def __str__(self):
        return "my-int"


class MyFloat(float):
    pass


class MyStr(str):
    pass


class Formats(int):
    def __format__(self, spec):
        return "own[" + spec + "]"


cases = [
    lambda: "%d|%x|%o|%5i|%-4u|%+d" % (MyInt(42), MyInt(255), MyInt(8), MyInt(-3), MyInt(7), MyInt(5)),
    lambda: "%c%c" % (MyInt(65), MyStr("z")),
    lambda: "%f|%e|%g|%.3G" % (MyFloat(1.5), MyFloat(2.5), MyFloat(0.1), MyFloat(1e20)),
    lambda: "%d|%i" % (MyFloat(7.9), MyFloat(-2.5)),
    lambda: "%.2f|%f" % (MyInt(3), MyInt(2)),
    lambda: "%s|%r|%s" % (MyInt(1), MyStr("q"), MyFloat(0.5)),
    lambda: "%(a)d-%(b)s" % {"a": MyInt(9), "b": MyInt(9)},
    lambda: "{:d}|{:x}|{:>4}|{}|{!s}|{:05}".format(MyInt(42), MyInt(255), MyInt(5), MyInt(6), MyInt(7), MyInt(-8)),
    lambda: "{:.1f}|{}|{:e}|{:>8.3}".format(MyFloat(1.3), MyFloat(2.0), MyFloat(3.0), MyFloat(2.71828)),
    lambda: "{:>5}|{:^7}|{}|{:.2}".format(MyStr("ab"), MyStr("mid"), MyStr("x"), MyStr("long")),
    lambda: b"%d|%x|%c" % (MyInt(42), MyInt(255), MyInt(66)),
    lambda: f"{MyInt(3):03d}|{MyFloat(0.25):.2%}|{MyStr('s'):*<3}",
    lambda: format(MyInt(9), "b") + format(MyFloat(1.5), "g") + format(MyStr("t"), ">2"),
    lambda: "{:x}|{}|%d".format(Formats(10), Formats(11)) % Formats(12),
    lambda: format(Formats(3), "q"),
    lambda: "%d" % MyStr("1"),
    lambda: "{:d}".format(MyStr("1")),
    lambda: "%f" % MyStr("1"),
]
for case in cases:
    try:
        print(case())
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
