# Lists and tuples support + and * and the comparisons only: any other operator
# between two of them is a TypeError, whatever their items.
def outcome(f):
    try:
        return f()
    except Exception as e:
        return type(e).__name__
for a, b in (([1], [2]), ([5], [2]), ((1,), (2,)), ((5,), (2,)), ([1], [1]), ((1,), (1,))):
    print([outcome(lambda f=f: f(a, b)) for f in (lambda x, y: x | y, lambda x, y: x - y, lambda x, y: x ** y,
           lambda x, y: x & y, lambda x, y: x // y, lambda x, y: x < y, lambda x, y: x >= y, lambda x, y: x != y)])
