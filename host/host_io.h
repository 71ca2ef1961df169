// What the host commands share: their standard-output sink, reading a whole
// source file, and the board's report of an uncaught exception.
#pragma once
#include <cstddef>

#include "py/obj.h"
#include "py/print.h"

extern const kr_print_t host_stdout_print;

// The whole of the file at [path] in a malloc'd buffer; false when it cannot
// be opened.
bool host_read_file(const char *path, char **data, size_t *len);

// The board's report of an uncaught exception (chain, traceback, message),
// on stdout.
void host_print_exception(kr_obj_t exc);
