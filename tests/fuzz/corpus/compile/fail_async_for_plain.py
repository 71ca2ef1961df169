# error: SyntaxError line 3
def f():
    async for x in y:
        pass
