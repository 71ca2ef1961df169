# exp: by hand (raise ... from ...: the cause is reported first, with its own traceback)
def load():
    raise OSError(2)

def start():
    try:
        load()
    except OSError as e:
        raise RuntimeError("cannot start") from e

start()
