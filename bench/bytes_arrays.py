# Byte and typed-array work: building bytearrays byte by byte and in chunks,
# summing and scaling arrays, walking a buffer through memoryview slices,
# packing records with struct into a shared buffer.
import struct
from array import array


def build_bytes(n):
    out = bytearray()
    for i in range(n):
        out.append((i * 7 + 3) & 0xff)
    chunk = b'chunk-of-bytes'
    for i in range(n // 16):
        out += chunk
        out[i:i + 2] = b'!?'
    return out


def checksum(buf):
    s = 0
    for b in buf:
        s = (s * 31 + b) & 0xffffff
    return s


def array_work(n):
    a = array('i', range(n))
    h = array('h', [(i * 13) % 2000 - 1000 for i in range(n)])
    total = 0
    for k in range(8):
        for i in range(len(a)):
            total = (total + a[i] * (k + 1) + h[i]) & 0xfffffff
        a[k] = total
    f = array('f', [i * 0.5 for i in range(n // 4)])
    fs = 0.0
    for v in f:
        fs += v
    return total, int(fs), sum(h)


def view_walk(buf, width):
    m = memoryview(buf)
    s = 0
    for start in range(0, len(buf) - width, 3):
        w = m[start:start + width]
        s = (s + w[0] + w[-1] + len(w)) & 0xffffff
        if w[1] == 33:
            s += 1
    return s


def packing(n):
    rec = bytearray(12 * n)
    for i in range(n):
        struct.pack_into('<HhI', rec, 8 * i, i & 0xffff, -i % 30000, i * 1000)
    s = 0
    for i in range(n):
        a, b, c = struct.unpack_from('<HhI', rec, 8 * i)
        s = (s + a + b + c) & 0xffffffff
    return s


# Sizes fit the board's heap; the rounds give the run its length.
acc = 0
for r in range(160):
    data = build_bytes(6000 + r)
    acc = (acc * 7 + len(data) + checksum(data) + view_walk(data, 16 + r)) & 0xffffffff
    if r % 20 == 19:
        print(r, acc)
for r in range(60):
    t, fs, hs = array_work(2400 + r)
    acc = (acc * 7 + t + fs + hs + packing(1500 + r)) & 0xffffffff
    if r % 20 == 19:
        print(r, acc)
