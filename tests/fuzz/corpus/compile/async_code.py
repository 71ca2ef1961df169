# Coroutines: await and the async statements.
# dis: code co
# dis: flags 0x11
# dis: LOAD_METHOD __await__
# dis: YIELD_FROM
# dis: LOAD_METHOD __aiter__
# dis: LOAD_GLOBAL StopAsyncIteration
# dis: LOAD_METHOD __aenter__
# dis: LOAD_METHOD __aexit__
async def co(x):
    await x
    async for i in x:
        pass
    async with x as y:
        pass
