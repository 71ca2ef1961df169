# exp: by hand (this runtime's report: no source lines; a negative limit lists the innermost entries first)
import io
import traceback

def inner():
    raise ValueError("deep")

def middle():
    inner()

def outer():
    try:
        middle()
    except ValueError:
        raise KeyError("handler")

try:
    outer()
except KeyError as e:
    err = e

for limit in (None, 1, -1, 2, -2, 9, 0):
    print("-- limit", limit)
    traceback.print_exception(err, limit=limit)

print("-- chain=False leaves the chain in place afterwards")
traceback.print_exception(err, chain=False)
print(type(err.__context__).__name__, err.__context__.__traceback__ is not None)

print("-- format_exception: one string")
lines = traceback.format_exception(err, chain=False)
print(type(lines).__name__, len(lines))
print(lines[0], end="")

print("-- value and tb given")
tb = err.__traceback__
traceback.print_exception(None, err, None, chain=False)
traceback.print_exception(type(err), err, tb, chain=False)
ctx = err.__context__
traceback.print_exception(KeyError, err, ctx.__traceback__, chain=False, limit=-1)
print(err.__traceback__ is tb)

print("-- to a stream")
out = io.StringIO()
traceback.print_exception(err, file=out, limit=1, chain=False)
print(repr(out.getvalue()))

print("-- an exception never raised")
traceback.print_exception(IndexError(3))
print(traceback.format_exception(ValueError()))

print("-- errors")
for call in (lambda: traceback.print_exception(5),
             lambda: traceback.print_exception(ValueError, 5),
             lambda: traceback.print_exception(err, err, 5),
             lambda: traceback.format_exception(err, file=out),
             lambda: traceback.print_exception(err, file=5),
             lambda: traceback.print_exception(exc=err),
             lambda: traceback.print_exception()):
    try:
        call()
        print("no error")
    except (TypeError, OSError) as e:
        print(type(e).__name__)
