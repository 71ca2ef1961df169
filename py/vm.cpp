// The bytecode interpreter: one activation of a bytecode function runs on its
// frame. The instruction loop is a function of its own, entered under one
// non-local-return handler per activation: a raise from anywhere inside it
// lands in kr_execute_bytecode, which unwinds through the frame's own handler
// blocks (so `try` costs a three-word record, not a native jump buffer) and
// enters the loop again. Keeping the loop free of the handler lets the
// compiler keep ip and sp in registers.
//
// Dispatch goes through a table of 256 label addresses, one per opcode byte.
// Small-int and float arithmetic and comparisons, truth tests of bools and
// small ints, and local access are done inline; everything else is a call
// into the runtime.
#include "py/vm.h"

#include <array>
#include <cstring>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/fatal.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/runtime_attr_inline.h"
#include "py/runtime_names_hinted.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "py/state.h"

void background_callback_run_all() __attribute__((weak));

namespace {

// ---------------------------------------------------------------------------
// Operand decoding (formats in py/bc.h).
// ---------------------------------------------------------------------------
inline uint32_t decode_uint(const uint8_t *&ip) {
    uint32_t v = *ip++;
    if (v & 0x80) [[unlikely]] {
        v &= 0x7f;
        uint8_t b;
        do {
            b = *ip++;
            v = (v << 7) | (b & 0x7f);
        } while (b & 0x80);
    }
    return v;
}

inline int32_t decode_sint(const uint8_t *&ip) {
    const uint8_t *p = ip;
    uint32_t v = (*p & 0x40) ? UINT32_MAX : 0;
    uint8_t b;
    do {
        b = *p++;
        v = v << 7 | (b & 0x7f);
    } while (b & 0x80);
    ip = p;
    return int32_t(v);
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

// Nulls the [n] value-stack slots at [slots] that a call has consumed. The
// collector scans whole frames, so a slot left above the stack top would keep
// an argument (often a large structure the program has since dropped) alive
// for as long as the frame lives.
inline void clear_dead_slots(kr_obj_t *slots, size_t n) {
    for (size_t i = 0; i < n; i++) {
        slots[i] = KR_OBJ_NULL;
    }
}

// Calls, with bytecode functions called straight (no type slot lookup), and
// built-in functions of one or two arguments called with that count
// without keywords (len, list.append, ...) going to their native function,
// as kr_call_function_n_kw would.
inline kr_obj_t call_function(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (kr_obj_is_obj(fun)) {
        const kr_obj_type_t *type = kr_obj_to_ptr<kr_obj_base_t>(fun)->type;
        if (type == &kr_type_fun_bc) {
            return kr_obj_fun_bc_call(fun, n_args, n_kw, args);
        }
        const kr_obj_fun_builtin_fixed_t *f = kr_obj_to_ptr<const kr_obj_fun_builtin_fixed_t>(fun);
        if (type == &kr_type_fun_builtin_1 && n_args == 1 && n_kw == 0) {
            return f->fun._1(args[0]);
        }
        if (type == &kr_type_fun_builtin_2 && n_args == 2 && n_kw == 0) {
            return f->fun._2(args[0], args[1]);
        }
    }
    return kr_call_function_n_kw(fun, n_args, n_kw, args);
}
// [args]: the function, the self object or null, the arguments.
inline kr_obj_t call_method(size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (args[1] == KR_OBJ_NULL) {
        return call_function(args[0], n_args, n_kw, args + 2);
    }
    return call_function(args[0], n_args + 1, n_kw, args + 1);
}

// Polling point: background work, then a pending exception is raised.
inline void poll() {
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    if (kr_state_ctx.thread.kr_pending_exception != KR_OBJ_NULL) [[unlikely]] {
        kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

[[noreturn]] __attribute__((noinline, cold)) void raise_unbound_local() {
    kr_raise_msg(&kr_type_NameError, KR_ERROR_TEXT("local variable referenced before assignment"));
}

// The polling point of the instruction at [here], stored as the frame's ip
// before anything that may raise.
inline void poll_at(kr_code_state_t *code_state, const uint8_t *here) {
    if (background_callback_run_all != nullptr) {
        code_state->ip = here;
        background_callback_run_all();
    }
    if (kr_state_ctx.thread.kr_pending_exception != KR_OBJ_NULL) [[unlikely]] {
        code_state->ip = here;
        kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// The truth of [v]: bools, None and small ints without a call.
inline bool is_true(kr_obj_t v) {
    if (v == kr_const_true) {
        return true;
    }
    if (v == kr_const_false || v == kr_const_none) {
        return false;
    }
    if (kr_obj_is_small_int(v)) {
        return v != kr_obj_new_small_int(0);
    }
    return kr_obj_is_true(v);
}
// The same for the instruction at [here]: its ip is stored before a call.
inline bool is_true_at(kr_obj_t v, kr_code_state_t *code_state, const uint8_t *here) {
    if (v == kr_const_true) {
        return true;
    }
    if (v == kr_const_false || v == kr_const_none) {
        return false;
    }
    if (kr_obj_is_small_int(v)) {
        return v != kr_obj_new_small_int(0);
    }
    code_state->ip = here;
    return kr_obj_is_true(v);
}

// Both operands small ints / both floats in the word.
inline bool both_small(kr_obj_t a, kr_obj_t b) { return (a & b & 1) != 0; }
inline bool both_float(kr_obj_t a, kr_obj_t b) { return kr_obj_is_float(a) && kr_obj_is_float(b); }

// Floats of two operands of which each is a float or a small int and at
// least one a float: the conversions the float type's own operations make.
inline bool float_operands(kr_obj_t a, kr_obj_t b, kr_float_t *fa, kr_float_t *fb) {
    if (kr_obj_is_float(a)) {
        *fa = kr_obj_float_get(a);
    } else if (kr_obj_is_small_int(a)) {
        *fa = kr_float_t(kr_obj_small_int_value(a));
    } else {
        return false;
    }
    if (kr_obj_is_float(b)) {
        *fb = kr_obj_float_get(b);
    } else if (kr_obj_is_small_int(b) && kr_obj_is_float(a)) {
        *fb = kr_float_t(kr_obj_small_int_value(b));
    } else {
        return false;
    }
    return true;
}

// Floor division and modulo of small ints (b != 0).
inline kr_int_t floor_div(kr_int_t a, kr_int_t b) {
    kr_int_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}
inline kr_int_t floor_mod(kr_int_t a, kr_int_t b) {
    kr_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// The item [index] of an exact list, or null when [base] is not one or the
// index is not a small int within its length (the subscript slot then
// answers, raising where it must).
inline kr_obj_t *list_item(kr_obj_t base, kr_obj_t index) {
    if (!kr_obj_is_small_int(index) || !kr_obj_is_obj(base) ||
        kr_obj_to_ptr<kr_obj_base_t>(base)->type != &kr_type_list) {
        return nullptr;
    }
    kr_obj_list_t *list = kr_obj_to_ptr<kr_obj_list_t>(base);
    kr_int_t i = kr_obj_small_int_value(index);
    if (i < 0) {
        i += kr_int_t(list->len);
    }
    return size_t(i) < list->len ? &list->items[i] : nullptr;
}
// The same for an exact list or tuple.
inline kr_obj_t *list_or_tuple_item(kr_obj_t base, kr_obj_t index) {
    if (kr_obj_is_small_int(index) && kr_obj_is_obj(base) &&
        kr_obj_to_ptr<kr_obj_base_t>(base)->type == &kr_type_tuple) {
        kr_obj_tuple_t *tuple = kr_obj_to_ptr<kr_obj_tuple_t>(base);
        kr_int_t i = kr_obj_small_int_value(index);
        if (i < 0) {
            i += kr_int_t(tuple->len);
        }
        return size_t(i) < tuple->len ? &tuple->items[i] : nullptr;
    }
    return list_item(base, index);
}

// The type of [o] when it is a record of a native type (or an interned
// string), whose slots the interpreter may call straight; null for small
// ints, floats, immediates and instances of Python classes. The slots of
// native types have no effects when they answer "not supported", so the
// general operation may still ask them again.
inline const kr_obj_type_t *native_slot_type(kr_obj_t o) {
    if (kr_obj_is_obj(o)) {
        const kr_obj_type_t *t = kr_obj_to_ptr<kr_obj_base_t>(o)->type;
        return (t->flags & KR_TYPE_FLAG_PY_CLASS) ? nullptr : t;
    }
    return kr_obj_is_qstr(o) ? &kr_type_str : nullptr;
}

// The operations below are what kr_obj_subscr and kr_binary_op give, with
// the slot of a native type asked straight. Out of line, as the calls they
// replace, so that the instruction loop keeps its registers.
__attribute__((noinline)) kr_obj_t load_subscr(kr_obj_t base, kr_obj_t index) {
    if (const kr_obj_type_t *t = native_slot_type(base); t != nullptr && KR_TYPE_HAS_SLOT(t, subscr)) {
        if (kr_obj_t r = KR_TYPE_GET_SLOT(t, subscr)(base, index, KR_OBJ_SENTINEL); r != KR_OBJ_NULL) {
            return r;
        }
    }
    return kr_obj_subscr(base, index, KR_OBJ_SENTINEL);
}

// [value] null deletes.
__attribute__((noinline)) void store_subscr(kr_obj_t base, kr_obj_t index, kr_obj_t value) {
    if (const kr_obj_type_t *t = native_slot_type(base); t != nullptr && KR_TYPE_HAS_SLOT(t, subscr)) {
        if (KR_TYPE_GET_SLOT(t, subscr)(base, index, value) != KR_OBJ_NULL) {
            return;
        }
    }
    kr_obj_subscr(base, index, value);
}

// A binary operation whose inline forms did not apply. An int object's
// slot is left to kr_binary_op, which has shorter ways before it; an
// in-place form is asked again as the plain one, as kr_binary_op would.
__attribute__((noinline)) kr_obj_t binary_op_native_first(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (const kr_obj_type_t *t = native_slot_type(lhs); t != nullptr && t != &kr_type_int && KR_TYPE_HAS_SLOT(t, binary_op)) {
        kr_obj_t r = KR_TYPE_GET_SLOT(t, binary_op)(op, lhs, rhs);
        if (r == KR_OBJ_NULL && op >= KR_BINARY_OP_INPLACE_OR && op <= KR_BINARY_OP_INPLACE_POWER) {
            r = KR_TYPE_GET_SLOT(t, binary_op)(kr_binary_op_t(op + 13), lhs, rhs);
        }
        if (r != KR_OBJ_NULL) {
            return r;
        }
    }
    return kr_binary_op(op, lhs, rhs);
}

// [item] in [container].
__attribute__((noinline)) kr_obj_t contains(kr_obj_t item, kr_obj_t container) {
    if (const kr_obj_type_t *t = native_slot_type(container); t != nullptr && KR_TYPE_HAS_SLOT(t, binary_op)) {
        if (kr_obj_t r = KR_TYPE_GET_SLOT(t, binary_op)(KR_BINARY_OP_CONTAINS, container, item); r != KR_OBJ_NULL) {
            return r;
        }
    }
    return kr_binary_op(KR_BINARY_OP_IN, item, container);
}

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

// What the instruction loop shares with the handler around it; kept in
// memory, so a landing finds the values of the moment of the raise.
struct vm_regs_t {
    kr_code_state_t *code_state; // the innermost frame
    kr_exc_stack_t *exc_stack;   // its first handler record
    kr_exc_stack_t *exc_sp;      // its innermost active block, exc_stack - 1 when none
    kr_obj_t inject_exc;         // to be thrown in at the suspended instruction, or null
    size_t depth;                // frames entered by the activation's own calls (below)
    char *native_top;            // the activation's native frame
};

// Calls of bytecode functions made from the instruction loop. The loop
// sets the callee's frame up itself (binding by copying when the call
// passes exactly the positional parameters of a short signature, else with
// the general binder), on the frame stack just above the caller's, and runs
// it with a nested instruction loop under the same activation: one handler,
// no native jump buffer per call. The nested loop
// keeps what it touched in a native frame of its own, gone at its return,
// so nothing the callee dropped stays within reach of the collector.
//
// Each such frame is preceded by its link to the caller and the caller's
// innermost active handler block. A raise unwinds the nested loops' native
// frames; the handler then goes on with the innermost frame and, when a
// frame has no block for the exception, leaves it for its caller as the
// call would have (the frame's ip is still at its call instruction).
struct frame_link_t {
    kr_code_state_t *caller;
    kr_exc_stack_t *caller_exc_sp;
};
static_assert(sizeof(frame_link_t) % KR_PYSTACK_ALIGN == 0);

inline frame_link_t *link_of(kr_code_state_t *cs) { return reinterpret_cast<frame_link_t *>(cs) - 1; }

// new_frame for the calls and preludes outside the table below: the
// general binding, on a frame linked as new_frame links it.
__attribute__((noinline)) kr_code_state_t *new_frame_general(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw,
                                                             const kr_obj_t *args);

// The bytes (rounded as the frame stack rounds them) of a linked frame for
// each one-byte signature: one without flags, defaults or keyword-only
// parameters, at most 3 positional ones, 16 state slots and one handler
// record. Zero where the parameters would not fit the state slots.
constexpr auto LINKED_SHORT_FRAME_BYTES = [] {
    std::array<uint8_t, 128> t{};
    for (uint32_t sig = 0; sig < 128; ++sig) {
        const size_t n_state = (sig >> 3) + 1, n_pos = sig & 3, n_exc = (sig >> 2) & 1;
        const size_t bytes = sizeof(frame_link_t) + kr_code_state_size(n_state, n_exc);
        t[sig] = n_pos < n_state ? uint8_t((bytes + KR_PYSTACK_ALIGN - 1) & ~(KR_PYSTACK_ALIGN - 1)) : 0;
    }
    return t;
}();
static_assert(sizeof(frame_link_t) + kr_code_state_size(16, 1) <= 0xff);

// The linked frame of [fun], whose signature byte [sig] gives [frame_bytes]
// from the table, bound to exactly its [n_args] positional parameters; its
// code starts at [code]. (new_frame has its own copy, which the compiler
// keeps tighter inline in the instruction loop.)
inline kr_code_state_t *short_frame(kr_obj_fun_bc_t *fun, uint32_t sig, size_t frame_bytes, size_t n_args,
                                    const kr_obj_t *args, const uint8_t *code) {
    uint8_t *const cur = kr_state_ctx.thread.pystack_cur;
    if (frame_bytes > size_t(kr_state_ctx.thread.pystack_end - cur)) [[unlikely]] {
        kr_pystack_alloc(frame_bytes); // raises
    }
    kr_state_ctx.thread.pystack_cur = cur + frame_bytes;
    kr_code_state_t *const cs = reinterpret_cast<kr_code_state_t *>(reinterpret_cast<frame_link_t *>(cur) + 1);
    cs->fun_bc = fun;
    const uint32_t n_state = (sig >> 3) + 1;
    cs->n_state = uint16_t(n_state);
    cs->exc_sp_idx = 0;
    kr_obj_t *slot = cs->state;
    cs->sp = slot - 1;
    for (size_t k = n_state - n_args; k != 0; --k) {
        *slot++ = KR_OBJ_NULL;
        __asm__ volatile(""); // a few words: a loop of stores, not a library call
    }
    // The parameters, from local n_args - 1 (the lowest slot) up to local 0.
    for (const kr_obj_t *a = args + n_args; a != args;) {
        *slot++ = *--a;
        __asm__ volatile("");
    }
    cs->ip = code;
    return cs;
}

// The frame of [fun] bound to the [n_args] positional [args] and [n_kw]
// keyword pairs after them, preceded by its link. Argument errors (and a
// full frame stack, cells beyond the frame) raise before the frame is
// entered, leaving it to the rewind of the frame stack.
inline kr_code_state_t *new_frame(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // The common shape first: a one-byte signature and size, no cells, and
    // exactly the positional parameters passed.
    const uint8_t *const code = fun->bytecode;
    const uint32_t sig = code[0], size = code[1];
    size_t frame_bytes;
    if (((sig & 0x80) | (size & 0x81) | n_kw) != 0 || n_args != (sig & 3) ||
        (frame_bytes = LINKED_SHORT_FRAME_BYTES[sig]) == 0) [[unlikely]] {
        return new_frame_general(fun, n_args, n_kw, args);
    }
    uint8_t *const cur = kr_state_ctx.thread.pystack_cur;
    if (frame_bytes > size_t(kr_state_ctx.thread.pystack_end - cur)) [[unlikely]] {
        kr_pystack_alloc(frame_bytes); // raises
    }
    uint8_t *const end = cur + frame_bytes;
    kr_state_ctx.thread.pystack_cur = end;
    frame_link_t *const link = reinterpret_cast<frame_link_t *>(cur);
    kr_code_state_t *const cs = reinterpret_cast<kr_code_state_t *>(link + 1);
    cs->fun_bc = fun;
    const uint32_t n_state = (sig >> 3) + 1;
    cs->n_state = uint16_t(n_state);
    cs->exc_sp_idx = 0;
    kr_obj_t *slot = cs->state;
    cs->sp = slot - 1;
    for (size_t k = n_state - n_args; k != 0; --k) {
        *slot++ = KR_OBJ_NULL;
        __asm__ volatile(""); // a few words: a loop of stores, not a library call
    }
    // The parameters, from local n_args - 1 (the lowest slot) up to local 0.
    for (const kr_obj_t *a = args + n_args; a != args;) {
        *slot++ = *--a;
        __asm__ volatile("");
    }
    cs->ip = code + 2 + (size >> 1);
    return cs;
}

kr_code_state_t *new_frame_general(kr_obj_fun_bc_t *fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    // A long function (a two-byte size, code info of up to 4095 bytes) of
    // the short signatures, without cells, is still bound by copying.
    const uint8_t *const code = fun->bytecode;
    const uint32_t sig = code[0], size0 = code[1], size1 = code[2];
    size_t frame_bytes;
    if (((sig & 0x80) | n_kw | (size1 & 0x81) | (size0 & 1)) == 0 && (size0 & 0x80) != 0 && n_args == (sig & 3) &&
        (frame_bytes = LINKED_SHORT_FRAME_BYTES[sig]) != 0) {
        const size_t n_info = ((size0 >> 1) & 0x3f) | (size1 >> 1) << 6;
        return short_frame(fun, sig, frame_bytes, n_args, args, code + 3 + n_info);
    }
    return kr_fun_bc_setup_frame_after(sizeof(frame_link_t), fun, n_args, n_kw, args);
}

// Makes [cs] (from new_frame) the innermost frame, in the callee's globals.
inline void enter_frame(vm_regs_t *vm, kr_code_state_t *cs) {
    kr_code_state_t *caller = vm->code_state;
    link_of(cs)->caller = caller;
    link_of(cs)->caller_exc_sp = vm->exc_sp;
    cs->old_globals = kr_globals_get();
    kr_globals_set(kr_obj_to_ptr<kr_obj_dict_t>(cs->fun_bc->context->module.globals));
    vm->code_state = cs;
    vm->exc_stack = kr_code_state_exc_stack(cs);
    vm->exc_sp = vm->exc_stack - 1;
    vm->depth += 1;
}

// Gives the innermost frame (one entered by enter_frame) back; its caller
// becomes the innermost frame again.
inline void leave_frame(vm_regs_t *vm) {
    kr_code_state_t *cs = vm->code_state;
    kr_code_state_t *caller = link_of(cs)->caller;
    kr_exc_stack_t *caller_exc_sp = link_of(cs)->caller_exc_sp;
    kr_globals_set(cs->old_globals);
    kr_pystack_free_frame(link_of(cs));
    vm->code_state = caller;
    vm->exc_stack = kr_code_state_exc_stack(caller);
    vm->exc_sp = caller_exc_sp;
    vm->depth -= 1;
}

[[noreturn]] __attribute__((noinline, cold)) void raise_bad_opcode() {
    kr_raise_obj(kr_obj_new_exception_msg(&kr_type_NotImplementedError, KR_ERROR_TEXT("opcode")));
}

// How the instruction loop ends (besides raising).
enum loop_exit_t {
    LOOP_RETURN = KR_VM_RETURN_NORMAL,
    LOOP_YIELD = KR_VM_RETURN_YIELD,
    LOOP_BAD_OPCODE = 3,
};

// Ends the innermost frame, whose loop stopped with [how]: its result.
inline kr_obj_t finish_frame(vm_regs_t *vm, loop_exit_t how) {
    kr_obj_t result = *vm->code_state->sp;
    leave_frame(vm);
    if (how != LOOP_RETURN) {
        KR_ASSERT(how == LOOP_BAD_OPCODE); // only generator functions yield
        raise_bad_opcode();
    }
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    return result;
}

// ---------------------------------------------------------------------------
// The dispatch table, listed once for the label addresses and once for a
// compile-time check against the opcode numbers.
//   E(name): the opcode KR_BC_<name>        U(): an unassigned byte
//   SI(): LOAD_CONST_SMALL_INT_MULTI        LF(), SF(): LOAD/STORE_FAST_MULTI
//   UO(): UNARY_OP_MULTI                    B(op): BINARY_OP_MULTI of KR_BINARY_OP_<op>
// ---------------------------------------------------------------------------
#define VM_R4(X) X() X() X() X()
#define VM_R16(X) VM_R4(X) VM_R4(X) VM_R4(X) VM_R4(X)
#define VM_DISPATCH_TABLE(E, U, SI, LF, SF, UO, B)                                                           \
    VM_R16(U)                                                                                                \
    E(LOAD_CONST_STRING) E(LOAD_NAME) E(LOAD_GLOBAL) E(LOAD_ATTR) E(LOAD_METHOD) E(LOAD_SUPER_METHOD)        \
    E(STORE_NAME) E(STORE_GLOBAL) E(STORE_ATTR) E(DELETE_NAME) E(DELETE_GLOBAL) E(IMPORT_NAME) E(IMPORT_FROM) \
    U() U() U()                                                                                              \
    E(MAKE_CLOSURE) E(MAKE_CLOSURE_DEFARGS) E(LOAD_CONST_SMALL_INT) E(LOAD_CONST_OBJ) E(LOAD_FAST_N)         \
    E(LOAD_DEREF) E(STORE_FAST_N) E(STORE_DEREF) E(DELETE_FAST) E(DELETE_DEREF) E(BUILD_TUPLE) E(BUILD_LIST) \
    E(BUILD_MAP) E(BUILD_SET) E(BUILD_SLICE) E(STORE_COMP)                                                   \
    E(UNPACK_SEQUENCE) E(UNPACK_EX) E(MAKE_FUNCTION) E(MAKE_FUNCTION_DEFARGS) E(CALL_FUNCTION)               \
    E(CALL_FUNCTION_VAR_KW) E(CALL_METHOD) E(CALL_METHOD_VAR_KW) VM_R4(U) VM_R4(U)                           \
    E(UNWIND_JUMP) U() E(JUMP) E(POP_JUMP_IF_TRUE) E(POP_JUMP_IF_FALSE) E(JUMP_IF_TRUE_OR_POP)               \
    E(JUMP_IF_FALSE_OR_POP) E(SETUP_WITH) E(SETUP_EXCEPT) E(SETUP_FINALLY) E(POP_EXCEPT_JUMP) E(FOR_ITER)    \
    VM_R4(U)                                                                                                 \
    E(LOAD_CONST_FALSE) E(LOAD_CONST_NONE) E(LOAD_CONST_TRUE) E(LOAD_NULL) E(LOAD_BUILD_CLASS)               \
    E(LOAD_SUBSCR) E(STORE_SUBSCR) E(DUP_TOP) E(DUP_TOP_TWO) E(POP_TOP) E(ROT_TWO) E(ROT_THREE)              \
    E(WITH_CLEANUP) E(END_FINALLY) E(GET_ITER) E(GET_ITER_STACK)                                             \
    U() U() E(STORE_MAP) E(RETURN_VALUE) E(RAISE_LAST) E(RAISE_OBJ) E(RAISE_FROM) E(YIELD_VALUE)             \
    E(YIELD_FROM) E(IMPORT_STAR) VM_R4(U) U() U()                                                            \
    VM_R16(SI) VM_R16(SI) VM_R16(SI) VM_R16(SI)                                                              \
    VM_R16(LF) VM_R16(SF)                                                                                    \
    VM_R4(UO) U() U() U()                                                                                    \
    B(LESS) B(MORE) B(EQUAL) B(LESS_EQUAL) B(MORE_EQUAL) B(NOT_EQUAL) B(IN) B(IS) B(EXCEPTION_MATCH)         \
    B(INPLACE_OR) B(INPLACE_XOR) B(INPLACE_AND) B(INPLACE_LSHIFT) B(INPLACE_RSHIFT) B(INPLACE_ADD)           \
    B(INPLACE_SUBTRACT) B(INPLACE_MULTIPLY) B(INPLACE_MAT_MULTIPLY) B(INPLACE_FLOOR_DIVIDE)                  \
    B(INPLACE_TRUE_DIVIDE) B(INPLACE_MODULO) B(INPLACE_POWER) B(OR) B(XOR) B(AND) B(LSHIFT) B(RSHIFT)       \
    B(ADD) B(SUBTRACT) B(MULTIPLY) B(MAT_MULTIPLY) B(FLOOR_DIVIDE) B(TRUE_DIVIDE) B(MODULO) B(POWER)         \
    VM_R4(U) U() U()

// The check: what each table position claims to be.
constexpr uint16_t CHECK_UNASSIGNED = 0x100, CHECK_SMALL_INT = 0x101, CHECK_LOAD_FAST = 0x102,
                   CHECK_STORE_FAST = 0x103, CHECK_UNARY = 0x104, CHECK_BINARY = 0x200;
#define VM_CHECK_E(name) uint16_t(KR_BC_##name),
#define VM_CHECK_U() CHECK_UNASSIGNED,
#define VM_CHECK_SI() CHECK_SMALL_INT,
#define VM_CHECK_LF() CHECK_LOAD_FAST,
#define VM_CHECK_SF() CHECK_STORE_FAST,
#define VM_CHECK_UO() CHECK_UNARY,
#define VM_CHECK_B(op) uint16_t(CHECK_BINARY + KR_BINARY_OP_##op),
constexpr uint16_t dispatch_check[] = {
    VM_DISPATCH_TABLE(VM_CHECK_E, VM_CHECK_U, VM_CHECK_SI, VM_CHECK_LF, VM_CHECK_SF, VM_CHECK_UO, VM_CHECK_B)};

constexpr bool dispatch_table_is_right() {
    if (sizeof(dispatch_check) / sizeof(dispatch_check[0]) != 256) {
        return false;
    }
    constexpr auto info = kr_bc_make_opinfo_table();
    for (int i = 0; i < 256; ++i) {
        const uint16_t c = dispatch_check[i];
        bool ok;
        if (c < 0x100) {
            ok = c == i;
        } else if (c == CHECK_UNASSIGNED) {
            ok = info[i].name == nullptr;
        } else if (c == CHECK_SMALL_INT) {
            ok = i >= KR_BC_LOAD_CONST_SMALL_INT_MULTI &&
                 i < KR_BC_LOAD_CONST_SMALL_INT_MULTI + KR_BC_LOAD_CONST_SMALL_INT_MULTI_NUM;
        } else if (c == CHECK_LOAD_FAST) {
            ok = i >= KR_BC_LOAD_FAST_MULTI && i < KR_BC_LOAD_FAST_MULTI + KR_BC_FAST_MULTI_NUM;
        } else if (c == CHECK_STORE_FAST) {
            ok = i >= KR_BC_STORE_FAST_MULTI && i < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM;
        } else if (c == CHECK_UNARY) {
            ok = i >= KR_BC_UNARY_OP_MULTI && i < KR_BC_UNARY_OP_MULTI + KR_BC_UNARY_OP_MULTI_NUM;
        } else {
            ok = i == KR_BC_BINARY_OP_MULTI + (c - CHECK_BINARY) && c - CHECK_BINARY < KR_BC_BINARY_OP_MULTI_NUM;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}
static_assert(dispatch_table_is_right(), "dispatch table out of step with the opcode list");

loop_exit_t run_loop(vm_regs_t *vm);

// The native stack one instruction loop takes below its activation's frame,
// measured at the first call made from an activation's own loop.
size_t loop_frame_span;
constexpr size_t LOOP_FRAME_SPAN_MAX = 16384;

// Zeroes [n] bytes of the dead native stack just below the caller's frame,
// where the next loop's frame will lie. A loop started again by the
// activation (to go on with a caller after a handled exception) would
// otherwise find in the words it has not written yet what an earlier loop
// of another frame left there, and the collector would take them for live.
__attribute__((noinline)) void clear_dead_stack(size_t n) {
    void *p = __builtin_alloca(n);
    memset(p, 0, n);
    __asm__ volatile("" : : "r"(p) : "memory");
}

// Runs the frame [cs] from new_frame to its return; its result.
__attribute__((noinline)) kr_obj_t run_callee(vm_regs_t *vm, kr_code_state_t *cs) {
    char *const here = static_cast<char *>(__builtin_frame_address(0));
    // The machine-stack check of every call (kr_cstack_check, inline): the
    // frame not entered yet goes with the raise.
    if (size_t(kr_state_ctx.thread.stack_top - here) >= kr_state_ctx.thread.stack_limit) [[unlikely]] {
        kr_raise_recursion_depth();
    }
    if (loop_frame_span == 0 && vm->depth == 0) {
        // Called from a loop the activation itself started.
        const size_t span = size_t(vm->native_top - here);
        if (span <= LOOP_FRAME_SPAN_MAX) {
            loop_frame_span = span;
        }
    }
    enter_frame(vm, cs);
    return finish_frame(vm, run_loop(vm));
}

// The frame of a call of [fun] when it is a bytecode function, or null for
// the general call.
inline kr_code_state_t *call_frame(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (kr_obj_is_obj(fun) && kr_obj_to_ptr<kr_obj_base_t>(fun)->type == &kr_type_fun_bc) {
        return new_frame(kr_obj_to_ptr<kr_obj_fun_bc_t>(fun), n_args, n_kw, args);
    }
    return nullptr;
}

// call_frame of a call with keywords (never the short binding).
__attribute__((noinline)) kr_code_state_t *call_frame_kw(kr_obj_t fun, size_t n_args, size_t n_kw,
                                                         const kr_obj_t *args) {
    if (kr_obj_is_obj(fun) && kr_obj_to_ptr<kr_obj_base_t>(fun)->type == &kr_type_fun_bc) {
        return new_frame_general(kr_obj_to_ptr<kr_obj_fun_bc_t>(fun), n_args, n_kw, args);
    }
    return nullptr;
}

// The instruction loop, from code_state->ip and code_state->sp. Returns at
// a return or a yield (the frame's ip and sp saved) or at an unassigned
// opcode; everything else that ends it is a raise.
__attribute__((noinline)) loop_exit_t run_loop(vm_regs_t *vm) {
#define VM_LABEL_E(name) &&op_##name,
#define VM_LABEL_U() &&op_unassigned,
#define VM_LABEL_SI() &&op_small_int_multi,
#define VM_LABEL_LF() &&op_load_fast_multi,
#define VM_LABEL_SF() &&op_store_fast_multi,
#define VM_LABEL_UO() &&op_unary_op_multi,
#define VM_LABEL_B(op) &&bin_##op,
    static const void *const dispatch_table[256] = {
        VM_DISPATCH_TABLE(VM_LABEL_E, VM_LABEL_U, VM_LABEL_SI, VM_LABEL_LF, VM_LABEL_SF, VM_LABEL_UO, VM_LABEL_B)};

    kr_code_state_t *const code_state = vm->code_state;
    kr_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    const kr_module_context_t *const context = code_state->fun_bc->context;
    const uint16_t *const qstr_table = context->constants.qstr_table;
    const uint8_t *ip = code_state->ip;
    kr_obj_t *sp = code_state->sp;

    if (vm->inject_exc != KR_OBJ_NULL && *ip != KR_BC_YIELD_FROM) {
        kr_obj_t exc = vm->inject_exc;
        vm->inject_exc = KR_OBJ_NULL;
        kr_raise_obj(kr_make_raise_obj(exc));
    }

    // The frame's ip is the running instruction's for whatever reads it (a
    // raise, the unwinding of handler blocks). Instructions that may call
    // or raise store it first, with SAVE_IP() before their operands are
    // decoded; the others (constants, locals, stack shuffles and the inline
    // fast paths) never store it.
    // The opcode byte is not kept across the jump: the few handlers that
    // read it (the opcode ranges, SETUP_FINALLY) take it again from ip[-1]
    // before their operands, so that no register is held for it.
#define DISPATCH()                     \
    do {                               \
        goto *dispatch_table[*ip++];   \
    } while (0)
#define OPCODE() (ip[-1])
#define SAVE_IP() (code_state->ip = ip - 1)

    DISPATCH();

op_LOAD_CONST_FALSE:
    *++sp = kr_const_false;
    DISPATCH();
op_LOAD_CONST_NONE:
    *++sp = kr_const_none;
    DISPATCH();
op_LOAD_CONST_TRUE:
    *++sp = kr_const_true;
    DISPATCH();
op_LOAD_CONST_SMALL_INT: {
    int32_t v = decode_sint(ip);
    *++sp = kr_obj_new_small_int(v);
    DISPATCH();
}
op_small_int_multi:
    *++sp = kr_obj_new_small_int(kr_int_t(OPCODE()) - 0x80);
    DISPATCH();
op_LOAD_CONST_STRING:
    *++sp = kr_obj_new_qstr(qstr_table[decode_uint(ip)]);
    DISPATCH();
op_LOAD_CONST_OBJ:
    *++sp = context->constants.obj_table[decode_uint(ip)];
    DISPATCH();
op_LOAD_NULL:
    *++sp = KR_OBJ_NULL;
    DISPATCH();
op_load_fast_multi: {
    kr_obj_t v = fastn[-int32_t(OPCODE() - KR_BC_LOAD_FAST_MULTI)];
    if (v == KR_OBJ_NULL) [[unlikely]] {
        SAVE_IP();
        raise_unbound_local();
    }
    *++sp = v;
    DISPATCH();
}
op_LOAD_FAST_N: {
    SAVE_IP();
    kr_obj_t v = fastn[-int32_t(decode_uint(ip))];
    if (v == KR_OBJ_NULL) [[unlikely]] {
        raise_unbound_local();
    }
    *++sp = v;
    DISPATCH();
}
op_LOAD_DEREF: {
    SAVE_IP();
    kr_obj_t v = kr_obj_cell_get(fastn[-int32_t(decode_uint(ip))]);
    if (v == KR_OBJ_NULL) [[unlikely]] {
        raise_unbound_local();
    }
    *++sp = v;
    DISPATCH();
}
op_LOAD_NAME:
    SAVE_IP();
    *++sp = kr_load_name_hinted(qstr_table[decode_uint(ip)]);
    DISPATCH();
op_LOAD_GLOBAL:
    SAVE_IP();
    *++sp = kr_load_global_hinted(qstr_table[decode_uint(ip)]);
    DISPATCH();
op_LOAD_ATTR:
    SAVE_IP();
    *sp = kr_load_attr_inline(*sp, qstr_table[decode_uint(ip)]);
    DISPATCH();
op_LOAD_METHOD:
    SAVE_IP();
    kr_load_method(*sp, qstr_table[decode_uint(ip)], sp);
    sp += 1;
    DISPATCH();
op_LOAD_SUPER_METHOD:
    SAVE_IP();
    sp -= 1;
    kr_load_super_method(qstr_table[decode_uint(ip)], sp - 1);
    DISPATCH();
op_LOAD_BUILD_CLASS:
    SAVE_IP();
    *++sp = kr_load_build_class();
    DISPATCH();
op_LOAD_SUBSCR: {
    kr_obj_t index = *sp--;
    kr_obj_t *item = list_or_tuple_item(*sp, index);
    if (item != nullptr) {
        *sp = *item;
        DISPATCH();
    }
    SAVE_IP();
    *sp = load_subscr(*sp, index);
    DISPATCH();
}
op_store_fast_multi: {
    fastn[-int32_t(OPCODE() - KR_BC_STORE_FAST_MULTI)] = *sp;
    // A statement after an assignment often starts by loading a local: it
    // is pushed at once (an unbound one is left to its own instruction).
    const uint8_t next = *ip;
    if (next >= KR_BC_LOAD_FAST_MULTI && next < KR_BC_LOAD_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
        if (kr_obj_t v = fastn[-int32_t(next - KR_BC_LOAD_FAST_MULTI)]; v != KR_OBJ_NULL) {
            *sp = v;
            ip += 1;
            DISPATCH();
        }
    }
    sp -= 1;
    DISPATCH();
}
op_STORE_FAST_N:
    fastn[-int32_t(decode_uint(ip))] = *sp--;
    DISPATCH();
op_STORE_DEREF:
    kr_obj_cell_set(fastn[-int32_t(decode_uint(ip))], *sp--);
    DISPATCH();
op_STORE_NAME:
    SAVE_IP();
    kr_store_name_hinted(qstr_table[decode_uint(ip)], *sp--);
    DISPATCH();
op_STORE_GLOBAL:
    SAVE_IP();
    kr_store_global_hinted(qstr_table[decode_uint(ip)], *sp--);
    DISPATCH();
op_STORE_ATTR:
    SAVE_IP();
    kr_store_attr_inline(sp[0], qstr_table[decode_uint(ip)], sp[-1]);
    sp -= 2;
    DISPATCH();
op_STORE_SUBSCR: {
    kr_obj_t *item = sp[-2] != KR_OBJ_NULL ? list_item(sp[-1], sp[0]) : nullptr;
    if (item != nullptr) {
        *item = sp[-2];
        sp -= 3;
        DISPATCH();
    }
    SAVE_IP();
    store_subscr(sp[-1], sp[0], sp[-2]);
    sp -= 3;
    DISPATCH();
}
op_DELETE_FAST: {
    SAVE_IP();
    kr_obj_t *slot = &fastn[-int32_t(decode_uint(ip))];
    if (*slot == KR_OBJ_NULL) {
        raise_unbound_local();
    }
    *slot = KR_OBJ_NULL;
    DISPATCH();
}
op_DELETE_DEREF: {
    SAVE_IP();
    kr_obj_t cell = fastn[-int32_t(decode_uint(ip))];
    if (kr_obj_cell_get(cell) == KR_OBJ_NULL) {
        raise_unbound_local();
    }
    kr_obj_cell_set(cell, KR_OBJ_NULL);
    DISPATCH();
}
op_DELETE_NAME:
    SAVE_IP();
    kr_delete_name(qstr_table[decode_uint(ip)]);
    DISPATCH();
op_DELETE_GLOBAL:
    SAVE_IP();
    kr_delete_global(qstr_table[decode_uint(ip)]);
    DISPATCH();

op_DUP_TOP:
    sp[1] = sp[0];
    sp += 1;
    DISPATCH();
op_DUP_TOP_TWO:
    if (*ip == KR_BC_ROT_TWO) {
        // The test of a counted loop: the pair is pushed swapped at once.
        sp[1] = sp[0];
        sp[2] = sp[-1];
        sp += 2;
        ip += 1;
        DISPATCH();
    }
    sp[1] = sp[-1];
    sp[2] = sp[0];
    sp += 2;
    DISPATCH();
op_POP_TOP:
    sp -= 1;
    DISPATCH();
op_ROT_TWO: {
    kr_obj_t t = sp[0];
    sp[0] = sp[-1];
    sp[-1] = t;
    DISPATCH();
}
op_ROT_THREE: {
    kr_obj_t t = sp[0];
    sp[0] = sp[-1];
    sp[-1] = sp[-2];
    sp[-2] = t;
    DISPATCH();
}

    // Jumps store ip only on the way to a call: a truth test of another
    // type, background work, a pending exception.
op_JUMP: {
    const uint8_t *here = ip - 1;
    int32_t off = decode_jump_signed(ip);
    ip += off;
    poll_at(code_state, here);
    DISPATCH();
}
op_POP_JUMP_IF_TRUE: {
    const uint8_t *here = ip - 1;
    int32_t off = decode_jump_signed(ip);
    if (is_true_at(*sp--, code_state, here)) {
        ip += off;
    }
    poll_at(code_state, here);
    DISPATCH();
}
op_POP_JUMP_IF_FALSE: {
    const uint8_t *here = ip - 1;
    int32_t off = decode_jump_signed(ip);
    if (!is_true_at(*sp--, code_state, here)) {
        ip += off;
    }
    poll_at(code_state, here);
    DISPATCH();
}
op_JUMP_IF_TRUE_OR_POP: {
    const uint8_t *here = ip - 1;
    uint32_t off = decode_jump_unsigned(ip);
    if (is_true_at(*sp, code_state, here)) {
        ip += off;
    } else {
        sp -= 1;
    }
    poll_at(code_state, here);
    DISPATCH();
}
op_JUMP_IF_FALSE_OR_POP: {
    const uint8_t *here = ip - 1;
    uint32_t off = decode_jump_unsigned(ip);
    if (!is_true_at(*sp, code_state, here)) {
        ip += off;
    } else {
        sp -= 1;
    }
    poll_at(code_state, here);
    DISPATCH();
}

op_SETUP_EXCEPT:
op_SETUP_FINALLY: {
    const bool is_finally = OPCODE() == KR_BC_SETUP_FINALLY;
    uint32_t off = decode_jump_unsigned(ip);
    kr_exc_stack_t *b = vm->exc_sp + 1;
    b->handler = ip + off;
    b->val_sp = tag_val_sp(sp, is_finally);
    b->prev_exc = KR_OBJ_NULL;
    vm->exc_sp = b;
    DISPATCH();
}
op_SETUP_WITH: {
    SAVE_IP();
    uint32_t off = decode_jump_unsigned(ip);
    kr_obj_t mgr = *sp;
    kr_load_method(mgr, KR_QSTR___exit__, sp);
    kr_load_method(mgr, KR_QSTR___enter__, sp + 2);
    kr_obj_t entered = kr_call_method_n_kw(0, 0, sp + 2);
    sp += 1; // the __exit__ self slot
    kr_exc_stack_t *b = vm->exc_sp + 1;
    b->handler = ip + off;
    b->val_sp = tag_val_sp(sp, true);
    b->prev_exc = KR_OBJ_NULL;
    vm->exc_sp = b;
    *++sp = entered;
    DISPATCH();
}
op_WITH_CLEANUP: {
    SAVE_IP();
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
    DISPATCH();
}
op_END_FINALLY: {
    SAVE_IP();
    KR_ASSERT(vm->exc_sp >= vm->exc_stack);
    vm->exc_sp = vm->exc_sp - 1;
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
    DISPATCH();
}
op_POP_EXCEPT_JUMP: {
    const uint8_t *here = ip - 1;
    uint32_t off = decode_jump_unsigned(ip);
    KR_ASSERT(vm->exc_sp >= vm->exc_stack);
    vm->exc_sp = vm->exc_sp - 1;
    ip += off;
    poll_at(code_state, here);
    DISPATCH();
}
op_UNWIND_JUMP: {
    SAVE_IP();
    int32_t off = decode_jump_signed(ip);
    uint8_t depth = *ip++;
    *++sp = kr_obj_from_ptr(ip + off);
    *++sp = kr_obj_new_small_int(depth);
    goto unwind_jump;
}

op_GET_ITER:
    SAVE_IP();
    *sp = kr_getiter(*sp, nullptr);
    DISPATCH();
op_GET_ITER_STACK: {
    SAVE_IP();
    kr_obj_t obj = *sp;
    kr_obj_iter_buf_t *buf = reinterpret_cast<kr_obj_iter_buf_t *>(sp);
    kr_obj_t it = kr_getiter(obj, buf);
    if (it != kr_obj_from_ptr(buf)) {
        sp[0] = KR_OBJ_NULL;
        sp[1] = it;
    }
    sp += 3;
    DISPATCH();
}
op_FOR_ITER: {
    SAVE_IP();
    uint32_t off = decode_jump_unsigned(ip);
    code_state->sp = sp; // a Python __next__ ending the loop by raising needs it
    kr_obj_t it = sp[-3] == KR_OBJ_NULL ? sp[-2] : kr_obj_from_ptr(&sp[-3]);
    const kr_obj_type_t *it_type =
        kr_obj_is_obj(it) && it != KR_OBJ_NULL ? kr_obj_to_ptr<kr_obj_base_t>(it)->type : nullptr;
    kr_obj_t v;
    if (it_type == &kr_type_polymorph_iter) {
        // The iterator of lists, tuples and the like: its next function
        // straight, as the general next-value call would reach it.
        kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
        v = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(it)->next(it);
    } else if (it_type == &kr_type_gen_instance) {
        // A generator's next value without the general next-value call.
        switch (kr_obj_gen_resume(it, kr_const_none, KR_OBJ_NULL, &v)) {
        case KR_VM_RETURN_YIELD:
            break;
        case KR_VM_RETURN_EXCEPTION:
            kr_raise_obj(v);
        default:
            v = kr_make_stop_iteration(v == kr_const_none ? KR_OBJ_NULL : v);
            break;
        }
    } else if (it_type != nullptr && (it_type->flags & KR_TYPE_FLAG_ITER_NEXT) && KR_TYPE_HAS_SLOT(it_type, iter)) {
        // Ranges, dict views and the other native iterators (and streams,
        // whose slot reads lines): the next function in the slot.
        kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
        v = KR_TYPE_GET_SLOT_AS(it_type, iter, iternext)(it);
    } else {
        v = kr_iternext_allow_raise(it);
    }
    if (v == KR_OBJ_STOP_ITERATION) {
        sp -= 4;
        ip += off;
        DISPATCH();
    }
    if (const uint8_t next = *ip; next >= KR_BC_STORE_FAST_MULTI && next < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM) {
        // The loop variable, stored at once (the STORE_FAST that follows).
        fastn[-int32_t(next - KR_BC_STORE_FAST_MULTI)] = v;
        ip += 1;
        DISPATCH();
    }
    *++sp = v;
    DISPATCH();
}

op_BUILD_TUPLE: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    sp -= n;
    sp[1] = kr_obj_new_tuple(n, sp + 1);
    sp += 1;
    DISPATCH();
}
op_BUILD_LIST: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    sp -= n;
    sp[1] = kr_obj_new_list(n, sp + 1);
    sp += 1;
    DISPATCH();
}
op_BUILD_MAP:
    SAVE_IP();
    *++sp = kr_obj_new_dict(decode_uint(ip));
    DISPATCH();
op_STORE_MAP:
    SAVE_IP();
    sp -= 2;
    kr_obj_dict_store(sp[0], sp[2], sp[1]);
    DISPATCH();
op_BUILD_SLICE: {
    SAVE_IP();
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
            DISPATCH();
        }
    }
    *sp = kr_obj_new_slice(start, stop, step);
    DISPATCH();
}
op_BUILD_SET: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    sp -= n;
    sp[1] = kr_obj_new_set(n, sp + 1);
    sp += 1;
    DISPATCH();
}
op_STORE_COMP: {
    SAVE_IP();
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
    DISPATCH();
}
op_UNPACK_SEQUENCE: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    const kr_obj_t seq = *sp;
    if (kr_obj_is_obj(seq) && kr_obj_to_ptr<kr_obj_base_t>(seq)->type == &kr_type_tuple &&
        kr_obj_to_ptr<kr_obj_tuple_t>(seq)->len == n) {
        // A tuple of the right length (pairs of dict items, swaps): its
        // items, last first, over the tuple's slot.
        const kr_obj_t *items = kr_obj_to_ptr<kr_obj_tuple_t>(seq)->items + n;
        for (kr_obj_t *d = sp, *end = sp + n; d != end; ++d) {
            *d = *--items;
        }
    } else {
        kr_unpack_sequence(seq, n, sp);
    }
    sp += int32_t(n) - 1;
    DISPATCH();
}
op_UNPACK_EX: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    kr_unpack_ex(*sp, n, sp);
    sp += (n & 0xff) + (n >> 8);
    DISPATCH();
}

op_MAKE_FUNCTION: {
    SAVE_IP();
    const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
    *++sp = kr_make_function_from_proto_fun(rc, context, nullptr);
    DISPATCH();
}
op_MAKE_FUNCTION_DEFARGS: {
    SAVE_IP();
    const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
    sp -= 1;
    *sp = kr_make_function_from_proto_fun(rc, context, sp);
    DISPATCH();
}
op_MAKE_CLOSURE: {
    SAVE_IP();
    const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
    size_t n = *ip++;
    sp -= n - 1;
    *sp = kr_make_closure_from_proto_fun(rc, context, n, sp);
    DISPATCH();
}
op_MAKE_CLOSURE_DEFARGS: {
    SAVE_IP();
    const kr_raw_code_t *rc = code_state->fun_bc->child_table[decode_uint(ip)];
    size_t n = *ip++;
    sp -= n + 1;
    *sp = kr_make_closure_from_proto_fun(rc, context, 0x100 | n, sp);
    DISPATCH();
}
op_CALL_FUNCTION: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    size_t n_args = n & 0xff, n_kw = (n >> 8) & 0xff;
    sp -= n_args + 2 * n_kw;
    if (n_kw == 0) {
        if (kr_code_state_t *callee = call_frame(*sp, n_args, 0, sp + 1); callee != nullptr) {
            clear_dead_slots(sp + 1, n_args);
            code_state->sp = sp;
            *sp = run_callee(vm, callee);
            DISPATCH();
        }
    } else if (kr_code_state_t *callee = call_frame_kw(*sp, n_args, n_kw, sp + 1); callee != nullptr) {
        clear_dead_slots(sp + 1, n_args + 2 * n_kw);
        code_state->sp = sp;
        *sp = run_callee(vm, callee);
        DISPATCH();
    }
    *sp = call_function(*sp, n_args, n_kw, sp + 1);
    clear_dead_slots(sp + 1, n_args + 2 * n_kw);
    DISPATCH();
}
op_CALL_FUNCTION_VAR_KW: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    sp -= (n & 0xff) + 2 * ((n >> 8) & 0xff) + 1;
    *sp = kr_call_method_n_kw_var(false, n, sp);
    DISPATCH();
}
op_CALL_METHOD: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    size_t n_args = n & 0xff, n_kw = (n >> 8) & 0xff;
    sp -= n_args + 2 * n_kw + 1;
    {
        const bool with_self = sp[1] != KR_OBJ_NULL;
        kr_code_state_t *callee = n_kw == 0 ? call_frame(sp[0], n_args + with_self, 0, sp + 2 - with_self)
                                            : call_frame_kw(sp[0], n_args + with_self, n_kw, sp + 2 - with_self);
        if (callee != nullptr) {
            clear_dead_slots(sp + 1, n_args + 2 * n_kw + 1);
            code_state->sp = sp;
            *sp = run_callee(vm, callee);
            poll();
            DISPATCH();
        }
    }
    *sp = call_method(n_args, n_kw, sp);
    clear_dead_slots(sp + 1, n_args + 2 * n_kw + 1);
    poll();
    DISPATCH();
}
op_CALL_METHOD_VAR_KW: {
    SAVE_IP();
    uint32_t n = decode_uint(ip);
    sp -= (n & 0xff) + 2 * ((n >> 8) & 0xff) + 2;
    *sp = kr_call_method_n_kw_var(true, n, sp);
    DISPATCH();
}

op_RETURN_VALUE:
    SAVE_IP();
    goto unwind_return;
op_RAISE_LAST: {
    SAVE_IP();
    kr_obj_t e = current_handled_exception(vm->exc_sp, vm->exc_stack);
    if (e == KR_OBJ_NULL) {
        kr_raise_RuntimeError(KR_ERROR_TEXT("no active exception to reraise"));
    }
    kr_raise_obj(e);
}
op_RAISE_OBJ: {
    SAVE_IP();
    kr_obj_t e = kr_make_raise_obj(*sp);
    set_context(e, current_handled_exception(vm->exc_sp, vm->exc_stack));
    kr_raise_obj(e);
}
op_RAISE_FROM: {
    SAVE_IP();
    kr_obj_t cause = *sp--;
    kr_obj_t e = kr_make_raise_obj(*sp);
    set_context(e, current_handled_exception(vm->exc_sp, vm->exc_stack));
    kr_obj_exception_t *native = kr_obj_exception_get_native(e);
    if (cause == kr_const_none) {
        native->cause = nullptr;
    } else {
        native->cause = kr_obj_to_ptr<kr_obj_exception_t>(kr_make_raise_obj(cause));
    }
    native->suppress_context = true;
    kr_raise_obj(e);
}
op_YIELD_VALUE:
    code_state->ip = ip;
    code_state->sp = sp;
    return LOOP_YIELD;
op_YIELD_FROM: {
    SAVE_IP();
    kr_obj_t send_value = *sp--;
    code_state->sp = sp;
    kr_obj_t thrown = vm->inject_exc;
    vm->inject_exc = KR_OBJ_NULL;
    kr_obj_t ret = KR_OBJ_NULL;
    kr_vm_return_kind_t k = thrown != KR_OBJ_NULL ? kr_resume(*sp, KR_OBJ_NULL, thrown, &ret)
                                                  : kr_resume(*sp, send_value, KR_OBJ_NULL, &ret);
    if (k == KR_VM_RETURN_YIELD) {
        // Resumption re-enters the delegation at this instruction.
        code_state->ip = ip - 1;
        *++sp = ret;
        code_state->sp = sp;
        return LOOP_YIELD;
    }
    if (k == KR_VM_RETURN_NORMAL) {
        if (thrown != KR_OBJ_NULL && kr_obj_exception_match(thrown, kr_obj_from_ptr(&kr_type_GeneratorExit))) {
            kr_raise_obj(kr_make_raise_obj(thrown));
        }
        *sp = ret;
        DISPATCH();
    }
    kr_raise_obj(ret);
}

op_IMPORT_NAME: {
    SAVE_IP();
    qstr q = qstr_table[decode_uint(ip)];
    kr_obj_t fromlist = *sp--;
    *sp = kr_import_name(q, fromlist, *sp);
    DISPATCH();
}
op_IMPORT_FROM: {
    SAVE_IP();
    qstr q = qstr_table[decode_uint(ip)];
    kr_obj_t v = kr_import_from(*sp, q);
    *++sp = v;
    DISPATCH();
}
op_IMPORT_STAR:
    SAVE_IP();
    kr_import_all(*sp--);
    DISPATCH();

op_unary_op_multi:
    SAVE_IP();
    *sp = kr_unary_op(kr_unary_op_t(OPCODE() - KR_BC_UNARY_OP_MULTI), *sp);
    DISPATCH();

    // Binary operators. Each fast path gives exactly what kr_binary_op gives
    // for those operands; anything else goes to it.
#define BINARY_GENERIC()                                                                  \
    do {                                                                                  \
        SAVE_IP();                                                                        \
        kr_obj_t rhs_ = *sp--;                                                            \
        *sp = kr_binary_op(kr_binary_op_t(OPCODE() - KR_BC_BINARY_OP_MULTI), *sp, rhs_);  \
        DISPATCH();                                                                       \
    } while (0)
    // The same, asking the slot of a left operand of a native type first (an
    // immediate word other than a qstr has none to ask).
#define BINARY_NATIVE()                                                                   \
    do {                                                                                  \
        SAVE_IP();                                                                        \
        kr_obj_t rhs_ = *sp--;                                                            \
        const kr_binary_op_t op_ = kr_binary_op_t(OPCODE() - KR_BC_BINARY_OP_MULTI);     \
        *sp = kr_obj_is_obj(*sp) || kr_obj_is_qstr(*sp) ? binary_op_native_first(op_, *sp, rhs_) \
                                                        : kr_binary_op(op_, *sp, rhs_);   \
        DISPATCH();                                                                       \
    } while (0)
    // The outcome [cond] of an inline comparison. A POP_JUMP_IF_TRUE or
    // POP_JUMP_IF_FALSE right after it is done at once, with its polling
    // point, instead of pushing the bool for it to pop and test.
#define COMPARE_RESULT(cond)                                                              \
    do {                                                                                  \
        const bool c_ = (cond);                                                           \
        const uint8_t next_ = *ip;                                                        \
        if (next_ == KR_BC_POP_JUMP_IF_TRUE || next_ == KR_BC_POP_JUMP_IF_FALSE) {        \
            const uint8_t *here_ = ip++;                                                  \
            int32_t off_ = decode_jump_signed(ip);                                        \
            sp -= 2;                                                                      \
            if (c_ == (next_ == KR_BC_POP_JUMP_IF_TRUE)) {                                \
                ip += off_;                                                               \
            }                                                                             \
            poll_at(code_state, here_);                                                   \
            DISPATCH();                                                                   \
        }                                                                                 \
        *--sp = kr_obj_new_bool(c_);                                                      \
        DISPATCH();                                                                       \
    } while (0)
    // The result [r] of an inline arithmetic operation: a STORE_FAST right
    // after it (x += 1, t = a + b) is done at once.
#define ARITH_RESULT(r)                                                                   \
    do {                                                                                  \
        const kr_obj_t r_ = (r);                                                          \
        const uint8_t next_ = *ip;                                                        \
        if (next_ >= KR_BC_STORE_FAST_MULTI && next_ < KR_BC_STORE_FAST_MULTI + KR_BC_FAST_MULTI_NUM) { \
            fastn[-int32_t(next_ - KR_BC_STORE_FAST_MULTI)] = r_;                         \
            sp -= 2;                                                                      \
            ip += 1;                                                                      \
            DISPATCH();                                                                   \
        }                                                                                 \
        *--sp = r_;                                                                       \
        DISPATCH();                                                                       \
    } while (0)
    // Comparison of small ints (their words order as their values) or floats.
#define BINARY_COMPARE(cmp, FALLBACK)                                                     \
    do {                                                                                  \
        kr_obj_t lhs_ = sp[-1], rhs_ = sp[0];                                             \
        if (both_small(lhs_, rhs_)) {                                                     \
            COMPARE_RESULT(kr_int_t(lhs_) cmp kr_int_t(rhs_));                            \
        }                                                                                 \
        if (both_float(lhs_, rhs_)) {                                                     \
            COMPARE_RESULT(kr_obj_float_get(lhs_) cmp kr_obj_float_get(rhs_));           \
        }                                                                                 \
        FALLBACK();                                                                       \
    } while (0)
    // + - * of floats, or of a float and a small int.
#define BINARY_FLOAT_ARITH(arith)                                                         \
    do {                                                                                  \
        kr_float_t fa_, fb_;                                                              \
        if (float_operands(sp[-1], sp[0], &fa_, &fb_)) {                                  \
            sp -= 1;                                                                      \
            *sp = kr_obj_new_float(fa_ arith fb_);                                        \
            DISPATCH();                                                                   \
        }                                                                                 \
        BINARY_NATIVE();                                                                  \
    } while (0)

bin_LESS:
    BINARY_COMPARE(<, BINARY_NATIVE);
bin_MORE:
    BINARY_COMPARE(>, BINARY_NATIVE);
bin_LESS_EQUAL:
    BINARY_COMPARE(<=, BINARY_NATIVE);
bin_MORE_EQUAL:
    BINARY_COMPARE(>=, BINARY_NATIVE);
bin_EQUAL:
    BINARY_COMPARE(==, BINARY_GENERIC);
bin_NOT_EQUAL:
    BINARY_COMPARE(!=, BINARY_GENERIC);
bin_IS:
    COMPARE_RESULT(sp[-1] == sp[0]);
bin_ADD:
bin_INPLACE_ADD: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    int32_t r;
    // (2a + 1) + 2b = 2(a + b) + 1, overflowing exactly when a + b leaves the small ints.
    if (both_small(lhs, rhs) && !__builtin_add_overflow(int32_t(lhs), int32_t(rhs - 1), &r)) {
        ARITH_RESULT(kr_obj_t(r));
    }
    BINARY_FLOAT_ARITH(+);
}
bin_SUBTRACT:
bin_INPLACE_SUBTRACT: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    int32_t r;
    if (both_small(lhs, rhs) && !__builtin_sub_overflow(int32_t(lhs), int32_t(rhs - 1), &r)) {
        ARITH_RESULT(kr_obj_t(r));
    }
    BINARY_FLOAT_ARITH(-);
}
bin_MULTIPLY:
bin_INPLACE_MULTIPLY: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs)) {
        kr_int_t r;
        if (!__builtin_mul_overflow(kr_obj_small_int_value(lhs), kr_obj_small_int_value(rhs), &r) &&
            kr_small_int_fits(r)) {
            ARITH_RESULT(kr_obj_new_small_int(r));
        }
        // The product of two 31-bit values fits a double word: an int object at once.
        SAVE_IP();
        sp -= 1;
        *sp = kr_obj_new_int_from_ll((long long)kr_obj_small_int_value(lhs) * kr_obj_small_int_value(rhs));
        DISPATCH();
    }
    BINARY_FLOAT_ARITH(*);
}
bin_TRUE_DIVIDE:
bin_INPLACE_TRUE_DIVIDE: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    kr_float_t fa, fb;
    if (both_small(lhs, rhs)) {
        fa = kr_float_t(kr_obj_small_int_value(lhs));
        fb = kr_float_t(kr_obj_small_int_value(rhs));
    } else if (!float_operands(lhs, rhs, &fa, &fb)) {
        BINARY_NATIVE();
    }
    if (fb == 0.0f) {
        BINARY_GENERIC(); // raises
    }
    *--sp = kr_obj_new_float(fa / fb);
    DISPATCH();
}
bin_FLOOR_DIVIDE:
bin_INPLACE_FLOOR_DIVIDE: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs) && rhs != kr_obj_new_small_int(0)) {
        kr_int_t q = floor_div(kr_obj_small_int_value(lhs), kr_obj_small_int_value(rhs));
        if (kr_small_int_fits(q)) {
            ARITH_RESULT(kr_obj_new_small_int(q));
        }
    }
    BINARY_NATIVE();
}
bin_MODULO:
bin_INPLACE_MODULO: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs) && rhs != kr_obj_new_small_int(0)) {
        ARITH_RESULT(kr_obj_new_small_int(floor_mod(kr_obj_small_int_value(lhs), kr_obj_small_int_value(rhs))));
    }
    BINARY_NATIVE();
}
bin_AND:
bin_INPLACE_AND: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs)) {
        ARITH_RESULT(lhs & rhs);
    }
    BINARY_NATIVE();
}
bin_OR:
bin_INPLACE_OR: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs)) {
        ARITH_RESULT(lhs | rhs);
    }
    BINARY_NATIVE();
}
bin_XOR:
bin_INPLACE_XOR: {
    kr_obj_t lhs = sp[-1], rhs = sp[0];
    if (both_small(lhs, rhs)) {
        ARITH_RESULT((lhs ^ rhs) | 1);
    }
    BINARY_NATIVE();
}
bin_IN: {
    // The container's own test, as kr_binary_op asks it first; a bool
    // answer goes on as a comparison's (a conditional jump after it is done
    // at once).
    SAVE_IP();
    kr_obj_t r = contains(sp[-1], sp[0]);
    if (r == kr_const_true || r == kr_const_false) {
        COMPARE_RESULT(r == kr_const_true);
    }
    *--sp = r;
    DISPATCH();
}
bin_EXCEPTION_MATCH:
    BINARY_GENERIC();
bin_INPLACE_LSHIFT:
bin_INPLACE_RSHIFT:
bin_INPLACE_MAT_MULTIPLY:
bin_INPLACE_POWER:
bin_LSHIFT:
bin_RSHIFT:
bin_MAT_MULTIPLY:
bin_POWER:
    BINARY_NATIVE();

op_unassigned:
    // An opcode this system never emits: leave without unwinding.
    return LOOP_BAD_OPCODE;

unwind_jump: {
    // Stack: ..., destination, remaining count (bit 7: also leave a for loop).
    kr_int_t unum = kr_obj_small_int_value(*sp--);
    while ((unum & 0x7f) > 0) {
        unum -= 1;
        KR_ASSERT(vm->exc_sp >= vm->exc_stack);
        kr_exc_stack_t *b = vm->exc_sp;
        if (is_finally_block(b)) {
            if (b->handler > code_state->ip) {
                // Run the finally code; its END_FINALLY comes back here.
                *++sp = kr_obj_new_small_int(unum);
                ip = b->handler;
                DISPATCH();
            }
            // Cancel the running finally: drop its pending value
            // (with the companion of an unwind int) below the destination.
            kr_obj_t dest = sp[0];
            kr_obj_t pending = sp[-1];
            sp -= kr_obj_is_small_int(pending) ? 2 : 1;
            sp[0] = dest;
        }
        vm->exc_sp = b - 1;
    }
    ip = reinterpret_cast<const uint8_t *>(*sp--);
    if (unum & KR_BC_UNWIND_FOR_LOOP) {
        sp -= 4;
    }
    poll();
    DISPATCH();
}

unwind_return: {
    // TOS is the return value.
    while (vm->exc_sp >= vm->exc_stack) {
        kr_exc_stack_t *b = vm->exc_sp;
        if (is_finally_block(b)) {
            if (b->handler > code_state->ip) {
                kr_obj_t *base = untag_val_sp(b->val_sp);
                base[1] = *sp;
                sp = base + 1;
                *++sp = UNWIND_RETURN;
                ip = b->handler;
                DISPATCH();
            }
            kr_obj_t value = sp[0];
            kr_obj_t pending = sp[-1];
            sp -= kr_obj_is_small_int(pending) ? 2 : 1;
            sp[0] = value;
        }
        vm->exc_sp = b - 1;
    }
    code_state->sp = sp;
    return LOOP_RETURN;
}
#undef DISPATCH
#undef SAVE_IP
#undef OPCODE
#undef BINARY_GENERIC
#undef BINARY_NATIVE
#undef BINARY_COMPARE
#undef COMPARE_RESULT
#undef ARITH_RESULT
#undef BINARY_FLOAT_ARITH
}

} // namespace

size_t kr_code_source_line(const kr_obj_fun_bc_t *fun, const uint8_t *ip) {
    kr_bc_layout_t layout;
    kr_bc_decode_layout(fun->bytecode, &layout);
    size_t offset = ip >= layout.bytecode ? size_t(ip - layout.bytecode) : 0;
    return kr_bc_get_source_line(layout.line_info, layout.cell_info, offset);
}

namespace {

// After a nested loop was unwound by a handled exception, the frame it ran
// has ended ([how]); its caller goes on from its call instruction. Kept out
// of the activation's own native frame, which lives on, so that nothing it
// handled stays there.
__attribute__((noinline)) void resume_caller(vm_regs_t *vm, loop_exit_t how) {
    kr_obj_t result = finish_frame(vm, how);
    kr_code_state_t *caller = vm->code_state;
    *caller->sp = result;
    const uint8_t *ip = caller->ip;
    if (*ip == KR_BC_CALL_METHOD) {
        poll();
    }
    ip += 1;
    decode_uint(ip);
    caller->ip = ip;
}

// The exception landed on [landed], raised by the instruction at the
// innermost frame's ip:
// true when a handler block of a frame takes it (that frame is the innermost
// now, at the handler), false when it escapes the activation (it is then in
// the entry frame's state[0]).
// The frame stack's cursor while [cs], a frame entered by enter_frame, is
// the innermost frame: the end of its frame as new_frame took it.
uint8_t *linked_frame_end(kr_code_state_t *cs) {
    kr_bc_layout_t layout;
    kr_bc_decode_layout(cs->fun_bc->bytecode, &layout);
    const size_t bytes = sizeof(frame_link_t) + kr_code_state_size(cs->n_state, layout.prelude.n_exc_stack);
    return reinterpret_cast<uint8_t *>(link_of(cs)) + ((bytes + KR_PYSTACK_ALIGN - 1) & ~(KR_PYSTACK_ALIGN - 1));
}

__attribute__((noinline)) bool handle_exception(vm_regs_t *vm, nlr_buf_t *landed) {
    // The buffer outlives the landing: it keeps no reference to what it carried.
    const kr_obj_t exc = kr_obj_from_ptr(landed->ret_val);
    landed->ret_val = nullptr;
    if (vm->depth > 0) {
        // The landing rewound the frame stack to below the frames the
        // activation's calls entered.
        kr_state_ctx.thread.pystack_cur = linked_frame_end(vm->code_state);
    }
    for (;;) {
        kr_code_state_t *const cs = vm->code_state;
        kr_exc_stack_t *const exc_stack = vm->exc_stack;
        const uint8_t *ip = cs->ip;
        const uint8_t op = *ip;

        if (kr_obj_exception_match(exc, kr_obj_from_ptr(&kr_type_StopIteration))) {
            if (op == KR_BC_FOR_ITER) {
                // A Python __next__ ended the loop.
                const uint8_t *p = ip + 1;
                uint32_t off = decode_jump_unsigned(p);
                cs->ip = p + off;
                cs->sp -= 4;
                return true;
            }
            if (op == KR_BC_YIELD_FROM) {
                *cs->sp = kr_obj_exception_get_value(exc);
                cs->ip = ip + 1;
                return true;
            }
        }

        if (op != KR_BC_END_FINALLY && op != KR_BC_RAISE_LAST) {
            // The line and the function's name from one decoding of its layout.
            const kr_obj_fun_bc_t *fun = cs->fun_bc;
            const uint16_t *qstr_table = fun->context->constants.qstr_table;
            kr_bc_layout_t layout;
            kr_bc_decode_layout(fun->bytecode, &layout);
            const size_t offset = ip >= layout.bytecode ? size_t(ip - layout.bytecode) : 0;
            const uint8_t *name = layout.code_info;
            kr_obj_exception_add_traceback(exc, qstr_table[0],
                                           kr_bc_get_source_line(layout.line_info, layout.cell_info, offset),
                                           qstr_table[kr_decode_uint(&name)]);
        }

        // The exception being handled when this one was raised, including
        // one whose handler is about to be left.
        kr_obj_t handled = current_handled_exception(vm->exc_sp, exc_stack);

        kr_exc_stack_t *b = vm->exc_sp;
        while (b >= exc_stack && b->handler <= ip) {
            --b;
        }
        vm->exc_sp = b;
        set_context(exc, handled, true);
        if (b >= exc_stack) {
            kr_obj_t *sp = untag_val_sp(b->val_sp);
            b->prev_exc = exc;
            *++sp = exc;
            cs->ip = b->handler;
            cs->sp = sp;
            return true;
        }
        if (vm->depth == 0) {
            cs->state[0] = exc;
            return false;
        }
        // Out of a frame a call entered: raised by the caller's call.
        leave_frame(vm);
    }
}

// How a stretch of an activation ends: as its loops end (a loop_exit_t),
// or at a raise.
constexpr int STRETCH_HANDLED = -1; // taken by a handler block: the next stretch goes on
constexpr int STRETCH_ESCAPED = 4;  // not taken: the exception is in the entry frame's state[0]

// One stretch of an activation under one handler: runs loops until the
// entry frame returns, yields or meets an unassigned opcode, or until a
// raise was taken by a handler block or escaped; how it ended. The handler
// is set here, not in the activation's entry:
// registers come back from a landing holding whatever the raising code had
// in them, and only a return restores the caller's; loops started from
// here after a landing would keep such words in their own saved registers.
__attribute__((noinline)) int activation_stretch(vm_regs_t *vm) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        char *const top = static_cast<char *>(__builtin_frame_address(0));
        vm->native_top = top;
        if (vm->depth > 0) {
            // Going on after a handled exception: the frames the raise
            // skipped are cleared too, down to where it was made.
            size_t n = loop_frame_span;
            const size_t raised = size_t(top - nlr_jump_frame);
            if (nlr_jump_frame < top && raised > n && raised <= LOOP_FRAME_SPAN_MAX) {
                n = raised;
            }
            clear_dead_stack(n);
        }
        loop_exit_t h = run_loop(vm);
        while (vm->depth > 0) {
            resume_caller(vm, h);
            clear_dead_stack(loop_frame_span);
            h = run_loop(vm);
        }
        nlr_pop();
        return h;
    }
    return handle_exception(vm, &nlr) ? STRETCH_HANDLED : STRETCH_ESCAPED;
}

} // namespace

kr_vm_return_kind_t kr_execute_bytecode(kr_code_state_t *code_state, kr_obj_t inject_exc) {
    kr_exc_stack_t *const entry_exc_stack = kr_code_state_exc_stack(code_state);
    vm_regs_t vm = {code_state, entry_exc_stack, entry_exc_stack + code_state->exc_sp_idx - 1, inject_exc, 0, nullptr};
    int how;
    while ((how = activation_stretch(&vm)) == STRETCH_HANDLED) {
    }
    if (how == STRETCH_ESCAPED) {
        return KR_VM_RETURN_EXCEPTION;
    }
    if (how == LOOP_YIELD) {
        code_state->exc_sp_idx = uint16_t(vm.exc_sp - vm.exc_stack + 1);
        return KR_VM_RETURN_YIELD;
    }
    if (how == LOOP_BAD_OPCODE) {
        code_state->state[0] = kr_obj_new_exception_msg(&kr_type_NotImplementedError, KR_ERROR_TEXT("opcode"));
        return KR_VM_RETURN_EXCEPTION;
    }
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    return KR_VM_RETURN_NORMAL;
}

kr_obj_t kr_execute_call(kr_code_state_t *code_state) {
    code_state->old_globals = kr_globals_get();
    kr_globals_set(kr_obj_to_ptr<kr_obj_dict_t>(code_state->fun_bc->context->module.globals));
    kr_exc_stack_t *const exc_stack = kr_code_state_exc_stack(code_state);
    vm_regs_t vm = {code_state, exc_stack, exc_stack - 1, KR_OBJ_NULL, 0, nullptr};
    int how;
    while ((how = activation_stretch(&vm)) == STRETCH_HANDLED) {
    }
    kr_obj_t exc;
    if (how == LOOP_RETURN) [[likely]] {
        if (background_callback_run_all != nullptr) {
            background_callback_run_all();
        }
        kr_globals_set(code_state->old_globals);
        const kr_obj_t result = *code_state->sp;
        kr_pystack_free_frame(code_state);
        return result;
    }
    if (how == STRETCH_ESCAPED) {
        exc = code_state->state[0];
    } else {
        KR_ASSERT(how == LOOP_BAD_OPCODE); // only generator functions yield
        exc = kr_obj_new_exception_msg(&kr_type_NotImplementedError, KR_ERROR_TEXT("opcode"));
    }
    kr_globals_set(code_state->old_globals);
    kr_pystack_free_frame(code_state);
    kr_raise_obj(exc);
}
