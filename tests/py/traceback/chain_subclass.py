# exp: by hand (reports of exceptions of Python classes, chained to each other and to themselves)
import traceback

class AppError(Exception):
    pass

class Detailed(AppError):
    def __str__(self):
        return "detailed: " + str(self.args[0])

def work():
    try:
        raise AppError("first")
    except AppError as e:
        raise Detailed("second") from e

try:
    work()
except Detailed as d:
    err = d
print(type(err.__cause__).__name__, err.__suppress_context__)
traceback.print_exception(err)
err.__cause__ = err
traceback.print_exception(err, limit=-1)
lines = traceback.format_exception(err, chain=False)
print(len(lines), lines[0].splitlines()[-1])
print(err.__cause__ is err)
raise AppError(7) from KeyError("k")
