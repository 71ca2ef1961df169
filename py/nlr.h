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

// One handler, in the stack frame of the function that set it.
struct nlr_buf_t {
    nlr_buf_t *prev;  // the enclosing handler
    void *ret_val;    // what the jump carried (the exception)
    // Machine state of nlr_push: return address, the eight callee-saved
    // registers, stack pointer (the sim build keeps its own form here).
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

// Links [nlr] as the innermost handler and returns it; the second half of
// nlr_push, shared by both machine-state savers.
extern "C" nlr_buf_t *nlr_push_tail(nlr_buf_t *nlr);

#if defined(__thumb__) && !defined(__thumb2__)
#define KR_NLR_THUMB1 1
// Returns 0 when called, and 1 when a jump lands on [nlr].
extern "C" unsigned int nlr_push(nlr_buf_t *nlr) __attribute__((returns_twice));
#else
// The compiler's own setjmp saves the frame, stack pointer and resume
// address in regs[0..4]; the function that calls it keeps every
// callee-saved register in its frame, so they come back with it.
#define nlr_push(nlr) (nlr_push_tail(nlr), static_cast<unsigned int>(__builtin_setjmp((nlr)->regs)))
#endif

// Unlinks the innermost handler; the normal path of every handler calls it.
void nlr_pop(void);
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
