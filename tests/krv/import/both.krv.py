WHICH = "compiled"
