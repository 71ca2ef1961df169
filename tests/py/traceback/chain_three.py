# exp: by hand (a chain of three: cause and context each reported before the exception they lead to)
def level(n):
    if n == 0:
        raise IndexError("bottom")
    try:
        level(n - 1)
    except Exception as e:
        if n == 1:
            raise ValueError("middle")
        raise TypeError("top") from e

level(2)
