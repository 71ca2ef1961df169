print("pkg init", __name__)
from . import sub
VALUE = "pkg value"
