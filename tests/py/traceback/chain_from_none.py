# exp: by hand (raise ... from None reports only the last exception)
try:
    {}["missing"]
except KeyError:
    raise KeyError from None
