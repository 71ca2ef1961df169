# Float loops: Newton iterations, polynomial root finding by bisection and a
# leap-frog oscillator. The quantities printed converge rather than collect
# rounding error, so single-precision floats print the same rounded figures.

POINTS = 800000
DEGREE = 24
STEPS = 1000000


def newton_sqrt(a):
    x = a if a > 1.0 else 1.0
    for _ in range(7):
        x = 0.5 * (x + a / x)
    return x


def chebyshev(n, x):
    # T_n(x) by its three-term recurrence.
    t0 = 1.0
    t1 = x
    for _ in range(n - 1):
        t0, t1 = t1, 2.0 * x * t1 - t0
    return t1


def bisect_root(n, lo, hi):
    flo = chebyshev(n, lo)
    for _ in range(30):
        mid = 0.5 * (lo + hi)
        fm = chebyshev(n, mid)
        if (fm < 0.0) == (flo < 0.0):
            lo = mid
            flo = fm
        else:
            hi = mid
    return 0.5 * (lo + hi)


def oscillator(steps):
    x = 1.0
    v = 0.0
    dt = 0.001
    for _ in range(steps):
        v -= x * dt
        x += v * dt
    return x, v


root_total = 0.0
for block in range(POINTS // 100):
    part = 0.0
    for i in range(100):
        a = 2.0 + (block * 100 + i) * 0.37
        r = newton_sqrt(a)
        part += r - int(r)
    root_total += part

# T_n changes sign once in each of these cells; bisection finds each root.
roots = []
cells = 40000
prev = chebyshev(DEGREE, -1.0)
for k in range(1, cells + 1):
    x = -1.0 + 2.0 * k / cells
    cur = chebyshev(DEGREE, x)
    if (cur < 0.0) != (prev < 0.0):
        roots.append(bisect_root(DEGREE, -1.0 + 2.0 * (k - 1) / cells, x))
    prev = cur
square_sum = 0.0
for r in roots:
    square_sum += r * r

x, v = oscillator(STEPS)
print("fractions %.3f" % (root_total / POINTS))
print("roots %d %.4f %.5f" % (len(roots), square_sum, roots[0]))
print("oscillator %.2f %.2f" % (x, v))
