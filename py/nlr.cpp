// Non-local return: the handler chain, unwind callbacks and the jump.
#include "py/nlr.h"

#include "py/fatal.h"
#include "py/state.h"

#if KR_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

extern "C" nlr_buf_t *nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = kr_state_ctx.thread.nlr_top;
    nlr->pystack = kr_state_ctx.thread.pystack_cur;
    kr_state_ctx.thread.nlr_top = nlr;
    return nlr;
}

void nlr_pop(void) {
    kr_state_ctx.thread.nlr_top = kr_state_ctx.thread.nlr_top->prev;
}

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
// regs[0] return address, regs[1..8] r4-r11, regs[9] sp (offsets 8 .. 44).
__asm__(
    "    .text\n"
    "    .align 1\n"
    "    .global nlr_push\n"
    "    .thumb_func\n"
    "    .type nlr_push, %function\n"
    "nlr_push:\n"
    "    mov r1, lr\n"
    "    str r1, [r0, #8]\n"
    "    str r4, [r0, #12]\n"
    "    str r5, [r0, #16]\n"
    "    str r6, [r0, #20]\n"
    "    str r7, [r0, #24]\n"
    "    mov r1, r8\n"
    "    str r1, [r0, #28]\n"
    "    mov r1, r9\n"
    "    str r1, [r0, #32]\n"
    "    mov r1, r10\n"
    "    str r1, [r0, #36]\n"
    "    mov r1, r11\n"
    "    str r1, [r0, #40]\n"
    "    mov r1, sp\n"
    "    str r1, [r0, #44]\n"
    "    bl nlr_push_tail\n"
    "    ldr r1, [r0, #8]\n"
    "    movs r0, #0\n"
    "    bx r1\n"
    "    .size nlr_push, . - nlr_push\n"
    "\n"
    "    .align 1\n"
    "    .global nlr_restore_thumb1\n"
    "    .thumb_func\n"
    "    .type nlr_restore_thumb1, %function\n"
    "nlr_restore_thumb1:\n"
    "    ldr r1, [r0, #28]\n"
    "    mov r8, r1\n"
    "    ldr r1, [r0, #32]\n"
    "    mov r9, r1\n"
    "    ldr r1, [r0, #36]\n"
    "    mov r10, r1\n"
    "    ldr r1, [r0, #40]\n"
    "    mov r11, r1\n"
    "    ldr r1, [r0, #44]\n"
    "    mov sp, r1\n"
    "    ldr r4, [r0, #12]\n"
    "    ldr r5, [r0, #16]\n"
    "    ldr r6, [r0, #20]\n"
    "    ldr r7, [r0, #24]\n"
    "    ldr r1, [r0, #8]\n"
    "    movs r0, #1\n"
    "    bx r1\n"
    "    .size nlr_restore_thumb1, . - nlr_restore_thumb1\n");
// Restores the machine state of [nlr] so that its nlr_push returns 1.
extern "C" [[noreturn]] void nlr_restore_thumb1(nlr_buf_t *nlr);
#endif

void nlr_jump(void *val) {
    nlr_buf_t *top = kr_state_ctx.thread.nlr_top;
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    kr_state_ctx.thread.pystack_cur = static_cast<uint8_t *>(top->pystack);
    kr_state_ctx.thread.nlr_top = top->prev;
#if KR_NLR_THUMB1
    nlr_restore_thumb1(top);
#else
#if KR_SANITIZE
    // The frames being skipped leave their redzones behind.
    __asan_handle_no_return();
#endif
    __builtin_longjmp(top->regs, 1);
#endif
}
