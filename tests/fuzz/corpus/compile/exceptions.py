# try/except/else/finally and with blocks.
# dis: n_exc_stack 3
# dis: SETUP_FINALLY
# next: SETUP_EXCEPT
# dis: POP_EXCEPT_JUMP
# dis: BINARY_OP_MULTI exception-match
# dis: STORE_NAME e
# next: SETUP_FINALLY
# dis: DELETE_NAME e
# dis: END_FINALLY
# dis: SETUP_WITH
# dis: WITH_CLEANUP
# next: END_FINALLY
try:
    f()
except ValueError as e:
    g(e)
except:
    raise
else:
    h()
finally:
    k()
with open(p) as fh:
    fh.read()
