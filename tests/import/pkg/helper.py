def helper_name():
    return __name__
