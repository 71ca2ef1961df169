// The bytecode interpreter: one function runs one activation of a bytecode
// function on its frame. Each opcode is a short case; small-int arithmetic,
// comparisons and local access are done inline, everything else is a call
// into the runtime. One non-local-return handler per activation catches what
// those calls raise; the interpreter then unwinds through the frame's own
// handler blocks, so `try` costs a three-word record and not a native jump
// buffer.
#include "py/vm.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/fatal.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/runtime_names_hinted.h"
#include "py/state.h"

void background_callback_run_all() __attribute__((weak));

namespace {

// ---------------------------------------------------------------------------
// Operand decoding (formats in py/bc.h).
// ---------------------------------------------------------------------------
inline uint32_t decode_uint(const uint8_t *&ip) {
    uint32_t v = 0;
    uint8_t b;
    do {
        b = *ip++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

inline int32_t decode_jump_signed(const uint8_t *&ip) {
    uint32_t v = *ip++;
    if (v & 0x80) {
        v = (v & 0x7f) | uint32_t(*ip++) << 7;
        return int32_t(v) - 0x4000;
    }
    return int32_t(v) - 0x40;
}

inline uint32_t decode_jump_unsigned(const uint8_t *&ip) {
    uint32_t v = *ip++;
    if (v & 0x80) {
        v = (v & 0x7f) | uint32_t(*ip++) << 7;
    }
    return v;
}

// ---------------------------------------------------------------------------
// Handler blocks. val_sp carries the finally/with tag in bit 1.
// ---------------------------------------------------------------------------
constexpr uintptr_t FINALLY_TAG = 2;

inline kr_obj_t *tag_val_sp(kr_obj_t *sp, bool is_finally) {
    return reinterpret_cast<kr_obj_t *>(reinterpret_cast<uintptr_t>(sp) | (is_finally ? FINALLY_TAG : 0));
}
inline kr_obj_t *untag_val_sp(kr_obj_t *sp) {
    return reinterpret_cast<kr_obj_t *>(reinterpret_cast<uintptr_t>(sp) & ~uintptr_t(3));
}
inline bool is_finally_block(const kr_exc_stack_t *b) {
    return (reinterpret_cast<uintptr_t>(b->val_sp) & FINALLY_TAG) != 0;
}

// The exception being handled: the innermost non-null prev_exc at or below
// [top], or null.
kr_obj_t current_handled_exception(kr_exc_stack_t *top, kr_exc_stack_t *bottom) {
    for (kr_exc_stack_t *b = top; b >= bottom; --b) {
        if (b->prev_exc != KR_OBJ_NULL) {
            return b->prev_exc;
        }
    }
    return KR_OBJ_NULL;
}

// An explicit raise always records the handled exception; one arriving from
// a call keeps the context its own raise recorded deeper down.
void set_context(kr_obj_t exc, kr_obj_t context, bool keep_existing = false) {
    if (context == KR_OBJ_NULL || context == exc || !kr_obj_is_exception_instance(exc)) {
        return;
    }
    kr_obj_exception_t *native = kr_obj_exception_get_native(exc);
    if (keep_existing && native->context != nullptr) {
        return;
    }
    native->context = kr_obj_to_ptr<kr_obj_exception_t>(context);
}

// A small int on the value stack left by an unwind in progress: a jump's
// remaining block count (>= 0) or -1 for a return.
constexpr kr_obj_t UNWIND_RETURN = kr_obj_new_small_int(-1);

// Polling point: background work, then a pending exception is raised.
inline void poll() {
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    if (kr_state_ctx.thread.kr_pending_exception != KR_OBJ_NULL) {
        kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

[[noreturn]] void raise_unbound_local() {
    kr_raise_msg(&kr_type_NameError, KR_ERROR_TEXT("local variable referenced before assignment"));
}

// Small-int results of + and - fit a machine word; kr_binary_op builds an
// int object when they leave the small-int range.
inline bool both_small(kr_obj_t a, kr_obj_t b) { return (a & b & 1) != 0; }

// A slice record built on the machine stack for a subscript of a type that
// does not keep it (the layout of slice objects).
struct stack_slice_t {
    kr_obj_base_t base;
    kr_obj_t start;
    kr_obj_t stop;
    kr_obj_t step;
};

// Calls __exit__ (method and self in [exit]) with three arguments.
kr_obj_t call_exit(const kr_obj_t *exit, kr_obj_t a, kr_obj_t b, kr_obj_t c) {
    kr_obj_t args[5] = {exit[0], exit[1], a, b, c};
    return kr_call_method_n_kw(3, 0, args);
}

} // namespace

size_t kr_code_source_line(const kr_obj_fun_bc_t *fun, const uint8_t *ip) {
    kr_bc_layout_t layout;
    kr_bc_decode_layout(fun->bytecode, &layout);
    size_t offset = ip >= layout.bytecode ? size_t(ip - layout.bytecode) : 0;
    return kr_bc_get_source_line(layout.line_info, layout.cell_info, offset);
}

kr_vm_return_kind_t kr_execute_bytecode(kr_code_state_t *code_state, kr_obj_t inject_exc_in) {
    // Read after a landing, so kept in memory.
    volatile kr_obj_t inject_exc = inject_exc_in;
    kr_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    kr_exc_stack_t *const exc_stack = kr_code_state_exc_stack(code_state);
    const kr_module_context_t *const context = code_state->fun_bc->context;
    const uint16_t *const qstr_table = context->constants.qstr_table;
    // The only interpreter variable read after a landing besides the frame:
    // the innermost handler block (exc_stack - 1 when there is none).
    kr_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;

outer_dispatch_loop:
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        const uint8_t *ip = code_state->ip;
        kr_obj_t *sp = code_state->sp;

        if (inject_exc != KR_OBJ_NULL && *ip != KR_BC_YIELD_FROM) {
            kr_obj_t exc = inject_exc;
            inject_exc = KR_OBJ_NULL;
            kr_raise_obj(kr_make_raise_obj(exc));
        }

        for (;;) {
        dispatch_loop:
            code_state->ip = ip;
            const uint8_t op = *ip++;
            switch (op) {
            case KR_BC_LOAD_CONST_FALSE:
                *++sp = kr_const_false;
                break;
            case KR_BC_LOAD_CONST_NONE:
                *++sp = kr_const_none;
                break;
            case KR_BC_LOAD_CONST_TRUE:
                *++sp = kr_const_true;
                break;
            case KR_BC_LOAD_CONST_SMALL_INT: {
                int32_t v = kr_decode_sint(&ip);
                *++sp = kr_obj_new_small_int(v);
                break;
            }
            case KR_BC_LOAD_CONST_STRING:
                *++sp = kr_obj_new_qstr(qstr_table[decode_uint(ip)]);
                break;
            case KR_BC_LOAD_CONST_OBJ:
                *++sp = context->constants.obj_table[decode_uint(ip)];
                break;
            case KR_BC_LOAD_NULL:
                *++sp = KR_OBJ_NULL;
                break;
            case KR_BC_LOAD_FAST_N: {
                kr_obj_t v = fastn[-int32_t(decode_uint(ip))];
                if (v == KR_OBJ_NULL) {
                    raise_unbound_local();
                }
                *++sp = v;
                break;
            }
            case KR_BC_LOAD_DEREF: {
                kr_obj_t v = kr_obj_cell_get(fastn[-int32_t(decode_uint(ip))]);
                if (v == KR_OBJ_NULL) {
                    raise_unbound_local();
                }
                *++sp = v;
                break;
            }
            case KR_BC_LOAD_NAME:
                *++sp = kr_load_name_hinted(qstr_table[decode_uint(ip)]);
                break;
            case KR_BC_LOAD_GLOBAL:
                *++sp = kr_load_global_hinted(qstr_table[decode_uint(ip)]);
                break;
            case KR_BC_LOAD_ATTR:
                *sp = kr_load_attr(*sp, qstr_table[decode_uint(ip)]);
                break;
            case KR_BC_LOAD_METHOD:
                kr_load_method(*sp, qstr_table[decode_uint(ip)], sp);
                sp += 1;
                break;
            case KR_BC_LOAD_SUPER_METHOD:
                sp -= 1;
                kr_load_super_method(qstr_table[decode_uint(ip)], sp - 1);
                break;
            case KR_BC_LOAD_BUILD_CLASS:
                *++sp = kr_load_build_class();
                break;
            case KR_BC_LOAD_SUBSCR: {
                kr_obj_t index = *sp--;
                *sp = kr_obj_subscr(*sp, index, KR_OBJ_SENTINEL);
                break;
            }
            case KR_BC_STORE_FAST_N:
                fastn[-int32_t(decode_uint(ip))] = *sp--;
                break;
            case KR_BC_STORE_DEREF:
                kr_obj_cell_set(fastn[-int32_t(decode_uint(ip))], *sp--);
                break;
            case KR_BC_STORE_NAME:
                kr_store_name_hinted(qstr_table[decode_uint(ip)], *sp--);
                break;
            case KR_BC_STORE_GLOBAL:
                kr_store_global_hinted(qstr_table[decode_uint(ip)], *sp--);
                break;
            case KR_BC_STORE_ATTR:
                kr_store_attr(sp[0], qstr_table[decode_uint(ip)], sp[-1]);
                sp -= 2;
                break;
            case KR_BC_STORE_SUBSCR:
                kr_obj_subscr(sp[-1], sp[0], sp[-2]);
                sp -= 3;
                break;
            case KR_BC_DELETE_FAST: {
                kr_obj_t *slot = &fastn[-int32_t(decode_uint(ip))];
                if (*slot == KR_OBJ_NULL) {
                    raise_unbound_local();
                }
                *slot = KR_OBJ_NULL;
                break;
            }
            case KR_BC_DELETE_DEREF: {
                kr_obj_t cell = fastn[-int32_t(decode_uint(ip))];
                if (kr_obj_cell_get(cell) == KR_OBJ_NULL) {
                    raise_unbound_local();
                }
                kr_obj_cell_set(cell, KR_OBJ_NULL);
                break;
            }
            case KR_BC_DELETE_NAME:
                kr_delete_name(qstr_table[decode_uint(ip)]);
                break;
            case KR_BC_DELETE_GLOBAL:
                kr_delete_global(qstr_table[decode_uint(ip)]);
                break;

            case KR_BC_DUP_TOP:
                sp[1] = sp[0];
                sp += 1;
                break;
            case KR_BC_DUP_TOP_TWO:
                sp[1] = sp[-1];
                sp[2] = sp[0];
                sp += 2;
                break;
            case KR_BC_POP_TOP:
                sp -= 1;
                break;
            case KR_BC_ROT_TWO: {
                kr_obj_t t = sp[0];
                sp[0] = sp[-1];
                sp[-1] = t;
                break;
            }
            case KR_BC_ROT_THREE: {
                kr_obj_t t = sp[0];
                sp[0] = sp[-1];
                sp[-1] = sp[-2];
                sp[-2] = t;
                break;
            }

            case KR_BC_JUMP: {
                int32_t off = decode_jump_signed(ip);
                ip += off;
                poll();
                break;
            }
            case KR_BC_POP_JUMP_IF_TRUE:
            case KR_BC_POP_JUMP_IF_FALSE: {
                int32_t off = decode_jump_signed(ip);
                kr_obj_t v = *sp--;
                if (kr_obj_is_true(v) == (op == KR_BC_POP_JUMP_IF_TRUE)) {
                    ip += off;
                }
                poll();
                break;
            }
            case KR_BC_JUMP_IF_TRUE_OR_POP:
            case KR_BC_JUMP_IF_FALSE_OR_POP: {
                uint32_t off = decode_jump_unsigned(ip);
                if (kr_obj_is_true(*sp) == (op == KR_BC_JUMP_IF_TRUE_OR_POP)) {
                    ip += off;
                } else {
                    sp -= 1;
                }
                poll();
                break;
            }

            case KR_BC_SETUP_EXCEPT:
            case KR_BC_SETUP_FINALLY: {
                uint32_t off = decode_jump_unsigned(ip);
                kr_exc_stack_t *b = exc_sp + 1;
                b->handler = ip + off;
                b->val_sp = tag_val_sp(sp, op == KR_BC_SETUP_FINALLY);
                b->prev_exc = KR_OBJ_NULL;
                exc_sp = b;
                break;
            }
            case KR_BC_SETUP_WITH: {
                uint32_t off = decode_jump_unsigned(ip);
                kr_obj_t mgr = *sp;
                kr_load_method(mgr, KR_QSTR___exit__, sp);
                kr_load_method(mgr, KR_QSTR___enter__, sp + 2);
                kr_obj_t entered = kr_call_method_n_kw(0, 0, sp + 2);
                sp += 1; // the __exit__ self slot
                kr_exc_stack_t *b = exc_sp + 1;
                b->handler = ip + off;
                b->val_sp = tag_val_sp(sp, true);
                b->prev_exc = KR_OBJ_NULL;
                exc_sp = b;
                *++sp = entered;
                break;
            }
            case KR_BC_WITH_CLEANUP: {
                kr_obj_t pending = *sp;
                if (pending == kr_const_none) {
                    sp -= 2;
                    call_exit(sp, kr_const_none, kr_const_none, kr_const_none);
                    *sp = kr_const_none;
                } else if (kr_obj_is_small_int(pending)) {
                    // (exit, self, saved value, unwind int) -> (saved value, unwind int)
                    call_exit(sp - 3, kr_const_none, kr_const_none, kr_const_none);
                    sp[-3] = sp[-1];
                    sp[-2] = sp[0];
                    sp -= 2;
                } else {
                    KR_ASSERT(kr_obj_is_exception_instance(pending));
                    sp -= 2;
                    kr_obj_t r = call_exit(sp, kr_obj_from_ptr(kr_obj_get_type(pending)), pending, kr_const_none);
                    *sp = kr_obj_is_true(r) ? kr_const_none : pending;
                }
                break;
            }
            case KR_BC_END_FINALLY: {
                KR_ASSERT(exc_sp >= exc_stack);
                exc_sp = exc_sp - 1;
                kr_obj_t pending = *sp;
                if (pending == kr_const_none) {
                    sp -= 1;
                } else if (pending == UNWIND_RETURN) {
                    sp -= 1;
                    goto unwind_return;
                } else if (kr_obj_is_small_int(pending)) {
                    goto unwind_jump;
                } else {
                    kr_raise_obj(pending);
                }
                break;
            }
            case KR_BC_POP_EXCEPT_JUMP: {
                uint32_t off = decode_jump_unsigned(ip);
                KR_ASSERT(exc_sp >= exc_stack);
                exc_sp = exc_sp - 1;
                ip += off;
                poll();
                break;
            }
            case KR_BC_UNWIND_JUMP: {
                int32_t off = decode_jump_signed(ip);
                uint8_t depth = *ip++;
                *++sp = kr_obj_from_ptr(ip + off);
                *++sp = kr_obj_new_small_int(depth);
                goto unwind_jump;
            }

            case KR_BC_GET_ITER:
                *sp = kr_getiter(*sp, nullptr);
                break;
            case KR_BC_GET_ITER_STACK: {
                kr_obj_t obj = *sp;
                kr_obj_iter_buf_t *buf = reinterpret_cast<kr_obj_iter_buf_t *>(sp);
                kr_obj_t it = kr_getiter(obj, buf);
                if (it != kr_obj_from_ptr(buf)) {
                    sp[0] = KR_OBJ_NULL;
                    sp[1] = it;
                }
                sp += 3;
                break;
            }
            case KR_BC_FOR_ITER: {
                uint32_t off = decode_jump_unsigned(ip);
                code_state->sp = sp;
                kr_obj_t it = sp[-3] == KR_OBJ_NULL ? sp[-2] : kr_obj_from_ptr(&sp[-3]);
                kr_obj_t v = kr_iternext_allow_raise(it);
                if (v == KR_OBJ_STOP_ITERATION) {
                    sp -= 4;
                    ip += off;
                } else {
                    *++sp = v;
                }
                break;
            }

            case KR_BC_BUILD_TUPLE: {
                uint32_t n = decode_uint(ip);
                sp -= n;
                sp[1] = kr_obj_new_tuple(n, sp + 1);
                sp += 1;
                break;
            }
            case KR_BC_BUILD_LIST: {
                uint32_t n = decode_uint(ip);
                sp -= n;
                sp[1] = kr_obj_new_list(n, sp + 1);
                sp += 1;
                break;
            }
            case KR_BC_BUILD_MAP:
                *++sp = kr_obj_new_dict(decode_uint(ip));
                break;
            case KR_BC_STORE_MAP:
                sp -= 2;
                kr_obj_dict_store(sp[0], sp[2], sp[1]);
                break;
            case KR_BC_BUILD_SLICE: {
                uint32_t n = decode_uint(ip);
                kr_obj_t step = n == 3 ? *sp-- : kr_const_none;
                kr_obj_t stop = *sp--;
                kr_obj_t start = *sp;
                const uint8_t next = *ip;
                if (next == KR_BC_LOAD_SUBSCR || next == KR_BC_STORE_SUBSCR) {
                    kr_obj_t sliced = sp[-1];
                    if (kr_obj_get_type(sliced)->flags & KR_TYPE_FLAG_STACK_SLICE) {
                        stack_slice_t slice = {{&kr_type_slice}, start, stop, step};
                        code_state->ip = ip++; // the subscript is the running instruction now
                        if (next == KR_BC_LOAD_SUBSCR) {
                            sp -= 1;
                            *sp = kr_obj_subscr(sliced, kr_obj_from_ptr(&slice), KR_OBJ_SENTINEL);
                        } else {
                            kr_obj_subscr(sliced, kr_obj_from_ptr(&slice), sp[-2]);
                            sp -= 3;
                        }
                        break;
                    }
                }
                *sp = kr_obj_new_slice(start, stop, step);
                break;
            }
            case KR_BC_BUILD_SET: {
                uint32_t n = decode_uint(ip);
                sp -= n;
                sp[1] = kr_obj_new_set(n, sp + 1);
                sp += 1;
                break;
            }
            case KR_BC_STORE_COMP: {
                uint32_t n = decode_uint(ip);
                kr_obj_t coll = sp[-int32_t(n >> 2)];
                switch (n & 3) {
                case 0:
                    kr_obj_list_append(coll, sp[0]);
                    sp -= 1;
                    break;
                case 1:
                    kr_obj_dict_store(coll, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    kr_obj_set_store(coll, sp[0]);
                    sp -= 1;
                    break;
                }
                break;
            }
            case KR_BC_UNPACK_SEQUENCE: {
                uint32_t n = decode_uint(ip);
                kr_unpack_sequence(*sp, n, sp);
                sp += int32_t(n) - 1;
                break;
            }
            case KR_BC_UNPACK_EX: {
                uint32_t n = decode_uint(ip);
                kr_unpack_ex(*sp, n, sp);
                sp += (n & 0xff) + (n >> 8);
                break;
            }

            case KR_BC_MAKE_FUNCTION: {
                const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
                *++sp = kr_make_function_from_proto_fun(rc, context, nullptr);
                break;
            }
            case KR_BC_MAKE_FUNCTION_DEFARGS: {
                const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
                sp -= 1;
                *sp = kr_make_function_from_proto_fun(rc, context, sp);
                break;
            }
            case KR_BC_MAKE_CLOSURE:
            case KR_BC_MAKE_CLOSURE_DEFARGS: {
                const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
                size_t n = *ip++;
                if (op == KR_BC_MAKE_CLOSURE) {
                    sp -= n - 1;
                    *sp = kr_make_closure_from_proto_fun(rc, context, n, sp);
                } else {
                    sp -= n + 1;
                    *sp = kr_make_closure_from_proto_fun(rc, context, 0x100 | n, sp);
                }
                break;
            }
            case KR_BC_CALL_FUNCTION: {
                uint32_t n = decode_uint(ip);
                size_t n_args = n & 0xff, n_kw = (n >> 8) & 0xff;
                sp -= n_args + 2 * n_kw;
                *sp = kr_call_function_n_kw(*sp, n_args, n_kw, sp + 1);
                break;
            }
            case KR_BC_CALL_FUNCTION_VAR_KW: {
                uint32_t n = decode_uint(ip);
                sp -= (n & 0xff) + 2 * ((n >> 8) & 0xff) + 1;
                *sp = kr_call_method_n_kw_var(false, n, sp);
                break;
            }
            case KR_BC_CALL_METHOD: {
                uint32_t n = decode_uint(ip);
                size_t n_args = n & 0xff, n_kw = (n >> 8) & 0xff;
                sp -= n_args + 2 * n_kw + 1;
                *sp = kr_call_method_n_kw(n_args, n_kw, sp);
                poll();
                break;
            }
            case KR_BC_CALL_METHOD_VAR_KW: {
                uint32_t n = decode_uint(ip);
                sp -= (n & 0xff) + 2 * ((n >> 8) & 0xff) + 2;
                *sp = kr_call_method_n_kw_var(true, n, sp);
                break;
            }

            case KR_BC_RETURN_VALUE:
                goto unwind_return;
            case KR_BC_RAISE_LAST: {
                kr_obj_t e = current_handled_exception(exc_sp, exc_stack);
                if (e == KR_OBJ_NULL) {
                    kr_raise_RuntimeError(KR_ERROR_TEXT("no active exception to reraise"));
                }
                kr_raise_obj(e);
            }
            case KR_BC_RAISE_OBJ: {
                kr_obj_t e = kr_make_raise_obj(*sp);
                set_context(e, current_handled_exception(exc_sp, exc_stack));
                kr_raise_obj(e);
            }
            case KR_BC_RAISE_FROM: {
                kr_obj_t cause = *sp--;
                kr_obj_t e = kr_make_raise_obj(*sp);
                set_context(e, current_handled_exception(exc_sp, exc_stack));
                kr_obj_exception_t *native = kr_obj_exception_get_native(e);
                if (cause == kr_const_none) {
                    native->cause = nullptr;
                } else {
                    native->cause = kr_obj_to_ptr<kr_obj_exception_t>(kr_make_raise_obj(cause));
                }
                native->suppress_context = true;
                kr_raise_obj(e);
            }
            case KR_BC_YIELD_VALUE:
                nlr_pop();
                code_state->ip = ip;
                code_state->sp = sp;
                code_state->exc_sp_idx = uint16_t(exc_sp - exc_stack + 1);
                return KR_VM_RETURN_YIELD;
            case KR_BC_YIELD_FROM: {
                kr_obj_t send_value = *sp--;
                code_state->sp = sp;
                kr_obj_t thrown = inject_exc;
                inject_exc = KR_OBJ_NULL;
                kr_obj_t ret = KR_OBJ_NULL;
                kr_vm_return_kind_t k = thrown != KR_OBJ_NULL ? kr_resume(*sp, KR_OBJ_NULL, thrown, &ret)
                                                              : kr_resume(*sp, send_value, KR_OBJ_NULL, &ret);
                if (k == KR_VM_RETURN_YIELD) {
                    // Resumption re-enters the delegation at this instruction.
                    nlr_pop();
                    code_state->ip = ip - 1;
                    *++sp = ret;
                    code_state->sp = sp;
                    code_state->exc_sp_idx = uint16_t(exc_sp - exc_stack + 1);
                    return KR_VM_RETURN_YIELD;
                }
                if (k == KR_VM_RETURN_NORMAL) {
                    if (thrown != KR_OBJ_NULL && kr_obj_exception_match(thrown, kr_obj_from_ptr(&kr_type_GeneratorExit))) {
                        kr_raise_obj(kr_make_raise_obj(thrown));
                    }
                    *sp = ret;
                    break;
                }
                kr_raise_obj(ret);
            }

            case KR_BC_IMPORT_NAME: {
                qstr q = qstr_table[decode_uint(ip)];
                kr_obj_t fromlist = *sp--;
                *sp = kr_import_name(q, fromlist, *sp);
                break;
            }
            case KR_BC_IMPORT_FROM: {
                qstr q = qstr_table[decode_uint(ip)];
                kr_obj_t v = kr_import_from(*sp, q);
                *++sp = v;
                break;
            }
            case KR_BC_IMPORT_STAR:
                kr_import_all(*sp--);
                break;

            default:
                if (op >= KR_BC_LOAD_CONST_SMALL_INT_MULTI &&
                    op < KR_BC_LOAD_CONST_SMALL_INT_MULTI + KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM) {
                    *++sp = kr_obj_new_small_int(kr_int_t(op) - 0x80);
                } else if (op >= KR_BC_LOAD_FAST_MULTI && op < KR_BC_LOAD_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
                    kr_obj_t v = fastn[-int32_t(op - KR_BC_LOAD_FAST_MULTI)];
                    if (v == KR_OBJ_NULL) {
                        raise_unbound_local();
                    }
                    *++sp = v;
                } else if (op >= KR_BC_STORE_FAST_MULTI && op < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
                    fastn[-int32_t(op - KR_BC_STORE_FAST_MULTI)] = *sp--;
                } else if (op >= KR_BC_UNARY_OP_MULTI && op < KR_BC_UNARY_OP_MULTI + KR_BC_UNARY_OP_MULTI_NUM) {
                    *sp = kr_unary_op(kr_unary_op_t(op - KR_BC_UNARY_OP_MULTI), *sp);
                } else if (op >= KR_BC_BINARY_OP_MULTI && op < KR_BC_BINARY_OP_MULTI + KR_BC_BINARY_OP_MULTI_NUM) {
                    kr_binary_op_t bop = kr_binary_op_t(op - KR_BC_BINARY_OP_MULTI);
                    kr_obj_t rhs = *sp--;
                    kr_obj_t lhs = *sp;
                    if (both_small(lhs, rhs)) {
                        kr_int_t a = kr_obj_small_int_value(lhs), b = kr_obj_small_int_value(rhs);
                        switch (bop) {
                        case KR_BINARY_OP_ADD:
                        case KR_BINARY_OP_INPLACE_ADD:
                            if (kr_small_int_fits(a + b)) {
                                *sp = kr_obj_new_small_int(a + b);
                                goto dispatch_loop;
                            }
                            break;
                        case KR_BINARY_OP_SUBTRACT:
                        case KR_BINARY_OP_INPLACE_SUBTRACT:
                            if (kr_small_int_fits(a - b)) {
                                *sp = kr_obj_new_small_int(a - b);
                                goto dispatch_loop;
                            }
                            break;
                        case KR_BINARY_OP_LESS:
                            *sp = kr_obj_new_bool(a < b);
                            goto dispatch_loop;
                        case KR_BINARY_OP_MORE:
                            *sp = kr_obj_new_bool(a > b);
                            goto dispatch_loop;
                        case KR_BINARY_OP_LESS_EQUAL:
                            *sp = kr_obj_new_bool(a <= b);
                            goto dispatch_loop;
                        case KR_BINARY_OP_MORE_EQUAL:
                            *sp = kr_obj_new_bool(a >= b);
                            goto dispatch_loop;
                        case KR_BINARY_OP_EQUAL:
                            *sp = kr_obj_new_bool(a == b);
                            goto dispatch_loop;
                        case KR_BINARY_OP_NOT_EQUAL:
                            *sp = kr_obj_new_bool(a != b);
                            goto dispatch_loop;
                        default:
                            break;
                        }
                    }
                    *sp = kr_binary_op(bop, lhs, rhs);
                } else {
                    // An opcode this system never emits: leave without unwinding.
                    nlr_pop();
                    code_state->state[0] = kr_obj_new_exception_msg(&kr_type_NotImplementedError,
                                                                    KR_ERROR_TEXT("opcode"));
                    return KR_VM_RETURN_EXCEPTION;
                }
                break;
            }
            continue;

        unwind_jump: {
            // Stack: ..., destination, remaining count (bit 7: also leave a for loop).
            kr_int_t unum = kr_obj_small_int_value(*sp--);
            while ((unum & 0x7f) > 0) {
                unum -= 1;
                KR_ASSERT(exc_sp >= exc_stack);
                kr_exc_stack_t *b = exc_sp;
                if (is_finally_block(b)) {
                    if (b->handler > code_state->ip) {
                        // Run the finally code; its END_FINALLY comes back here.
                        *++sp = kr_obj_new_small_int(unum);
                        ip = b->handler;
                        goto dispatch_loop;
                    }
                    // Cancel the running finally: drop its pending value
                    // (with the companion of an unwind int) below the destination.
                    kr_obj_t dest = sp[0];
                    kr_obj_t pending = sp[-1];
                    sp -= kr_obj_is_small_int(pending) ? 2 : 1;
                    sp[0] = dest;
                }
                exc_sp = b - 1;
            }
            ip = reinterpret_cast<const uint8_t *>(*sp--);
            if (unum & KR_BC_UNWIND_FOR_LOOP) {
                sp -= 4;
            }
            poll();
            goto dispatch_loop;
        }

        unwind_return: {
            // TOS is the return value.
            while (exc_sp >= exc_stack) {
                kr_exc_stack_t *b = exc_sp;
                if (is_finally_block(b)) {
                    if (b->handler > code_state->ip) {
                        kr_obj_t *base = untag_val_sp(b->val_sp);
                        base[1] = *sp;
                        sp = base + 1;
                        *++sp = UNWIND_RETURN;
                        ip = b->handler;
                        goto dispatch_loop;
                    }
                    kr_obj_t value = sp[0];
                    kr_obj_t pending = sp[-1];
                    sp -= kr_obj_is_small_int(pending) ? 2 : 1;
                    sp[0] = value;
                }
                exc_sp = b - 1;
            }
            nlr_pop();
            code_state->sp = sp;
            if (background_callback_run_all != nullptr) {
                background_callback_run_all();
            }
            return KR_VM_RETURN_NORMAL;
        }
        }
    } else {
        // An exception was raised by the instruction at code_state->ip.
        kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
        const uint8_t *ip = code_state->ip;
        const uint8_t op = *ip;

        if (kr_obj_exception_match(exc, kr_obj_from_ptr(&kr_type_StopIteration))) {
            if (op == KR_BC_FOR_ITER) {
                // A Python __next__ ended the loop.
                const uint8_t *p = ip + 1;
                uint32_t off = decode_jump_unsigned(p);
                code_state->ip = p + off;
                code_state->sp -= 4;
                goto outer_dispatch_loop;
            }
            if (op == KR_BC_YIELD_FROM) {
                *code_state->sp = kr_obj_exception_get_value(exc);
                code_state->ip = ip + 1;
                goto outer_dispatch_loop;
            }
        }

        if (op != KR_BC_END_FINALLY && op != KR_BC_RAISE_LAST) {
            const kr_obj_fun_bc_t *fun = code_state->fun_bc;
            kr_obj_exception_add_traceback(exc, qstr_table[0], kr_code_source_line(fun, ip),
                                           kr_obj_fun_get_name(kr_obj_from_ptr(fun)));
        }

        // The exception being handled when this one was raised, including
        // one whose handler is about to be left.
        kr_obj_t handled = current_handled_exception(exc_sp, exc_stack);

        kr_exc_stack_t *b = exc_sp;
        while (b >= exc_stack && b->handler <= ip) {
            --b;
        }
        exc_sp = b;
        if (b >= exc_stack) {
            kr_obj_t *sp = untag_val_sp(b->val_sp);
            b->prev_exc = exc;
            set_context(exc, handled, true);
            *++sp = exc;
            code_state->ip = b->handler;
            code_state->sp = sp;
            goto outer_dispatch_loop;
        }
        set_context(exc, handled, true);
        code_state->state[0] = exc;
        return KR_VM_RETURN_EXCEPTION;
    }
}
