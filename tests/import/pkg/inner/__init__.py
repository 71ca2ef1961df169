from .. import VALUE as parent_value
from ..helper import helper_name
