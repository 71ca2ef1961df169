SHADOW = "a file named io wins over the extensible built-in"
