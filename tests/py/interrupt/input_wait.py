# exp: by hand (Ctrl-C while input() waits for a line that never comes)
name = input("waiting for a name\n")
print("never", name)
