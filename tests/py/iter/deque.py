# exp: by hand
# collections.deque: a ring of fixed capacity. Its constructor and its
# overflow flag are this runtime's own, so the output is written by hand
# beside the behaviour shared with CPython.
from collections import deque


def err(f):
    try:
        r = f()
        print("no error", r)
    except Exception as e:
        print(type(e).__name__)


def show(d):
    print(list(d), len(d), bool(d))


d = deque((), 2)
for i in (1, 2, 3):
    d.append(i)
show(d)
d.appendleft(0)
show(d)
print(d[0], d[1], d[-1], d[-2])
err(lambda: d[2])
err(lambda: d[-3])
d[1] = "x"
d[-2] = "w"
show(d)
print(d.pop(), d.pop())
show(d)
err(d.pop)
err(d.popleft)

s = deque((), 2, 1)
s.append(1)
s.append(2)
err(lambda: s.append(3))
err(lambda: s.appendleft(3))
show(s)
print(s.popleft(), s.popleft())
show(s)

z = deque((), 0)
z.append(1)
z.appendleft(2)
show(z)
z1 = deque((), 0, 1)
err(lambda: z1.append(1))
err(lambda: z1.appendleft(1))
show(z1)

err(lambda: deque((), -1))
err(lambda: deque(()))
err(lambda: deque())
err(lambda: deque((), 1, 0, 0))
err(lambda: deque((), "2"))
err(lambda: deque(5, 2))

w = deque(range(10), 4)
show(w)
w.extend("abc")
show(w)
w.extend([])
show(w)

# round trips across the ring's end
r = deque((), 3)
out = []
for i in range(20):
    r.append(i)
    if i % 3 == 0:
        out.append(r.popleft())
print(out, list(r))
for i in range(5):
    r.appendleft(-i)
print(list(r), [r[i] for i in range(len(r))])

# deletion and slices are not supported
def delete():
    del r[0]


err(delete)
err(lambda: r[0:1])

# iteration with the deque changing underneath must end
q = deque([1, 2, 3], 5)
seen = []
for v in q:
    seen.append(v)
    if v == 1:
        q.append(4)
print(seen)
q = deque([1, 2, 3], 5)
seen = []
for v in q:
    seen.append(v)
    q.popleft()
print(seen, list(q))


class Sub(deque):
    def push2(self, a, b):
        self.append(a)
        self.append(b)


u = Sub((), 3)
u.push2(1, 2)
u.push2(3, 4)
print(list(u), len(u), u[0])
print(isinstance(u, deque))
print(d, type(iter(d)))
