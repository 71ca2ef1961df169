// Non-local return: the handler chain, unwind callbacks and the jump.
#include "py/nlr.h"

#include "py/fatal.h"
#include "py/state.h"

#if KR_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->fun = fun;
    node->prev = kr_state_ctx.thread.nlr_jump_callback_top;
    kr_state_ctx.thread.nlr_jump_callback_top = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = kr_state_ctx.thread.nlr_jump_callback_top;
    kr_state_ctx.thread.nlr_jump_callback_top = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    // The stack grows down: a node below the handler belongs to a frame
    // that the jump is about to discard.
    for (;;) {
        nlr_jump_callback_node_t *node = kr_state_ctx.thread.nlr_jump_callback_top;
        if (node == nullptr || reinterpret_cast<uintptr_t>(node) >= reinterpret_cast<uintptr_t>(nlr)) {
            return;
        }
        kr_state_ctx.thread.nlr_jump_callback_top = node->prev;
        node->fun(node);
    }
}

#if KR_NLR_THUMB1
// Restores r8-r11 from regs[5..8], then does what the compiler's longjmp
// does: frame pointer r7 from regs[0], stack pointer from regs[2], and a
// branch to the resume address in regs[1] ("mov pc" ignores the Thumb bit
// on this core). The buffer lies in the frame being resumed, above the
// restored stack pointer, so nothing below can overwrite it.
__asm__(
    "    .text\n"
    "    .align 1\n"
    "    .global nlr_resume_thumb1\n"
    "    .thumb_func\n"
    "    .type nlr_resume_thumb1, %function\n"
    "nlr_resume_thumb1:\n"
    "    ldr r1, [r0, #20]\n"
    "    mov r8, r1\n"
    "    ldr r1, [r0, #24]\n"
    "    mov r9, r1\n"
    "    ldr r1, [r0, #28]\n"
    "    mov r10, r1\n"
    "    ldr r1, [r0, #32]\n"
    "    mov r11, r1\n"
    "    ldr r1, [r0, #8]\n"
    "    mov sp, r1\n"
    "    ldr r7, [r0, #0]\n"
    "    ldr r1, [r0, #4]\n"
    "    mov pc, r1\n"
    "    .size nlr_resume_thumb1, . - nlr_resume_thumb1\n");
// Lands on the handler whose regs are [regs].
extern "C" [[noreturn]] void nlr_resume_thumb1(void **regs);
#endif

char *nlr_jump_frame;

void nlr_jump(void *val) {
    nlr_jump_frame = static_cast<char *>(__builtin_frame_address(0));
    nlr_buf_t *top = kr_state_ctx.thread.nlr_top;
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    kr_state_ctx.thread.pystack_cur = static_cast<uint8_t *>(top->pystack);
    kr_state_ctx.thread.nlr_top = top->prev;
#if KR_NLR_THUMB1
    nlr_resume_thumb1(top->regs);
#else
#if KR_SANITIZE
    // The frames being skipped leave their redzones behind.
    __asan_handle_no_return();
#endif
    __builtin_longjmp(top->regs, 1);
#endif
}
