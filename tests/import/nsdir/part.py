PART = "part of a folder without an initialiser"
