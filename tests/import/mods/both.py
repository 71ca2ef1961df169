KIND = "the file beside a folder without an initialiser"
