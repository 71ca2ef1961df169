# import statements.
# dis: IMPORT_NAME os.path
# next: LOAD_ATTR path
# next: STORE_NAME p
# dis: LOAD_CONST_SMALL_INT_MULTI 2
# next: LOAD_CONST_STRING a
# dis: IMPORT_NAME pkg
# next: IMPORT_FROM a
# next: STORE_NAME b
# dis: IMPORT_STAR
import os.path as p
from ..pkg import a as b
from m import *
