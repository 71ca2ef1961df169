// The system's collection: every root of a running interpreter, including
// the machine stack of the Python thread and the processor's registers.
#include <cstdint>
#include <cstring>

#include "py/gc.h"
#include "py/state.h"

// Roots owned by subsystems that a build may leave out; a subsystem that is
// not linked has nothing to mark.
extern void port_gc_collect(void) __attribute__((weak));
extern void background_callback_gc_collect(void) __attribute__((weak));
extern void displayio_gc_collect(void) __attribute__((weak));

namespace {

constexpr size_t SPILL_WORDS = 10;

// Stores the callee-saved registers, the intra-procedure scratch register
// and the stack pointer into [regs], so that a pointer held only in a
// register is seen by the stack scan.
__attribute__((noinline)) void spill_registers(uintptr_t *regs) {
#if defined(__thumb__) && !defined(__thumb2__)
    __asm__ volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "mov r1, r8\n"
        "str r1, [%0, #16]\n"
        "mov r1, r9\n"
        "str r1, [%0, #20]\n"
        "mov r1, r10\n"
        "str r1, [%0, #24]\n"
        "mov r1, r11\n"
        "str r1, [%0, #28]\n"
        "mov r1, r12\n"
        "str r1, [%0, #32]\n"
        "mov r1, sp\n"
        "str r1, [%0, #36]\n"
        :
        : "l"(regs)
        : "r1", "memory");
#elif defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n"
        "movl %%esi, 4(%0)\n"
        "movl %%edi, 8(%0)\n"
        "movl %%ebp, 12(%0)\n"
        "movl %%esp, 16(%0)\n"
        :
        : "r"(regs)
        : "memory");
    for (size_t i = 5; i < SPILL_WORDS; i++) {
        regs[i] = 0;
    }
#else
    // Any other processor: the compiler saves every callee-saved register
    // in this frame, which lies inside the scanned range.
    __builtin_unwind_init();
    for (size_t i = 0; i < SPILL_WORDS; i++) {
        regs[i] = 0;
    }
#endif
}

// Zeroes the machine stack below the caller, down to the lowest point the
// stack check allows (at most CLEAR_MAX bytes: the board's whole stack). The
// scan keeps whatever a stale word in a live frame points at; such words are
// left in dead frames (a spilled pointer to a buffer that has grown since,
// to a list long dropped) and survive when a later frame overlays them
// without writing every slot. Cleared while nothing lives there, they cannot
// keep the garbage of the next collections alive.
constexpr size_t CLEAR_MAX = 32 * 1024;
constexpr size_t CLEAR_MARGIN = 256; // this frame and the memset below it

__attribute__((noinline)) void clear_dead_stack() {
    char *top = kr_state_ctx.thread.stack_top;
    size_t limit = kr_state_ctx.thread.stack_limit;
    char *here = static_cast<char *>(__builtin_frame_address(0));
    if (top == nullptr || here >= top || size_t(top - here) + CLEAR_MARGIN >= limit) {
        return;
    }
    size_t n = limit - size_t(top - here) - CLEAR_MARGIN;
    if (n > CLEAR_MAX) {
        n = CLEAR_MAX;
    }
    char *p = static_cast<char *>(__builtin_alloca(n));
    memset(p, 0, n);
    __asm__ volatile("" : : "r"(p) : "memory");
}

// The same for the frame stack: the part above the cursor holds what
// returned frames left (their locals and value stacks); a new frame there
// does not write every word before the next collection scans it.
void clear_dead_pystack() {
    uint8_t *cur = kr_state_ctx.thread.pystack_cur;
    uint8_t *end = kr_state_ctx.thread.pystack_end;
    if (cur != nullptr && end > cur) {
        memset(cur, 0, size_t(end - cur));
    }
}

} // namespace

// The sanitizer must not move the spill buffer to a heap-side fake frame:
// the scan starts at its address.
__attribute__((no_sanitize("address"), noinline))
void gc_collect(void) {
    if (kr_state_ctx.thread.gc_lock_depth & 1) {
        // Asked from a finaliser (a __del__ calling gc.collect() or
        // importing): the running collection already does the work.
        return;
    }
    gc_collect_start();
    volatile uintptr_t regs[SPILL_WORDS];
    spill_registers(const_cast<uintptr_t *>(regs));
    char *top = kr_state_ctx.thread.stack_top;
    char *from = reinterpret_cast<char *>(const_cast<uintptr_t *>(regs));
    if (top > from) {
        gc_collect_root(reinterpret_cast<void **>(from), size_t(top - from) / sizeof(void *));
    }
    gc_collect_root(kr_state_root_tail_start(), KR_STATE_ROOT_TAIL_WORDS);
    if (port_gc_collect) {
        port_gc_collect();
    }
    if (background_callback_gc_collect) {
        background_callback_gc_collect();
    }
    if (displayio_gc_collect) {
        displayio_gc_collect();
    }
    gc_collect_end();
    clear_dead_pystack();
    clear_dead_stack();
}

#if KR_SANITIZE
// The collector scans the real machine stack; locals moved to the
// sanitizer's heap-side fake frames would be invisible to it.
extern "C" const char *__asan_default_options(void) { return "detect_stack_use_after_return=0"; }
#endif
