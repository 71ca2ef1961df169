// The builtins module, first cut: the functions and types simple programs
// need (print, len, repr, range, iter, next, sum, min, max, isinstance, the
// class statement and the core types) and every built-in exception type.
#include "py/map.h"
#include "py/objdict.h"
#include "py/modbuiltins_extra.h"
#include "py/objarray.h"
#include "py/objexcept.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objiterators.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Wraps the runtime's generic operations (length, iteration, operators, printing) as
// Python-callable functions and joins them with types and functions from other files in one
// constant name table. Each function body is paired with a function object that states how many
// arguments it takes, and the table holds the addresses of those objects, not of the bodies.
// Iteration reports its end through the marker KR_OBJ_STOP_ITERATION, which must not reach Python
// code, so every loop and builtin_next test for it. Errors leave by raising, with no error value
// for the caller to check. The dict at the end presents the table as the module's namespace.
extern const kr_obj_type_t kr_type_range;
extern const kr_obj_fun_builtin_var_t kr_builtin_input_obj; // py/modbuiltins_input.cpp
// Where print writes: sys.stdout when the console streams are linked,
// otherwise the console.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

// A weak symbol that no linked object defines has a null address, so the address itself is tested
// before it is used as a stream.
const kr_print_t *stdout_print() { return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print; }

kr_obj_t builtin_print(size_t n_args, const kr_obj_t *args, kr_map_t *kwargs) {
    // These indexes follow the order of `allowed`, and `vals` is filled in that order. A new
    // keyword needs an entry in both, and the count 3 raised in the array and in the parse call.
    enum { ARG_sep, ARG_end, ARG_file };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_sep, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_none}},
        {KR_QSTR_end, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_none}},
        {KR_QSTR_file, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_none}},
    };
    kr_arg_val_t vals[3];
    // The positional count is passed as 0 because the positional arguments are the objects to
    // print: the parser sees the keywords and nothing else.
    kr_arg_parse_all(0, args, kwargs, 3, allowed, vals);
    // The lengths travel beside the pointers, so a separator that is empty or holds a zero byte is
    // written exactly: print("a", "b", sep="") gives ab.
    const char *sep = " ", *end = "\n";
    size_t sep_len = 1, end_len = 1;
    if (vals[ARG_sep].u_obj != kr_const_none) {
        // Both type checks come before the first write, so a bad sep or end raises without leaving
        // half a line on the output.
        if (!kr_obj_is_str(vals[ARG_sep].u_obj)) {
            kr_raise_TypeError(KR_ERROR_TEXT("sep must be None or a string"));
        }
        sep = kr_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
    }
    if (vals[ARG_end].u_obj != kr_const_none) {
        if (!kr_obj_is_str(vals[ARG_end].u_obj)) {
            kr_raise_TypeError(KR_ERROR_TEXT("end must be None or a string"));
        }
        end = kr_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
    }
    const kr_print_t *print = stdout_print();
    for (size_t i = 0; i < n_args; ++i) {
        // The separator goes before every item but the first: three items take two separators, and
        // print() with no items writes just the end string.
        if (i > 0) {
            kr_print_strn(print, sep, sep_len, 0, ' ', 0);
        }
        kr_obj_print_helper(print, args[i], PRINT_STR);
    }
    kr_print_strn(print, end, end_len, 0, ' ', 0);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

kr_obj_t builtin_len(kr_obj_t o) { return kr_obj_len(o); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

kr_obj_t builtin_repr(kr_obj_t o) { return kr_obj_str_of(o, PRINT_REPR); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

// No iterator buffer is offered here, because the result outlives this call. sum and all_any can
// lend a local one, as their iterators are finished with before they return.
kr_obj_t builtin_iter(kr_obj_t o) { return kr_getiter(o, nullptr); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

kr_obj_t builtin_next(size_t n_args, const kr_obj_t *args) {
    // With a default, a StopIteration raised by a Python __next__ must be
    // caught to give the default; without one it passes through as it is.
    kr_obj_t v = n_args > 1 ? kr_iternext(args[0]) : kr_iternext_allow_raise(args[0]);
    // The marker is not a Python object, so past this point it has to become either the default or
    // an exception.
    if (v != KR_OBJ_STOP_ITERATION) {
        return v;
    }
    if (n_args > 1) {
        return args[1];
    }
    // The value that goes with the end of iteration is left in the thread state, not returned. It
    // is read straight after the failed step, before another iteration can replace it.
    kr_obj_t arg = kr_state_ctx.thread.stop_iteration_arg;
    kr_raise_StopIteration(arg);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_next_var_obj, 1, 2, builtin_next);

kr_obj_t builtin_callable(kr_obj_t o) { return kr_obj_new_bool(kr_obj_is_callable(o)); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

kr_obj_t builtin_id(kr_obj_t o) { return kr_obj_id(o); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

// Goes through the unary operator dispatch, as abs below does, so a type takes part by handling
// the operator and needs no entry here.
kr_obj_t builtin_hash(kr_obj_t o) { return kr_unary_op(KR_UNARY_OP_HASH, o); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

kr_obj_t builtin_abs(kr_obj_t o) { return kr_unary_op(KR_UNARY_OP_ABS, o); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

// sum, min and max over an iterable; min and max also over their arguments.
kr_obj_t builtin_sum(size_t n_args, const kr_obj_t *args) {
    // The start value is the left operand of the first addition and is returned as it is when
    // there are no items: sum([]) gives 0, and sum([], x) gives x itself.
    kr_obj_t total = n_args > 1 ? args[1] : kr_obj_new_small_int(0);
    // Captures `total` by reference, so that the array walk and the iterator loop below share one
    // accumulator.
    auto add = [&total](kr_obj_t v) {
        // (2a + 1) + 2b = 2(a + b) + 1, overflowing exactly when a + b
        // leaves the small ints.
        int32_t r;
        // The AND keeps the tag bit only when both words have it, so one test covers both
        // operands. Taking 1 from v removes its tag: 3 + 4 is 7 + (9 - 1) = 15, the word for 7.
        // The sum goes to r so that an overflow leaves `total` intact for the general addition
        // below.
        if (kr_obj_is_small_int(total & v) && !__builtin_add_overflow(int32_t(total), int32_t(v - 1), &r)) {
            total = kr_obj_t(r);
            return;
        }
        total = kr_binary_op(KR_BINARY_OP_ADD, total, v);
    };
    // True means that the walk has visited the items. False has to come before the first call of
    // `add`, or the loop below would count items twice.
    if (kr_for_each_array_item(args[0], add)) {
        return total;
    }
    // Room on the stack for the iterator; it must live as long as `it` is in use.
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(args[0], &buf);
    for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        add(v);
    }
    return total;
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

// Stops at the first item whose truth equals `want` and answers `want`; running out of items
// answers the opposite. For all, `want` is false: [1, 0, x] stops at 0 without looking at x, and
// an empty iterable gives True. For any, `want` is true and an empty iterable gives False.
kr_obj_t all_any(kr_obj_t iterable, bool want) {
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(iterable, &buf);
    for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        if (kr_obj_is_true(v) == want) {
            return kr_obj_new_bool(want);
        }
    }
    return kr_obj_new_bool(!want);
}

kr_obj_t builtin_all(kr_obj_t iterable) { return all_any(iterable, false); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);

kr_obj_t builtin_any(kr_obj_t iterable) { return all_any(iterable, true); }
KR_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

// Uses one spelling for both the Python name and the kr_type_ symbol, so it suits just those types
// whose two names agree.
#define KR_BUILTIN_TYPE(name) {KR_ROM_QSTR(KR_QSTR_##name), KR_ROM_PTR(&kr_type_##name)}

// The names must be distinct, since a front-to-back search would find the first of two equal keys
// and hide the other. constinit makes the build fail if an entry is not a constant, so no start-up
// code has to fill the table.
constinit const kr_rom_map_elem_t builtins_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_builtins)},
    {KR_ROM_QSTR(KR_QSTR___build_class__), KR_ROM_PTR(&kr_builtin___build_class___obj)},
    {KR_ROM_QSTR(KR_QSTR_abs), KR_ROM_PTR(&builtin_abs_obj)},
    {KR_ROM_QSTR(KR_QSTR_all), KR_ROM_PTR(&builtin_all_obj)},
    {KR_ROM_QSTR(KR_QSTR_any), KR_ROM_PTR(&builtin_any_obj)},
    KR_BUILTIN_TYPE(bool),
    KR_BUILTIN_TYPE(bytes),
    KR_BUILTIN_TYPE(bytearray),
    KR_BUILTIN_TYPE(memoryview),
    KR_BUILTIN_TYPE(complex),
    {KR_ROM_QSTR(KR_QSTR_callable), KR_ROM_PTR(&builtin_callable_obj)},
    KR_BUILTIN_TYPE(dict),
    {KR_ROM_QSTR(KR_QSTR_hash), KR_ROM_PTR(&builtin_hash_obj)},
    {KR_ROM_QSTR(KR_QSTR_id), KR_ROM_PTR(&builtin_id_obj)},
    KR_BUILTIN_TYPE(float),
    {KR_ROM_QSTR(KR_QSTR_format), KR_ROM_PTR(&kr_builtin_format_obj)},
    KR_BUILTIN_TYPE(frozenset),
    KR_BUILTIN_TYPE(int),
    {KR_ROM_QSTR(KR_QSTR_isinstance), KR_ROM_PTR(&kr_builtin_isinstance_obj)},
    {KR_ROM_QSTR(KR_QSTR_issubclass), KR_ROM_PTR(&kr_builtin_issubclass_obj)},
    {KR_ROM_QSTR(KR_QSTR_iter), KR_ROM_PTR(&builtin_iter_obj)},
    {KR_ROM_QSTR(KR_QSTR_len), KR_ROM_PTR(&builtin_len_obj)},
    KR_BUILTIN_TYPE(list),
    {KR_ROM_QSTR(KR_QSTR_max), KR_ROM_PTR(&kr_builtin_max_obj)},
    {KR_ROM_QSTR(KR_QSTR_min), KR_ROM_PTR(&kr_builtin_min_obj)},
    {KR_ROM_QSTR(KR_QSTR_next), KR_ROM_PTR(&builtin_next_var_obj)},
    KR_BUILTIN_TYPE(object),
    {KR_ROM_QSTR(KR_QSTR_print), KR_ROM_PTR(&builtin_print_obj)},
    KR_BUILTIN_TYPE(property),
    KR_BUILTIN_TYPE(range),
    KR_BUILTIN_TYPE(set),
    KR_BUILTIN_TYPE(slice),
    {KR_ROM_QSTR(KR_QSTR_repr), KR_ROM_PTR(&builtin_repr_obj)},
    KR_BUILTIN_TYPE(str),
    {KR_ROM_QSTR(KR_QSTR_sum), KR_ROM_PTR(&builtin_sum_obj)},
    KR_BUILTIN_TYPE(staticmethod),
    KR_BUILTIN_TYPE(classmethod),
    KR_BUILTIN_TYPE(super),
    KR_BUILTIN_TYPE(tuple),
    KR_BUILTIN_TYPE(type),
    KR_BUILTIN_TYPE(enumerate), KR_BUILTIN_TYPE(filter), KR_BUILTIN_TYPE(map), KR_BUILTIN_TYPE(reversed), KR_BUILTIN_TYPE(zip),
    // The rest of the functions (py/modbuiltins_extra.cpp).
    {KR_ROM_QSTR(KR_QSTR___import__), KR_ROM_PTR(&kr_builtin___import___obj)},
    {KR_ROM_QSTR(KR_QSTR___repl_print__), KR_ROM_PTR(&kr_builtin___repl_print___obj)},
    {KR_ROM_QSTR(KR_QSTR_bin), KR_ROM_PTR(&kr_builtin_bin_obj)},
    {KR_ROM_QSTR(KR_QSTR_chr), KR_ROM_PTR(&kr_builtin_chr_obj)},
    {KR_ROM_QSTR(KR_QSTR_compile), KR_ROM_PTR(&kr_builtin_compile_obj)},
    {KR_ROM_QSTR(KR_QSTR_delattr), KR_ROM_PTR(&kr_builtin_delattr_obj)},
    {KR_ROM_QSTR(KR_QSTR_dir), KR_ROM_PTR(&kr_builtin_dir_obj)},
    {KR_ROM_QSTR(KR_QSTR_divmod), KR_ROM_PTR(&kr_builtin_divmod_obj)},
    {KR_ROM_QSTR(KR_QSTR_eval), KR_ROM_PTR(&kr_builtin_eval_obj)},
    {KR_ROM_QSTR(KR_QSTR_exec), KR_ROM_PTR(&kr_builtin_exec_obj)},
    {KR_ROM_QSTR(KR_QSTR_getattr), KR_ROM_PTR(&kr_builtin_getattr_obj)},
    {KR_ROM_QSTR(KR_QSTR_globals), KR_ROM_PTR(&kr_builtin_globals_obj)},
    {KR_ROM_QSTR(KR_QSTR_hasattr), KR_ROM_PTR(&kr_builtin_hasattr_obj)},
    {KR_ROM_QSTR(KR_QSTR_help), KR_ROM_PTR(&kr_builtin_help_obj)},
    {KR_ROM_QSTR(KR_QSTR_hex), KR_ROM_PTR(&kr_builtin_hex_obj)},
    {KR_ROM_QSTR(KR_QSTR_input), KR_ROM_PTR(&kr_builtin_input_obj)},
    {KR_ROM_QSTR(KR_QSTR_locals), KR_ROM_PTR(&kr_builtin_locals_obj)},
    {KR_ROM_QSTR(KR_QSTR_oct), KR_ROM_PTR(&kr_builtin_oct_obj)},
    {KR_ROM_QSTR(KR_QSTR_ord), KR_ROM_PTR(&kr_builtin_ord_obj)},
    {KR_ROM_QSTR(KR_QSTR_pow), KR_ROM_PTR(&kr_builtin_pow_obj)},
    {KR_ROM_QSTR(KR_QSTR_round), KR_ROM_PTR(&kr_builtin_round_obj)},
    {KR_ROM_QSTR(KR_QSTR_setattr), KR_ROM_PTR(&kr_builtin_setattr_obj)},
    {KR_ROM_QSTR(KR_QSTR_sorted), KR_ROM_PTR(&kr_builtin_sorted_obj)},
    {KR_ROM_QSTR(KR_QSTR_Ellipsis), KR_ROM_PTR(&kr_const_ellipsis_obj)},
    {KR_ROM_QSTR(KR_QSTR_NotImplemented), KR_ROM_PTR(&kr_const_notimplemented_obj)},
    KR_BUILTIN_TYPE(BaseException),
    KR_BUILTIN_TYPE(SystemExit),
    KR_BUILTIN_TYPE(KeyboardInterrupt),
    KR_BUILTIN_TYPE(GeneratorExit),
    KR_BUILTIN_TYPE(ReloadException),
    KR_BUILTIN_TYPE(Exception),
    KR_BUILTIN_TYPE(ArithmeticError),
    KR_BUILTIN_TYPE(AssertionError),
    KR_BUILTIN_TYPE(AttributeError),
    KR_BUILTIN_TYPE(EOFError),
    KR_BUILTIN_TYPE(ImportError),
    KR_BUILTIN_TYPE(LookupError),
    KR_BUILTIN_TYPE(MemoryError),
    KR_BUILTIN_TYPE(NameError),
    KR_BUILTIN_TYPE(OSError),
    KR_BUILTIN_TYPE(RuntimeError),
    KR_BUILTIN_TYPE(StopAsyncIteration),
    KR_BUILTIN_TYPE(StopIteration),
    KR_BUILTIN_TYPE(SyntaxError),
    KR_BUILTIN_TYPE(TypeError),
    KR_BUILTIN_TYPE(ValueError),
    KR_BUILTIN_TYPE(Warning),
    KR_BUILTIN_TYPE(OverflowError),
    KR_BUILTIN_TYPE(ZeroDivisionError),
    KR_BUILTIN_TYPE(IndexError),
    KR_BUILTIN_TYPE(KeyError),
    KR_BUILTIN_TYPE(ConnectionError),
    KR_BUILTIN_TYPE(TimeoutError),
    KR_BUILTIN_TYPE(BrokenPipeError),
    KR_BUILTIN_TYPE(NotImplementedError),
    KR_BUILTIN_TYPE(IndentationError),
    KR_BUILTIN_TYPE(UnicodeError),
    KR_BUILTIN_TYPE(FutureWarning),
};

#undef KR_BUILTIN_TYPE

} // namespace

// The built-in next as a one-argument function, bound when __next__ of a
// native iterator is looked up.
namespace {
// The address of the parameter serves as an argument array of length one. With a count of 1,
// builtin_next takes its path without a default: it does not read args[1], and it raises
// StopIteration at the end.
kr_obj_t builtin_next_1(kr_obj_t o) { return builtin_next(1, &o); }
} // namespace
// A const object at namespace scope has internal linkage in C++ unless it is declared extern
// first; without this line other files could not refer to it.
extern const kr_obj_fun_builtin_fixed_t kr_builtin_next_obj;
KR_DEFINE_CONST_FUN_OBJ_1(kr_builtin_next_obj, builtin_next_1);

constinit const kr_obj_dict_t kr_module_builtins_globals = KR_CONST_DICT(builtins_table);
