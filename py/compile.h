// The compiler: one parse tree in, bytecode for every scope in it out.
#pragma once
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"

// Compiles [tree] (file, eval or REPL input) and returns the module function:
// it takes no arguments and carries the unit's module context, whose globals
// are the globals current now. Frees the tree, also when it raises the first
// SyntaxError found (with [source_file], its line and the scope's name in
// the traceback) or RuntimeError for code that does not fit the format.
// MemoryError, and RuntimeError for nesting deeper than the machine stack
// allows, leave the tree and the compiler's tables to the collector.
kr_obj_t kr_compile(kr_parse_tree_t *tree, qstr source_file, bool is_repl);

// The part of kr_compile below making a function: compiles [tree] into
// [context]'s constant tables and returns the module's raw code. Tools that
// print or save code use it; it frees the tree and raises as kr_compile does.
kr_raw_code_t *kr_compile_to_raw_code(kr_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      kr_module_context_t *context);
