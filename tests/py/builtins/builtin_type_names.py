# The value types are reachable by their builtin names.
print(bytes(3), bytes([65, 66]), format(3.5, '>6'), format(255, '#x'))
print(float('1.5') + 1, complex(1, 2) * 2, sorted(set([3, 1, 3])), frozenset([1]) == frozenset([1]))
print(slice(1, 5, 2).indices(10), [0, 1, 2, 3, 4][slice(1, 4)])
