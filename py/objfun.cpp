// Bytecode functions and the built-in native function types. A call of a
// bytecode function takes its frame from the frame stack, binds the
// arguments, runs the interpreter on it and gives the frame back, so plain
// calls never touch the heap.
#include "py/objfun.h"

#include <array>
#include <cstring>

#include "py/bc.h"
#include "py/fatal.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/vm.h"

// ---------------------------------------------------------------------------
// Built-in functions.
// ---------------------------------------------------------------------------
namespace {

kr_obj_t fun_builtin_0_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 0 || n_kw != 0) [[unlikely]] {
        kr_arg_check_num_sig(n_args, n_kw, kr_fun_builtin_sig(0, 0, false)); // raises
    }
    return kr_obj_to_ptr<kr_obj_fun_builtin_fixed_t>(self_in)->fun._0();
}

kr_obj_t fun_builtin_1_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 1 || n_kw != 0) [[unlikely]] {
        kr_arg_check_num_sig(n_args, n_kw, kr_fun_builtin_sig(1, 1, false)); // raises
    }
    return kr_obj_to_ptr<kr_obj_fun_builtin_fixed_t>(self_in)->fun._1(args[0]);
}

kr_obj_t fun_builtin_2_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 2 || n_kw != 0) [[unlikely]] {
        kr_arg_check_num_sig(n_args, n_kw, kr_fun_builtin_sig(2, 2, false)); // raises
    }
    return kr_obj_to_ptr<kr_obj_fun_builtin_fixed_t>(self_in)->fun._2(args[0], args[1]);
}

kr_obj_t fun_builtin_3_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 3 || n_kw != 0) [[unlikely]] {
        kr_arg_check_num_sig(n_args, n_kw, kr_fun_builtin_sig(3, 3, false)); // raises
    }
    return kr_obj_to_ptr<kr_obj_fun_builtin_fixed_t>(self_in)->fun._3(args[0], args[1], args[2]);
}

kr_obj_t fun_builtin_var_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_fun_builtin_var_t *self = kr_obj_to_ptr<const kr_obj_fun_builtin_var_t>(self_in);
    const uint32_t sig = self->sig;
    if (n_args < (sig >> 17) || n_args > ((sig >> 1) & 0xffff) || (n_kw != 0 && !(sig & 1))) [[unlikely]] {
        kr_arg_check_num_sig(n_args, n_kw, sig); // raises, unless only the open maximum was passed
    }
    if (sig & 1) {
        // The keywords as a fixed map laid over the caller's pairs.
        kr_map_t kw_args;
        kr_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

void fun_builtin_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "<function>");
}

} // namespace

#define KR_FUN_BUILTIN_TYPE(name, call)                                                        \
    constinit const kr_obj_type_t name = {{&kr_type_type},                                     \
                                          KR_TYPE_FLAG_BINDS_INSTANCE | KR_TYPE_FLAG_NATIVE_FUN, \
                                          KR_QSTR_function, KR_TYPE_SLOTS(fun_builtin_print, call)};
KR_FUN_BUILTIN_TYPE(kr_type_fun_builtin_0, fun_builtin_0_call)
KR_FUN_BUILTIN_TYPE(kr_type_fun_builtin_1, fun_builtin_1_call)
KR_FUN_BUILTIN_TYPE(kr_type_fun_builtin_2, fun_builtin_2_call)
KR_FUN_BUILTIN_TYPE(kr_type_fun_builtin_3, fun_builtin_3_call)
KR_FUN_BUILTIN_TYPE(kr_type_fun_builtin_var, fun_builtin_var_call)
#undef KR_FUN_BUILTIN_TYPE

// ---------------------------------------------------------------------------
// Bytecode functions.
// ---------------------------------------------------------------------------
kr_obj_t kr_obj_new_fun_bc(const kr_obj_t *def_args, const uint8_t *bytecode, const kr_module_context_t *context,
                           kr_raw_code_t *const *child_table) {
    size_t n_def = 0;
    size_t n_extra = 0;
    kr_obj_t def_tuple = KR_OBJ_NULL;
    kr_obj_t def_kw = KR_OBJ_NULL;
    if (def_args != nullptr) {
        def_tuple = def_args[0];
        def_kw = def_args[1];
        KR_ASSERT(def_tuple == KR_OBJ_NULL || kr_obj_is_exact_type(def_tuple, &kr_type_tuple));
        KR_ASSERT(def_kw == KR_OBJ_NULL || kr_obj_is_exact_type(def_kw, &kr_type_dict));
        if (def_tuple != KR_OBJ_NULL) {
            n_def = kr_obj_to_ptr<kr_obj_tuple_t>(def_tuple)->len;
        }
        n_extra = n_def + (def_kw != KR_OBJ_NULL ? 1 : 0);
    }
    kr_obj_fun_bc_t *f = kr_obj_malloc_var<kr_obj_fun_bc_t>(n_extra, &kr_type_fun_bc);
    f->context = context;
    f->child_table = child_table;
    f->bytecode = bytecode;
    if (n_def != 0) {
        memcpy(f->extra_args, kr_obj_to_ptr<kr_obj_tuple_t>(def_tuple)->items, n_def * sizeof(kr_obj_t));
    }
    if (def_kw != KR_OBJ_NULL) {
        f->extra_args[n_def] = def_kw;
    }
    return kr_obj_from_ptr(f);
}

qstr kr_obj_fun_get_name(kr_obj_t fun) {
    const kr_obj_fun_bc_t *f = kr_obj_to_ptr<const kr_obj_fun_bc_t>(fun);
    const uint8_t *ip = f->bytecode;
    kr_bc_prelude_t p;
    kr_bc_decode_prelude_sig(&ip, &p);
    kr_bc_decode_prelude_size(&ip, &p);
    uint32_t index = kr_decode_uint(&ip);
    return f->context->constants.qstr_table[index];
}

void kr_obj_fun_bc_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] != KR_OBJ_NULL) {
        return; // stores and deletes are not answered
    }
    if (attr == KR_QSTR___name__) {
        dest[0] = kr_obj_new_qstr(kr_obj_fun_get_name(self_in));
    } else if (attr == KR_QSTR___globals__) {
        dest[0] = kr_obj_to_ptr<kr_obj_fun_bc_t>(self_in)->context->module.globals;
    }
}

namespace {

void fun_bc_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "<function %q at %p>", kr_obj_fun_get_name(o), kr_obj_to_ptr(o));
}

// The machine-stack check of every call, inline. Measured from this frame,
// a few words above where the out-of-line check would measure: the limit
// keeps far more head-room than that.
inline void call_stack_check() {
    const char *here = static_cast<const char *>(__builtin_frame_address(0));
    if (size_t(kr_state_ctx.thread.stack_top - here) >= kr_state_ctx.thread.stack_limit) [[unlikely]] {
        kr_raise_recursion_depth();
    }
}

// Nulls the words from [slot] up to [end]: usually a few, so a plain loop of
// stores (not a library call, nor a vector loop whose set-up outweighs it).
inline void clear_words(kr_obj_t *slot, kr_obj_t *end) {
    for (; slot < end; ++slot) {
        *slot = KR_OBJ_NULL;
        __asm__ volatile("");
    }
}

// The frame bytes (rounded as the frame stack rounds them) of a call bound
// by copying its arguments, for each one-byte signature: one without flags,
// defaults or keyword-only parameters, with at most 3 positional ones, 16
// state slots and one handler record. Zero where the parameters would not
// fit the state slots (such a prelude is left to the general set-up's
// check).
constexpr auto SHORT_FRAME_BYTES = [] {
    std::array<uint8_t, 128> t{};
    for (uint32_t sig = 0; sig < 128; ++sig) {
        const size_t n_state = (sig >> 3) + 1, n_pos = sig & 3, n_exc = (sig >> 2) & 1;
        const size_t bytes = kr_code_state_size(n_state, n_exc);
        t[sig] = n_pos < n_state ? uint8_t((bytes + KR_PYSTACK_ALIGN - 1) & ~(KR_PYSTACK_ALIGN - 1)) : 0;
    }
    return t;
}();
static_assert(kr_code_state_size(16, 1) <= 0xff);

} // namespace

kr_obj_t kr_obj_fun_bc_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    call_stack_check();
    kr_obj_fun_bc_t *fun = kr_obj_to_ptr<kr_obj_fun_bc_t>(self_in);
    const uint8_t *const code = fun->bytecode;
    const uint32_t sig = code[0], size = code[1];
    // With a one-byte signature and size, no cells, and a call passing
    // exactly the positional parameters, binding is copying them.
    size_t frame_bytes;
    if (((sig & 0x80) | (size & 0x81) | n_kw) != 0 || n_args != (sig & 3) ||
        (frame_bytes = SHORT_FRAME_BYTES[sig]) == 0) [[unlikely]] {
        return kr_execute_call(kr_fun_bc_setup_frame(fun, n_args, n_kw, args));
    }
    kr_code_state_t *const cs = static_cast<kr_code_state_t *>(kr_pystack_alloc_frame(frame_bytes));
    const uint32_t n_state = (sig >> 3) + 1;
    cs->fun_bc = fun;
    cs->n_state = uint16_t(n_state);
    cs->exc_sp_idx = 0;
    kr_obj_t *slot = cs->state;
    cs->sp = slot - 1;
    clear_words(slot, slot + (n_state - n_args));
    slot += n_state - n_args;
    // The parameters, from local n_args - 1 (the lowest slot) up to local 0.
    for (const kr_obj_t *a = args + n_args; a != args;) {
        *slot++ = *--a;
        __asm__ volatile("");
    }
    cs->ip = code + 2 + (size >> 1);
    return kr_execute_call(cs);
}

constinit const kr_obj_type_t kr_type_fun_bc = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_function,
    KR_TYPE_SLOTS(fun_bc_print, kr_obj_fun_bc_call, kr_obj_fun_bc_attr)};
