# exp: by hand (an exception raised while handling another: the handled one is reported first)
def parse(text):
    try:
        return int(text)
    except ValueError:
        raise KeyError(text)

parse("x")
