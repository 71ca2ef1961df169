# Spectral norm: the largest singular value of the infinite matrix
# A[i][j] = 1 / ((i + j)(i + j + 1) / 2 + i + 1), truncated to N x N, by
# power iteration on A^T A. Printed to four places: a single-precision run
# agrees to those (it drifts in the fifth, from the 400-term sums).

N = 400
ITERATIONS = 10


def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times(v):
    n = len(v)
    out = []
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(i, j) * v[j]
        out.append(s)
    return out


def times_transposed(v):
    n = len(v)
    out = []
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(j, i) * v[j]
        out.append(s)
    return out


def times_ata(v):
    return times_transposed(times(v))


u = [1.0] * N
v = u
for _ in range(ITERATIONS):
    v = times_ata(u)
    u = times_ata(v)

vbv = 0.0
vv = 0.0
for i in range(N):
    vbv += u[i] * v[i]
    vv += v[i] * v[i]
print("%.4f" % (vbv / vv) ** 0.5)
