PUBLIC = 1
other = 2
_private = 3
