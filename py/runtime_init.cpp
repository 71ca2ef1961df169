// Interpreter start-up, pending exceptions (ctrl-C, reload) and the object
// a `raise` statement throws.
#include <zephyr/irq.h>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

// Builds the interpreter's state record and carries exceptions from where they are scheduled to
// where they can be raised. kr_init comes first, since scheduling reuses an exception object that
// it prepares. The two sides meet in the thread's kr_pending_exception: one stores an object
// there, and a later kr_handle_pending empties the slot and raises it. The slot holds a single
// object, so a second one scheduled before that replaces the first.
void background_callback_run_all() __attribute__((weak));

void kr_init() {
    qstr_init();
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
    kr_state_ctx.thread.stop_iteration_arg = KR_OBJ_NULL;
    kr_state_vm_t &vm = kr_state_ctx.vm;
    kr_obj_exception_initialize0(&vm.kr_kbd_exception, &kr_type_KeyboardInterrupt);
    kr_obj_exception_initialize0(&vm.kr_reload_exception, &kr_type_ReloadException);
    vm.kr_optimise_value = 0;
    kr_obj_dict_init(&vm.kr_loaded_modules_dict, 3);
    kr_obj_dict_init(&vm.dict_main, 1);
    kr_obj_dict_store(kr_obj_from_ptr(&vm.dict_main), kr_obj_new_qstr(KR_QSTR___name__),
                      kr_obj_new_qstr(KR_QSTR___main__));
    // Both namespaces are the same dict at module level, which lets kr_load_name skip its separate
    // locals search.
    kr_locals_set(&vm.dict_main);
    kr_globals_set(&vm.dict_main);
    vm.kr_module_builtins_override_dict = nullptr;
    kr_obj_t empty = kr_obj_new_qstr(KR_QSTR_);
    vm.sys_mutable[KR_SYS_MUTABLE_PATH] = kr_obj_new_list(1, &empty);
    // sys.argv lives in the state record itself.
    kr_obj_t argv = kr_obj_new_list(0, nullptr);
    vm.kr_sys_argv_obj = *kr_obj_to_ptr<kr_obj_list_t>(argv);
}

void kr_deinit() {}

void kr_handle_pending_internal(kr_handle_pending_behaviour_t behaviour) {
    if (behaviour == KR_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    // A cheap test without the lock for the usual case; the value is read again under the lock
    // below.
    if (kr_state_ctx.thread.kr_pending_exception == KR_OBJ_NULL) {
        return;
    }
    // Reading and clearing must be one step, or an exception scheduled between them would be lost.
    // The lock is released before the raise, which doesn't return here.
    unsigned int key = irq_lock();
    kr_obj_t exc = kr_state_ctx.thread.kr_pending_exception;
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
    irq_unlock(key);
    // With other behaviours the exception has been taken out of the slot and is dropped.
    if (behaviour == KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && exc != KR_OBJ_NULL) {
        kr_raise_obj(exc);
    }
}

void kr_handle_pending() {
    // The symbol is weak, so its address is null when nothing defines it.
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
    kr_handle_pending_internal(KR_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void kr_sched_keyboard_interrupt() {
    // The preallocated object is reused: it must not carry the traceback
    // (which lives on the heap) or the chain of its previous raise.
    kr_obj_exception_t *kbd = &kr_state_ctx.vm.kr_kbd_exception;
    kbd->traceback = const_cast<kr_obj_traceback_t *>(&kr_const_empty_traceback_obj);
    kbd->context = nullptr;
    kbd->cause = nullptr;
    // Stored last, once the object has been reset.
    kr_state_ctx.thread.kr_pending_exception = kr_obj_from_ptr(kbd);
}

// Returns the object to throw and leaves the throwing to the caller; even the TypeError for an
// unsuitable value is returned.
kr_obj_t kr_make_raise_obj(kr_obj_t o) {
    if (kr_obj_is_exception_type(o)) {
        return kr_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (kr_obj_is_exception_instance(o)) {
        return o;
    }
    return kr_obj_new_exception_msg(&kr_type_TypeError, KR_ERROR_TEXT("exceptions must derive from BaseException"));
}
