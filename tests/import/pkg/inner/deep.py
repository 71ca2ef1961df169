from . import parent_value
DEEP = "deep sees " + parent_value
