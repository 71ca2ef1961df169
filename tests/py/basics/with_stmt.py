# with statements need user classes for their managers; until classes
# exist this checks that a with over a non-manager raises AttributeError.
try:
    with 5:
        pass
except (AttributeError, TypeError):
    print("not a context manager")
