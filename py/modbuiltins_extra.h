// Builtins beyond the first cut in py/modbuiltins.cpp: number formatting
// and rounding, characters, attribute access by name, the namespaces,
// sorting, min and max with key and default, dir, help, and dynamic code
// (compile, eval, exec). The builtins table refers to these objects.
#pragma once
#include "py/objfun.h"

extern const kr_obj_fun_builtin_var_t kr_builtin___import___obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin___repl_print___obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_bin_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_chr_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_compile_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_delattr_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_dir_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_divmod_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_eval_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_exec_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_getattr_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_globals_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_hasattr_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_help_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_hex_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_locals_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_max_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_min_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_oct_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_ord_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_pow_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_round_obj;
extern const kr_obj_fun_builtin_fixed_t kr_builtin_setattr_obj;
extern const kr_obj_fun_builtin_var_t kr_builtin_sorted_obj;
extern const kr_obj_type_t kr_type_code;
