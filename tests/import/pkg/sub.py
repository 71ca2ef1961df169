print("sub init", __name__)
from .helper import helper_name
from . import helper
def where():
    return __name__ + " uses " + helper_name()
