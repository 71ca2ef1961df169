# exp: by hand (warnings print "Category: message" on the console, every time, without a file and line)
import warnings

class Deprecated(FutureWarning):
    pass

for i in range(2):
    warnings.warn("w")
warnings.warn("future", FutureWarning)
warnings.warn("own", Deprecated)
warnings.warn(message="by keyword", category=Warning)
print(warnings.warn("returns"))

for category in (int, ValueError, "Warning", None):
    try:
        warnings.warn("x", category)
    except TypeError:
        print("category", category, "TypeError")
try:
    warnings.warn(5)
except TypeError:
    print("message 5 TypeError")

for action in ("default", "once", "module", "", "ERROR", 1):
    try:
        warnings.simplefilter(action)
        print(action, "accepted")
    except ValueError as e:
        print(repr(action), "ValueError", e.args)
    except TypeError:
        print(repr(action), "TypeError")

warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.warn("not shown", Deprecated)

warnings.simplefilter("error")
for category in (Warning, FutureWarning, Deprecated):
    try:
        warnings.warn("raised", category)
    except Warning as e:
        print(type(e).__name__, e.args, isinstance(e, category))

warnings.simplefilter("always")
warnings.warn("shown again")
