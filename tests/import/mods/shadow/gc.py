KIND = "a file named gc never replaces the built-in"
