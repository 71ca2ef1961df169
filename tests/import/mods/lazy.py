def __getattr__(name):
    return "made " + name
REAL = "real"
