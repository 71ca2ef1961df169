# Classes: construction, method calls, attribute reads and writes,
# inheritance with super(), a property and a special method (__add__).

ROUNDS = 900000


class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __add__(self, other):
        return Vec(self.x + other.x, self.y + other.y)

    def dot(self, other):
        return self.x * other.x + self.y * other.y

    def scale(self, k):
        self.x *= k
        self.y *= k
        return self


class Shape:
    sides = 0

    def __init__(self, name):
        self.name = name
        self.moves = 0

    def area(self):
        return 0

    def move(self):
        self.moves += 1


class Rect(Shape):
    sides = 4

    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    @property
    def perimeter(self):
        return 2 * (self.w + self.h)


class Square(Rect):
    def __init__(self, side):
        super().__init__(side, side)
        self.name = "square"


class Counter:
    def __init__(self):
        self.count = 0

    def bump(self, by):
        self.count = (self.count + by) & 0xFFFFF
        return self.count


shapes = [Rect(i % 7 + 1, i % 5 + 2) if i % 3 else Square(i % 9 + 1) for i in range(50)]
counter = Counter()
acc = Vec(0, 0)
area = 0
perimeter = 0
for r in range(ROUNDS):
    s = shapes[r % 50]
    s.move()
    area += s.area()
    perimeter += s.perimeter
    v = Vec(r & 15, s.sides)
    acc = acc + v
    counter.bump(v.dot(acc) & 1023)
    if r % 1000 == 0:
        acc.scale(0)

moves = 0
for s in shapes:
    moves += s.moves
print("area", area, "perimeter", perimeter, "moves", moves)
print("vec", acc.x, acc.y, "count", counter.count)
print("names", shapes[0].name, shapes[1].name, Square.sides)
