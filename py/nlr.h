// Non-local return: raising a Python exception jumps straight to the
// innermost active handler, skipping every native frame in between.
//
// Handler pattern:
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... protected code ...
//         nlr_pop();
//     } else {
//         ... nlr.ret_val is the exception; the handler is already unlinked ...
//     }
// Frames that must clean up when a jump passes them register an unwind
// callback node on the machine stack (nlr_push_jump_callback) and pop it on
// their normal path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/state.h"

// One handler, in the stack frame of the function that set it.
struct nlr_buf_t {
    nlr_buf_t *prev;  // the enclosing handler
    void *ret_val;    // what the jump carried (the exception)
    // Machine state of nlr_push: frame pointer, resume address and stack
    // pointer, then (Thumb-1) the high callee-saved registers; see nlr_push.
    void *regs[10];
    void *pystack;    // frame-stack cursor at nlr_push
};
static_assert(sizeof(nlr_buf_t) == 13 * sizeof(void *), "handler layout of the board");
static_assert(offsetof(nlr_buf_t, regs) == 8 && offsetof(nlr_buf_t, pystack) == 48);

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// An unwind callback; [fun] is called with the node itself, which is usually
// embedded at the start of a larger record carrying the callback's data.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev; // the node registered before
    nlr_jump_callback_fun_t fun;
};

struct kr_obj_dict_t;

// Unwind records of the core, each starting with its node.
// Saved namespaces, put back after exec/eval and source execution.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    kr_obj_dict_t *globals;
    kr_obj_dict_t *locals;
};
// A module name (qstr) taken out of sys.modules when its import fails.
struct nlr_jump_callback_node_unregister_module_t {
    nlr_jump_callback_node_t callback;
    size_t name;
};
// A native clean-up and its argument (closing a reader, freeing a lexer).
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};

// Links [nlr] as the innermost handler; the first half of nlr_push.
inline nlr_buf_t *nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = kr_state_ctx.thread.nlr_top;
    nlr->pystack = kr_state_ctx.thread.pystack_cur;
    kr_state_ctx.thread.nlr_top = nlr;
    return nlr;
}

// nlr_push(nlr): 0 when called, 1 when a jump lands on [nlr]. The
// compiler's own setjmp keeps the frame pointer, resume address and stack
// pointer in regs[0..2] and makes the calling function keep every value in
// its frame across the landing, so locals changed inside the protected
// region keep their last values. The registers that function's prologue
// saves come back with its epilogue; on Thumb-1 the compiler does not save
// r8-r11, so they are kept in regs[5..8] and restored by the jump.
#if defined(__thumb__) && !defined(__thumb2__)
#define KR_NLR_THUMB1 1
inline __attribute__((always_inline)) void nlr_save_high_regs(void **regs) {
    __asm__ volatile(
        "mov r1, r8\n"
        "str r1, [%0, #20]\n"
        "mov r1, r9\n"
        "str r1, [%0, #24]\n"
        "mov r1, r10\n"
        "str r1, [%0, #28]\n"
        "mov r1, r11\n"
        "str r1, [%0, #32]\n"
        :
        : "l"(regs)
        : "r1", "memory");
}
#define nlr_push(nlr)                                                                                    \
    (nlr_push_tail(nlr), nlr_save_high_regs((nlr)->regs), static_cast<unsigned int>(__builtin_setjmp((nlr)->regs)))
#else
#define nlr_push(nlr) (nlr_push_tail(nlr), static_cast<unsigned int>(__builtin_setjmp((nlr)->regs)))
#endif

// Unlinks the innermost handler; the normal path of every handler calls it.
inline void nlr_pop(void) { kr_state_ctx.thread.nlr_top = kr_state_ctx.thread.nlr_top->prev; }
// The frame address of the last nlr_jump: how deep the machine stack went
// for the raise it carried (a handler may clear what the skipped frames left).
extern char *nlr_jump_frame;
// Carries [val] to the innermost handler; never returns. Without a handler
// it is nlr_jump_fail.
[[noreturn]] void nlr_jump(void *val);
// An exception with no handler at all: the board restarts into safe mode.
[[noreturn]] void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
// Unlinks the innermost node, calling it first when [run_callback].
void nlr_pop_jump_callback(bool run_callback);
// Runs (innermost first, each unlinked before its call) every node that
// lies deeper on the machine stack than [nlr].
void nlr_call_jump_callbacks(nlr_buf_t *nlr);
