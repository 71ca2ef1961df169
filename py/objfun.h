// Callable objects made at run time: bytecode functions (plain, generator
// and coroutine wrappers share one record), closures, cells, bound methods,
// and the five types of built-in native functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/obj.h"

struct kr_obj_fun_bc_t {
    kr_obj_base_t base; // kr_type_fun_bc, kr_type_gen_wrap or kr_type_coro_wrap
    const kr_module_context_t *context;
    kr_raw_code_t *const *child_table; // raw codes of the functions made inside
    const uint8_t *bytecode;           // prelude, code info, cell info, instructions
    // The positional defaults, then (with keyword-only defaults) their dict.
    kr_obj_t extra_args[];
};
static_assert(sizeof(kr_obj_fun_bc_t) == 4 * sizeof(void *));

struct kr_obj_closure_t {
    kr_obj_base_t base;
    kr_obj_t fun;
    size_t n_closed;
    kr_obj_t closed[]; // normally cells; they become the first parameters of fun
};

struct kr_obj_cell_t {
    kr_obj_base_t base;
    kr_obj_t obj; // null when empty
};

struct kr_obj_bound_meth_t {
    kr_obj_base_t base;
    kr_obj_t meth;
    kr_obj_t self;
};

extern const kr_obj_type_t kr_type_fun_bc;
extern const kr_obj_type_t kr_type_gen_wrap;
extern const kr_obj_type_t kr_type_coro_wrap;
extern const kr_obj_type_t kr_type_closure;
extern const kr_obj_type_t kr_type_cell;
extern const kr_obj_type_t kr_type_bound_meth;
extern const kr_obj_type_t kr_type_fun_builtin_0;
extern const kr_obj_type_t kr_type_fun_builtin_1;
extern const kr_obj_type_t kr_type_fun_builtin_2;
extern const kr_obj_type_t kr_type_fun_builtin_3;
extern const kr_obj_type_t kr_type_fun_builtin_var;

// [def_args]: null, or two words: a tuple of positional defaults or null, and
// a dict of keyword-only defaults or null.
kr_obj_t kr_obj_new_fun_bc(const kr_obj_t *def_args, const uint8_t *bytecode, const kr_module_context_t *context,
                           kr_raw_code_t *const *child_table);
qstr kr_obj_fun_get_name(kr_obj_t fun);
void kr_obj_fun_bc_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest);
// The call slot of kr_type_fun_bc, for callers that know the type already.
kr_obj_t kr_obj_fun_bc_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args);
// The frame of a call of [fun], taken from the frame stack, with the call's
// arguments bound (as kr_setup_code_state binds them): every shape of
// signature and call. An argument error leaves the frame to the rewind of
// the catching handler.
struct kr_code_state_t;
kr_code_state_t *kr_fun_bc_setup_frame(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const kr_obj_t *args);
// kr_fun_bc_setup_frame with [lead] bytes (a multiple of 8) taken from the
// frame stack just before the frame, for the caller's own record.
kr_code_state_t *kr_fun_bc_setup_frame_after(size_t lead, kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw,
                                             const kr_obj_t *args);

kr_obj_t kr_obj_new_closure(kr_obj_t fun, size_t n_closed, const kr_obj_t *closed);
void kr_obj_closure_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest);

inline kr_obj_t kr_obj_cell_get(kr_obj_t cell) { return kr_obj_to_ptr<kr_obj_cell_t>(cell)->obj; }
inline void kr_obj_cell_set(kr_obj_t cell, kr_obj_t obj) { kr_obj_to_ptr<kr_obj_cell_t>(cell)->obj = obj; }
kr_obj_t kr_obj_new_cell(kr_obj_t obj);

kr_obj_t kr_obj_new_bound_meth(kr_obj_t meth, kr_obj_t self);

// Constant built-in function records, for module and type tables:
//   KR_DEFINE_CONST_FUN_OBJ_1(len_obj, builtin_len);
//   KR_DEFINE_CONST_FUN_OBJ_KW(print_obj, 0, builtin_print);
#define KR_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    constinit const kr_obj_fun_builtin_fixed_t obj_name = {{&kr_type_fun_builtin_0}, {._0 = fun_name}}
#define KR_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    constinit const kr_obj_fun_builtin_fixed_t obj_name = {{&kr_type_fun_builtin_1}, {._1 = fun_name}}
#define KR_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    constinit const kr_obj_fun_builtin_fixed_t obj_name = {{&kr_type_fun_builtin_2}, {._2 = fun_name}}
#define KR_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    constinit const kr_obj_fun_builtin_fixed_t obj_name = {{&kr_type_fun_builtin_3}, {._3 = fun_name}}
#define KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_min, n_max, fun_name) \
    constinit const kr_obj_fun_builtin_var_t obj_name = {                      \
        {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(n_min, n_max, false), {.var = fun_name}}
#define KR_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_min, fun_name) \
    KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_min, 0xffff, fun_name)
#define KR_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_min, fun_name) \
    constinit const kr_obj_fun_builtin_var_t obj_name = {      \
        {&kr_type_fun_builtin_var}, kr_fun_builtin_sig(n_min, 0xffff, true), {.kw = fun_name}}
