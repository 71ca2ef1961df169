A_BEFORE = "a before"
from mods import circ_b
A_AFTER = "a after, b has " + circ_b.B
