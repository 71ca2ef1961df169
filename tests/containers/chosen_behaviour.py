# exp: by hand
# Where this runtime chooses differently from CPython on purpose: slices
# with a step other than 1 cannot be assigned or deleted, and dicts of
# another type print with their type name around the braces.
def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__)

a = [1, 2, 3, 4]
def assign():
    a[slice(None, None, 2)] = [0, 0]
def delete():
    del a[slice(None, None, 2)]
def reverse_assign():
    a[slice(None, None, -1)] = [4, 3, 2, 1]
err(assign)
err(delete)
err(reverse_assign)
print(a)
print(OrderedDict(a=1), OrderedDict())
print(OrderedDict(a=1).keys(), OrderedDict(a=1).items())
