"""What the output checkers share: the verdict on one finished run."""
import difflib
import sys


def verdict(proc, expected, label="varnisk run"):
    """0 when proc (a finished subprocess with captured output) printed
    exactly the expected bytes; otherwise 1, after printing a signal death,
    or a diff of the output followed by the run's standard error."""
    if proc.returncode < 0:
        print("killed by signal %d" % -proc.returncode)
        sys.stdout.write(proc.stderr.decode("utf-8", "replace"))
        return 1
    if proc.stdout == expected:
        return 0
    got = proc.stdout.decode("utf-8", "replace").splitlines(keepends=True)
    want = expected.decode("utf-8", "replace").splitlines(keepends=True)
    sys.stdout.writelines(difflib.unified_diff(want, got, "expected", label))
    sys.stdout.write(proc.stderr.decode("utf-8", "replace"))
    return 1
