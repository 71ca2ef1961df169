// Readable listings of compiled code, for `varnisk dis` and for tests.
#pragma once
#include "py/emitglue.h"
#include "py/print.h"

// Prints [rc] and, after it, every raw code it creates, depth first. Names
// and constants are looked up in [cm], the unit's tables.
void kr_bytecode_print(const kr_print_t *print, const kr_raw_code_t *rc, const kr_module_constants_t *cm);
