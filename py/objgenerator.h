// Generator and coroutine instances: one heap object holding the suspended
// frame of a generator function's call.
#pragma once
#include "py/obj.h"
#include "py/vm.h"

struct kr_obj_gen_instance_t {
    kr_obj_base_t base;
    // None: not running; null: running; anything else: not running, with
    // this exception to be thrown in at the next resumption.
    kr_obj_t pend_exc;
    kr_code_state_t code_state; // its state words and handler records follow
};

extern const kr_obj_type_t kr_type_gen_instance;
extern const kr_obj_type_t kr_type_coro_instance;

// Runs [gen] to its next yield, return or escaping exception; the value goes
// to *ret_val. [throw_value] (or null) is raised at the suspended yield.
kr_vm_return_kind_t kr_obj_gen_resume(kr_obj_t gen, kr_obj_t send_value, kr_obj_t throw_value, kr_obj_t *ret_val);
