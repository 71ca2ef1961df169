# Small ints leaving their range become int objects, and back; division
# and shifts at their edges.
print((-2**30) * -1, -(-2**30), 1 << 40, 1 >> 100, 2 ** -1)
print(7 // -2, 7 % -2, -7 // 2, -7 % 2, divmod(-7, 2) if False else None)
big = 2 ** 30
print(big - 1, big + 1 - 2, type(big - 1), (big * big) // big == big)
x = 1073741823
x += 1
print(x, x - 1, -x, x * -1 == -x)
for bad in ["shift", "div", "mod", "true"]:
    try:
        if bad == "shift":
            1 << -1
        elif bad == "div":
            1 // 0
        elif bad == "mod":
            1 % 0
        else:
            1 / 0
    except ValueError:
        print(bad, "ValueError")
    except ZeroDivisionError:
        print(bad, "ZeroDivisionError")
total = 0
for i in range(100):
    total += i * i * i * i
print(total)
