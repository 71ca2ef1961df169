// Builtins beyond the first cut in py/modbuiltins.cpp: number formatting
// and rounding, characters, attribute access by name, the namespaces,
// sorting, min and max with key and default, dir, help, and dynamic code
// (compile, eval, exec). The builtins table refers to these objects.
#pragma once
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"

// Calls [f] on each item of an exact list or tuple, read in place instead of
// through an iterator; false (nothing called) for any other object. A list's
// length and array are read again at every step, as the list iterator does:
// what [f] runs (an item's operator, a key function) may change the list.
template <typename F> inline bool kr_for_each_array_item(kr_obj_t o, F &&f) {
    if (kr_obj_is_exact_type(o, &kr_type_list)) {
        const kr_obj_list_t *l = kr_obj_to_ptr<const kr_obj_list_t>(o);
        for (size_t i = 0; i < l->len; ++i) {
            f(l->items[i]);
        }
        return true;
    }
    if (kr_obj_is_exact_type(o, &kr_type_tuple)) {
        const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(o);
        for (size_t i = 0; i < t->len; ++i) {
            f(t->items[i]);
        }
        return true;
    }
    return false;
}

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
