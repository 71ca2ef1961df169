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

// What one extension byte of a signature adds to its single-bit fields, as
// 6-bit lanes of one word: for the first extension byte each field's bit sits
// at the bottom of its lane, and the extension byte at position n adds its
// entry shifted by n. Lanes: scope flags, keyword-only count, positional
// count (above the two bits of the first byte), handler count (above the
// first byte's bit), positional defaults.
constexpr uint32_t sig_lanes(uint32_t z) {
    return ((z >> 6) & 1u) | ((z >> 3) & 1u) << 6 | ((z >> 2) & 1u) << 12 | ((z >> 1) & 1u) << 18 | (z & 1u) << 24;
}
constexpr auto SIG_LANES = [] {
    std::array<uint32_t, 128> t{};
    for (uint32_t z = 0; z < 128; ++z) {
        t[z] = sig_lanes(z);
    }
    return t;
}();

// The parts of a code block's layout a call needs: the prelude and the
// positions of the code info, the cell info and the instructions (not the
// line table). Signatures of up to six bytes (every scope flag, up to 31
// positional defaults) and sizes of up to two (4096 bytes of code info) are
// decoded here with table look-ups and fixed shifts, the first two
// extension bytes unrolled; longer ones go to the general decoders.
inline void decode_call_layout(const uint8_t *code, kr_bc_layout_t *out) {
    kr_bc_prelude_t &p = out->prelude;
    const uint8_t *ip = code;
    const uint32_t z0 = *ip++;
    uint32_t z = z0;
    uint32_t S = (z >> 3) & 0xf, lanes = 0;
    if (z & 0x80) {
        z = *ip++;
        lanes = SIG_LANES[z & 0x7f];
        S |= ((z >> 4) & 3u) << 4;
        if (z & 0x80) {
            z = *ip++;
            lanes |= SIG_LANES[z & 0x7f] << 1;
            S |= ((z >> 4) & 3u) << 6;
            for (unsigned n = 2; z & 0x80; ++n) {
                if (n == 5) [[unlikely]] {
                    ip = code;
                    kr_bc_decode_prelude_sig(&ip, &p);
                    kr_bc_decode_prelude_size(&ip, &p);
                    goto sized;
                }
                z = *ip++;
                lanes |= SIG_LANES[z & 0x7f] << n;
                S |= ((z >> 4) & 3u) << (4 + 2 * n);
            }
        }
    }
    p.n_state = S + 1;
    p.n_exc_stack = ((lanes >> 18) & 0x3f) << 1 | ((z0 >> 2) & 1);
    p.scope_flags = lanes & 0x3f;
    p.n_pos_args = ((lanes >> 12) & 0x3f) << 2 | (z0 & 3);
    p.n_kwonly_args = (lanes >> 6) & 0x3f;
    p.n_def_pos_args = (lanes >> 24) & 0x3f;
    z = *ip;
    if (z & 0x80) {
        if (ip[1] & 0x80) [[unlikely]] {
            kr_bc_decode_prelude_size(&ip, &p);
            goto sized;
        }
        p.n_info = ((z >> 1) & 0x3f) | ((ip[1] >> 1) & 0x3fu) << 6;
        p.n_cell = (z & 1) | (ip[1] & 1u) << 1;
        ip += 2;
    } else {
        p.n_info = z >> 1;
        p.n_cell = z & 1;
        ip += 1;
    }
sized:
    out->code_info = ip;
    out->line_info = nullptr;
    out->cell_info = ip + p.n_info;
    out->bytecode = out->cell_info + p.n_cell;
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

// Takes the frame of a call of [fun] from the frame stack and binds the
// arguments: every shape of signature and call. An argument error leaves the
// frame to the rewind of the catching handler.
__attribute__((noinline)) kr_code_state_t *setup_frame_general(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw,
                                                               const kr_obj_t *args) {
    kr_bc_layout_t layout;
    decode_call_layout(fun->bytecode, &layout);
    const kr_bc_prelude_t &p = layout.prelude;
    // The quick test counts both star parameters, so it passes only preludes
    // the full check passes too; anything else is left to that check.
    const size_t frame_bytes = p.n_state <= 0xffff && p.n_exc_stack <= 0xffff &&
                                       p.n_pos_args + p.n_kwonly_args + 2 <= p.n_state
                                   ? kr_code_state_size(p.n_state, p.n_exc_stack)
                                   : kr_code_state_checked_size(p);
    kr_code_state_t *cs = static_cast<kr_code_state_t *>(kr_pystack_alloc_frame(frame_bytes));
    cs->fun_bc = fun;
    const size_t n_state = p.n_state;
    cs->n_state = uint16_t(n_state);
    const size_t n_pos = p.n_pos_args;
    if (n_kw == 0 && (p.scope_flags & (SCOPE_FLAG_VARARGS | SCOPE_FLAG_VARKEYWORDS | SCOPE_FLAG_DEFKWARGS)) == 0 &&
        p.n_kwonly_args == 0 && n_args <= n_pos && n_args + p.n_def_pos_args >= n_pos) {
        // Positional arguments only, each parameter given or defaulted: the
        // binding of kr_setup_code_state without its general cases.
        kr_obj_t *const fastn = &cs->state[n_state - 1];
        clear_words(cs->state, fastn + 1 - n_pos);
        for (size_t i = 0; i < n_args; ++i) {
            fastn[-int(i)] = args[i];
            __asm__ volatile("");
        }
        const size_t first_default = n_pos - p.n_def_pos_args;
        for (size_t i = n_args; i < n_pos; ++i) {
            fastn[-int(i)] = fun->extra_args[i - first_default];
        }
        cs->exc_sp_idx = 0;
        cs->sp = cs->state - 1;
        if (layout.cell_info != layout.bytecode) {
            kr_code_state_make_cells(cs, layout.cell_info, layout.bytecode);
        }
        cs->ip = layout.bytecode;
    } else {
        kr_setup_code_state_from_layout(cs, &layout, n_args, n_kw, args);
    }
    return cs;
}

} // namespace

kr_obj_t kr_obj_fun_bc_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    call_stack_check();
    kr_obj_fun_bc_t *fun = kr_obj_to_ptr<kr_obj_fun_bc_t>(self_in);
    const uint8_t *code = fun->bytecode;
    const uint32_t sig = code[0];
    const uint32_t size = code[1];
    kr_code_state_t *cs;
    // A one-byte signature has no flags, defaults or keyword-only
    // parameters, at most 3 positional ones, 16 state slots and one handler
    // record; with a one-byte size too, and a call passing exactly the
    // positional parameters, binding is copying them.
    if (((sig | size) & 0x80) == 0 && n_kw == 0 && n_args == (sig & 3) && n_args <= (sig >> 3)) {
        const size_t n_state = ((sig >> 3) & 0xf) + 1;
        cs = static_cast<kr_code_state_t *>(
            kr_pystack_alloc_frame(kr_code_state_size(n_state, (sig >> 2) & 1)));
        cs->fun_bc = fun;
        cs->n_state = uint16_t(n_state);
        cs->exc_sp_idx = 0;
        cs->sp = cs->state - 1;
        kr_obj_t *const fastn = &cs->state[n_state - 1];
        clear_words(cs->state, fastn + 1 - n_args);
        switch (n_args) {
            case 3:
                fastn[-2] = args[2];
                [[fallthrough]];
            case 2:
                fastn[-1] = args[1];
                [[fallthrough]];
            case 1:
                fastn[0] = args[0];
                break;
            default:
                break;
        }
        const uint8_t *cells = code + 2 + (size >> 1);
        const uint8_t *bytecode = cells + (size & 1);
        if (size & 1) {
            kr_code_state_make_cells(cs, cells, bytecode);
        }
        cs->ip = bytecode;
    } else {
        cs = setup_frame_general(fun, n_args, n_kw, args);
    }
    cs->old_globals = kr_globals_get();
    kr_globals_set(kr_obj_to_ptr<kr_obj_dict_t>(fun->context->module.globals));
    kr_vm_return_kind_t kind = kr_execute_bytecode(cs, KR_OBJ_NULL);
    kr_globals_set(cs->old_globals);
    if (kind == KR_VM_RETURN_NORMAL) [[likely]] {
        kr_obj_t result = *cs->sp;
        kr_pystack_free_frame(cs);
        return result;
    }
    KR_ASSERT(kind == KR_VM_RETURN_EXCEPTION);
    kr_obj_t exc = cs->state[0];
    kr_pystack_free_frame(cs);
    kr_raise_obj(exc);
}

constinit const kr_obj_type_t kr_type_fun_bc = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_function,
    KR_TYPE_SLOTS(fun_bc_print, kr_obj_fun_bc_call, kr_obj_fun_bc_attr)};
