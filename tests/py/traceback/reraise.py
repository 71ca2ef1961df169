# exp: by hand (a bare re-raise adds no second entry for its line)
def f():
    try:
        raise ValueError("v")
    except ValueError:
        raise

f()
