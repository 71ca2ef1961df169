print("kpkg init", __name__)
from . import helper

VALUE = helper.twice(21)
