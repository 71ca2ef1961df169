// The runtime operations the interpreter and native code call beyond the
// operators: start-up, namespaces, calls with every kind of argument,
// attributes and method binding, iteration and unpacking, imports, pending
// exceptions, and the argument tables and validators of native bindings.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/objdict.h"
#include "py/parse.h"
#include "py/vm.h"

// ---------------------------------------------------------------------------
// Start and stop of an interpreter (after the heap and frame stack exist).
// ---------------------------------------------------------------------------
void kr_init();
void kr_deinit();

// The constant dict of the builtins module.
extern const kr_obj_dict_t kr_module_builtins_globals;

// ---------------------------------------------------------------------------
// Pending work: ctrl-C and reloads reach running code through the state
// record's pending-exception word.
// ---------------------------------------------------------------------------
enum kr_handle_pending_behaviour_t {
    KR_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    KR_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};
void kr_handle_pending_internal(kr_handle_pending_behaviour_t behaviour);
// Called from the console's receive path (interrupt context allowed).
void kr_sched_keyboard_interrupt();
// Background callbacks, then a pending exception is raised.
void kr_handle_pending();

// ---------------------------------------------------------------------------
// Names.
// ---------------------------------------------------------------------------
kr_obj_t kr_load_name(qstr qst);
kr_obj_t kr_load_global(qstr qst);
kr_obj_t kr_load_build_class();
void kr_store_name(qstr qst, kr_obj_t obj);
void kr_store_global(qstr qst, kr_obj_t obj);
void kr_delete_name(qstr qst);
void kr_delete_global(qstr qst);

// ---------------------------------------------------------------------------
// Calls. [args]: n_args positional values, then n_kw (name qstr word, value).
// ---------------------------------------------------------------------------
kr_obj_t kr_call_function_n_kw(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args);
kr_obj_t kr_call_function_0(kr_obj_t fun);
kr_obj_t kr_call_function_1(kr_obj_t fun, kr_obj_t arg);
kr_obj_t kr_call_function_2(kr_obj_t fun, kr_obj_t arg1, kr_obj_t arg2);
// args[0] is the function, args[1] the self object or null.
kr_obj_t kr_call_method_n_kw(size_t n_args, size_t n_kw, const kr_obj_t *args);
// Star-argument call: n_args_n_kw packs n_pos (bits 0-7) and n_kw (bits
// 8-15); the word after the pairs is the star bitmap (bit i: positional i is
// a *argument); a pair with a null key is a **argument.
kr_obj_t kr_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const kr_obj_t *args);
kr_obj_t kr_call_method_self_n_kw(kr_obj_t meth, kr_obj_t self, size_t n_args, size_t n_kw, const kr_obj_t *args);
// Exceptions are printed on the console and swallowed.
kr_obj_t kr_call_function_1_protected(kr_obj_t fun, kr_obj_t arg);

void kr_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
void kr_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw);

// ---------------------------------------------------------------------------
// Attributes. dest[0] is the attribute or method, dest[1] the self object to
// pass (or null).
// ---------------------------------------------------------------------------
void kr_load_method_maybe(kr_obj_t base, qstr attr, kr_obj_t *dest);
void kr_load_method(kr_obj_t base, qstr attr, kr_obj_t *dest);
void kr_load_method_protected(kr_obj_t obj, qstr attr, kr_obj_t *dest, bool catch_all_exc);
kr_obj_t kr_load_attr(kr_obj_t base, qstr attr);
void kr_store_attr(kr_obj_t base, qstr attr, kr_obj_t value);
void kr_convert_member_lookup(kr_obj_t self, const kr_obj_type_t *type, kr_obj_t member, kr_obj_t *dest);
void kr_load_super_method(qstr attr, kr_obj_t *dest);
// A native method of [type] fetched from the type itself: calling it checks
// that the first argument is exactly of that type.
kr_obj_t kr_obj_new_checked_fun(const kr_obj_type_t *type, kr_obj_t fun);

// ---------------------------------------------------------------------------
// Iteration and unpacking.
// ---------------------------------------------------------------------------
kr_obj_t kr_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf);
kr_obj_t kr_iternext_allow_raise(kr_obj_t o);
kr_obj_t kr_iternext(kr_obj_t o);
kr_vm_return_kind_t kr_resume(kr_obj_t self_in, kr_obj_t send_value, kr_obj_t throw_value, kr_obj_t *ret_val);
// Writes [num] items, last item first.
void kr_unpack_sequence(kr_obj_t seq, size_t num, kr_obj_t *items);
// num_in = left count | right count << 8.
void kr_unpack_ex(kr_obj_t seq, size_t num_in, kr_obj_t *items);
// KR_OBJ_STOP_ITERATION, with the value kept for the consumer.
kr_obj_t kr_make_stop_iteration(kr_obj_t value);

// ---------------------------------------------------------------------------
// Imports and execution.
// ---------------------------------------------------------------------------
kr_obj_t kr_import_name(qstr name, kr_obj_t fromlist, kr_obj_t level);
kr_obj_t kr_import_from(kr_obj_t module, qstr name);
void kr_import_all(kr_obj_t module);
// Parses and compiles the lexer's source (REPL mode for single input). With
// [globals] given, runs it with those namespaces installed and returns its
// result; otherwise returns the module function. The caller's namespaces
// are put back however it ends.
kr_obj_t kr_parse_compile_execute(kr_lexer_t *lex, kr_parse_input_kind_t input_kind, kr_obj_dict_t *globals,
                                  kr_obj_dict_t *locals);
// An exception instance for `raise o`.
kr_obj_t kr_make_raise_obj(kr_obj_t o);

// ---------------------------------------------------------------------------
// Argument tables of native bindings.
// ---------------------------------------------------------------------------
enum : uint16_t {
    KR_ARG_BOOL = 0x001,
    KR_ARG_INT = 0x002,
    KR_ARG_OBJ = 0x003,
    KR_ARG_KIND_MASK = 0x0ff,
    KR_ARG_REQUIRED = 0x100,
    KR_ARG_KW_ONLY = 0x200,
};

union kr_arg_val_t {
    bool u_bool;
    kr_int_t u_int;
    kr_obj_t u_obj;
    const void *u_rom_obj;
};

struct kr_arg_t {
    uint16_t qst;
    uint16_t flags;
    kr_arg_val_t defval;
};

void kr_arg_parse_all(size_t n_pos, const kr_obj_t *pos, kr_map_t *kws, size_t n_allowed, const kr_arg_t *allowed,
                      kr_arg_val_t *out_vals);
void kr_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const kr_obj_t *args, size_t n_allowed,
                               const kr_arg_t *allowed, kr_arg_val_t *out_vals);
kr_int_t kr_arg_validate_int_min(kr_int_t i, kr_int_t min, qstr arg_name);
kr_int_t kr_arg_validate_int_range(kr_int_t i, kr_int_t min, kr_int_t max, qstr arg_name);
kr_int_t kr_arg_validate_index_range(kr_int_t index, kr_int_t min, kr_int_t max, qstr arg_name);
size_t kr_arg_validate_length(size_t length, size_t required, qstr arg_name);
size_t kr_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
kr_obj_t kr_arg_validate_type(kr_obj_t obj, const kr_obj_type_t *type, qstr arg_name);
kr_obj_t kr_arg_validate_type_or_none(kr_obj_t obj, const kr_obj_type_t *type, qstr arg_name);
kr_int_t kr_arg_validate_type_int(kr_obj_t obj, qstr arg_name);
[[noreturn]] void kr_arg_error_invalid(qstr arg_name);
[[noreturn]] void kr_arg_error_unimpl_kw();
