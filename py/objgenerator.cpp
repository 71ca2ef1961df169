// Generators and coroutines. Calling a generator function makes one heap
// object holding the suspended frame; each resumption runs the interpreter
// on that frame to the next yield, return or escaping exception.
#include "py/objgenerator.h"

#include "py/bc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// Binds the arguments into a frame inside the new heap object and runs none of the body. A wrong
// argument list therefore raises here, at the call, and not at the first resumption.
kr_obj_t gen_wrap_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_obj_fun_bc_t *fun = kr_obj_to_ptr<kr_obj_fun_bc_t>(self_in);
    kr_bc_layout_t layout;
    kr_bc_decode_layout(fun->bytecode, &layout);
    const kr_bc_prelude_t &p = layout.prelude;
    // This size covers the kr_code_state_t record itself and the state words and handler records
    // behind it.
    size_t frame = kr_code_state_checked_size(p);
    const kr_obj_type_t *type =
        fun->base.type == &kr_type_gen_wrap ? &kr_type_gen_instance : &kr_type_coro_instance;
    // The instance struct already contains one kr_code_state_t, so its size is taken off before
    // the frame is added. If the frame took 100 bytes, 40 of them the record, the object would
    // need its own header plus 100, not 140.
    kr_obj_gen_instance_t *g = static_cast<kr_obj_gen_instance_t *>(
        kr_obj_malloc_helper(sizeof(kr_obj_gen_instance_t) - sizeof(kr_code_state_t) + frame, type));
    g->pend_exc = kr_const_none;
    // The setup call below is not handed the function, so the frame must carry it first. Later
    // resumptions find the module globals through this pointer, and printing finds the name.
    g->code_state.fun_bc = fun;
    g->code_state.n_state = uint16_t(p.n_state);
    kr_setup_code_state_from_layout(&g->code_state, &layout, n_args, n_kw, args);
    return kr_obj_from_ptr(g);
}

} // namespace

// Both wrapper types use the kr_obj_fun_bc_t record and one call slot. gen_wrap_call tells them
// apart by the type pointer alone, and a type other than kr_type_gen_wrap gets a coroutine
// instance.
constinit const kr_obj_type_t kr_type_gen_wrap = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_generator, KR_TYPE_SLOTS(gen_wrap_call, kr_obj_fun_bc_attr)};
constinit const kr_obj_type_t kr_type_coro_wrap = {
    {&kr_type_type}, KR_TYPE_FLAG_BINDS_INSTANCE, KR_QSTR_coroutine, KR_TYPE_SLOTS(gen_wrap_call, kr_obj_fun_bc_attr)};

// The generator's state is read from three places: a null ip means finished, a null pend_exc means
// running, and sp just below state[0] means not started. Misuse is raised directly, before
// anything in the generator has changed, so it stays resumable. Exceptions escaping from the body
// are returned as a kind with the object in *ret_val.
kr_vm_return_kind_t kr_obj_gen_resume(kr_obj_t gen, kr_obj_t send_value, kr_obj_t throw_value, kr_obj_t *ret_val) {
    // Each resumption nests a run of the interpreter on the machine stack:
    // the check of kr_cstack_check, made here without the call.
    if (size_t(kr_state_ctx.thread.stack_top - static_cast<char *>(__builtin_frame_address(0))) >=
        kr_state_ctx.thread.stack_limit) {
        kr_raise_recursion_depth();
    }
    kr_obj_gen_instance_t *g = kr_obj_to_ptr<kr_obj_gen_instance_t>(gen);
    kr_code_state_t *cs = &g->code_state;
    // Read once: the store of the sent value below may not be assumed to
    // leave them alone.
    const kr_obj_t pend = g->pend_exc;
    kr_obj_t *const sp = cs->sp;
    // A finished generator runs nothing and reports a plain return of None. This is why close()
    // may be called again without error.
    if (cs->ip == nullptr) {
        *ret_val = kr_const_none;
        return KR_VM_RETURN_NORMAL;
    }
    // Reached when the body, directly or through a call, resumes its own generator. Running on
    // would have two interpreter runs share one frame.
    if (pend == KR_OBJ_NULL) {
        kr_raise_ValueError(KR_ERROR_TEXT("generator already executing"));
    }
    // The value stack is empty, so no yield is waiting for a value, and a store through sp would
    // land before state[0]. Once started, sp points at the slot of the suspended yield, and what
    // is stored there becomes that expression's result.
    if (sp == cs->state - 1) { // not started yet
        if (send_value != kr_const_none && send_value != KR_OBJ_NULL) {
            kr_raise_TypeError(KR_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *sp = send_value != KR_OBJ_NULL ? send_value : kr_const_none;
    }
    // An exception left by pend_throw takes precedence over throw_value. It was copied into pend
    // above because the next store overwrites the slot, which also means it is delivered once.
    const kr_obj_t inject = pend != kr_const_none ? pend : throw_value;

    // Marks the generator as running. This must come after the checks above: a raise past this
    // point would leave the null behind, and each later resumption would be refused.
    g->pend_exc = KR_OBJ_NULL;
    kr_obj_dict_t *const caller_globals = kr_globals_get();
    cs->old_globals = caller_globals;
    // The body must look up names in the module that defined it, which need not be the module of
    // the caller.
    kr_globals_set(kr_obj_to_ptr<kr_obj_dict_t>(cs->fun_bc->context->module.globals));
    // An escaping exception comes back as a return kind instead of unwinding through here, so the
    // lines below get to restore the caller's globals and clear the running mark.
    kr_vm_return_kind_t kind = kr_execute_bytecode(cs, inject);
    kr_globals_set(caller_globals);
    g->pend_exc = kr_const_none;

    switch (kind) {
    // The yielded value is moved out and None left in its slot, so the suspended frame does not
    // keep the value alive.
    case KR_VM_RETURN_YIELD:
        *ret_val = *cs->sp;
        *cs->sp = kr_const_none;
        break;
    case KR_VM_RETURN_NORMAL:
        cs->ip = nullptr;
        *ret_val = *cs->sp;
        break;
    case KR_VM_RETURN_EXCEPTION:
        // The interpreter leaves an escaping exception in state[0], not at sp. A StopIteration
        // from the body is replaced, since the caller would otherwise take it for the generator's
        // normal end.
        cs->ip = nullptr;
        *ret_val = cs->state[0];
        if (kr_obj_exception_match(*ret_val, kr_obj_from_ptr(&kr_type_StopIteration))) {
            *ret_val = kr_obj_new_exception_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("generator raised StopIteration"));
        }
        break;
    }
    return kind;
}

namespace {

// Resume and report: a yield gives the value; an exception is raised again;
// a return raises StopIteration (send, throw) or ends iteration (next).
kr_obj_t resume_and_report(kr_obj_t gen, kr_obj_t send_value, kr_obj_t throw_value, bool for_next) {
    kr_obj_t ret;
    switch (kr_obj_gen_resume(gen, send_value, throw_value, &ret)) {
    case KR_VM_RETURN_YIELD:
        return ret;
    case KR_VM_RETURN_EXCEPTION:
        kr_raise_obj(ret);
    case KR_VM_RETURN_NORMAL:
    default:
        break;
    }
    // A null value makes a StopIteration without an argument, so a body that returns None looks
    // the same as one that runs off its end.
    kr_obj_t value = ret == kr_const_none ? KR_OBJ_NULL : ret;
    if (for_next) {
        return kr_make_stop_iteration(value);
    }
    kr_raise_StopIteration(value);
}

// Sending None is accepted both by a fresh generator and by a suspended one, so next needs no case
// of its own.
kr_obj_t gen_instance_iternext(kr_obj_t self_in) { return resume_and_report(self_in, kr_const_none, KR_OBJ_NULL, true); }

// If the body answers by returning 7, the caller gets a StopIteration carrying 7 and no return
// value.
kr_obj_t gen_instance_send(kr_obj_t self_in, kr_obj_t value) {
    return resume_and_report(self_in, value, KR_OBJ_NULL, false);
}
KR_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

kr_obj_t gen_instance_throw(size_t n_args, const kr_obj_t *args) {
    // args[0] is the generator. With throw(ValueError, e) the instance e is raised; with throw(e)
    // or throw(ValueError, None) it is args[1]. A fourth argument is accepted and ignored.
    kr_obj_t exc = n_args >= 3 && args[2] != kr_const_none ? args[2] : args[1];
    return resume_and_report(args[0], kr_const_none, exc, false);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

// Raises GeneratorExit at the suspended yield and judges the outcome: a further yield is an error,
// GeneratorExit coming back out counts as success, and other exceptions go on to the caller.
kr_obj_t gen_instance_close(kr_obj_t self_in) {
    kr_obj_exception_t *exit = kr_obj_to_ptr<kr_obj_exception_t>(kr_obj_new_exception(&kr_type_GeneratorExit));
    kr_obj_t ret;
    switch (kr_obj_gen_resume(self_in, kr_const_none, kr_obj_from_ptr(exit), &ret)) {
    case KR_VM_RETURN_YIELD:
        kr_raise_RuntimeError(KR_ERROR_TEXT("generator ignored GeneratorExit"));
    case KR_VM_RETURN_EXCEPTION:
        if (kr_obj_exception_match(ret, kr_obj_from_ptr(&kr_type_GeneratorExit))) {
            return kr_const_none;
        }
        kr_raise_obj(ret);
    // The body caught the exception and returned, or had already finished. Its return value is
    // dropped.
    default:
        return kr_const_none;
    }
}
KR_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

// Swaps the pending exception and returns the old one, or None if there was none. Nothing is
// raised in the body until the next resumption, and passing None before then cancels the
// exception. A running generator is refused because the slot's null is its running mark.
kr_obj_t gen_instance_pend_throw(kr_obj_t self_in, kr_obj_t exc) {
    kr_obj_gen_instance_t *g = kr_obj_to_ptr<kr_obj_gen_instance_t>(self_in);
    if (g->pend_exc == KR_OBJ_NULL) {
        kr_raise_ValueError(KR_ERROR_TEXT("generator already executing"));
    }
    kr_obj_t prev = g->pend_exc;
    g->pend_exc = exc;
    return prev;
}
KR_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

// The coroutine is its own iterator, since its type has the same iternext slot as generators.
kr_obj_t coro_await(kr_obj_t self_in) { return self_in; }
KR_DEFINE_CONST_FUN_OBJ_1(coro_await_obj, coro_await);

void gen_instance_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_obj_gen_instance_t *g = kr_obj_to_ptr<kr_obj_gen_instance_t>(o);
    kr_printf(print, "<generator object '%q' at %p>", kr_obj_fun_get_name(kr_obj_from_ptr(g->code_state.fun_bc)), g);
}

void coro_instance_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_obj_gen_instance_t *g = kr_obj_to_ptr<kr_obj_gen_instance_t>(o);
    kr_printf(print, "<coroutine object '%q' at %p>", kr_obj_fun_get_name(kr_obj_from_ptr(g->code_state.fun_bc)), g);
}

constinit const kr_rom_map_elem_t gen_instance_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_close), KR_ROM_PTR(&gen_instance_close_obj)},
    {KR_ROM_QSTR(KR_QSTR_send), KR_ROM_PTR(&gen_instance_send_obj)},
    {KR_ROM_QSTR(KR_QSTR_throw), KR_ROM_PTR(&gen_instance_throw_obj)},
    {KR_ROM_QSTR(KR_QSTR_pend_throw), KR_ROM_PTR(&gen_instance_pend_throw_obj)},
};
constinit const kr_obj_dict_t gen_instance_locals = KR_CONST_DICT(gen_instance_locals_table);

// Repeats the generator's methods and adds __await__, so a method added to one table must be added
// to the other if both kinds are to have it.
constinit const kr_rom_map_elem_t coro_instance_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_close), KR_ROM_PTR(&gen_instance_close_obj)},
    {KR_ROM_QSTR(KR_QSTR_send), KR_ROM_PTR(&gen_instance_send_obj)},
    {KR_ROM_QSTR(KR_QSTR_throw), KR_ROM_PTR(&gen_instance_throw_obj)},
    {KR_ROM_QSTR(KR_QSTR_pend_throw), KR_ROM_PTR(&gen_instance_pend_throw_obj)},
    {KR_ROM_QSTR(KR_QSTR___await__), KR_ROM_PTR(&coro_await_obj)},
};
constinit const kr_obj_dict_t coro_instance_locals = KR_CONST_DICT(coro_instance_locals_table);

} // namespace

constinit const kr_obj_type_t kr_type_gen_instance = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_generator,
    KR_TYPE_SLOTS(gen_instance_print, gen_instance_iternext, &gen_instance_locals)};
constinit const kr_obj_type_t kr_type_coro_instance = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_coroutine,
    KR_TYPE_SLOTS(coro_instance_print, gen_instance_iternext, &coro_instance_locals)};
