# The programs of this folder need set, frozenset, slice, sorted and
# OrderedDict among the builtins; tests/unit/test_containers.cpp runs them
# with those names provided and compares with the .py.exp beside each
# (from CPython through tools/make_exp.py). This file keeps the `varnisk
# run` suite from taking them.
