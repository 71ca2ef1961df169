// The machine-stack limit.
#include "py/stackctrl.h"

#include <cstdint>

#include "py/runtime.h"
#include "py/state.h"

// Where the stack stands is read as this function's frame address (a
// local's address could lie in a sanitizer's heap-side fake frame).
#define KR_STACK_HERE() static_cast<char *>(__builtin_frame_address(0))

void kr_stack_ctrl_init(void) { kr_state_ctx.thread.stack_top = KR_STACK_HERE(); }

void kr_stack_set_top(void *top) { kr_state_ctx.thread.stack_top = static_cast<char *>(top); }

void kr_stack_set_limit(size_t limit) { kr_state_ctx.thread.stack_limit = limit; }

size_t kr_stack_usage(void) { return size_t(kr_state_ctx.thread.stack_top - KR_STACK_HERE()); }

void kr_cstack_check(void) {
    if (size_t(kr_state_ctx.thread.stack_top - KR_STACK_HERE()) >= kr_state_ctx.thread.stack_limit) {
        kr_raise_recursion_depth();
    }
}

void kr_raise_recursion_depth(void) {
    kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("maximum recursion depth exceeded"));
}
