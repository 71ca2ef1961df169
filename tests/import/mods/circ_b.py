from mods import circ_a
B = "b sees " + circ_a.A_BEFORE
