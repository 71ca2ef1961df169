// The interpreter pieces the lexer tests need: a heap of their own, the
// machine-stack bounds for the collector, and a way to run code that may
// raise and learn the exception's type name.
#pragma once
#include <functional>
#include <string>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/state.h"
#include "thread_stack.h"

namespace LexerEnv {

// Big enough that ordinary cases never collect; the small heap is for
// running out of memory.
inline constexpr size_t BIG_HEAP = 2 * 1024 * 1024;
inline constexpr size_t SMALL_HEAP = 16 * 1024;
alignas(16) inline byte heap_area[BIG_HEAP];

inline void set_stack_top() {
    // The collector scans from the current stack pointer up to here.
    use_thread_stack();
}

inline void start() {
    set_stack_top();
    gc_init(heap_area, heap_area + BIG_HEAP);
    qstr_init();
    kr_state_ctx.vm.kr_optimise_value = 0;
}

inline void stop() {
    qstr_reset();
    gc_deinit();
}

inline void use_small_heap() {
    stop();
    gc_init(heap_area, heap_area + SMALL_HEAP);
    qstr_init();
}

// Runs [fn]; "" when it returns, else the type name of what it raised.
inline std::string run(const std::function<void()> &fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return "";
    }
    const kr_obj_base_t *exc = (const kr_obj_base_t *)nlr.ret_val;
    return qstr_str(exc->type->name);
}

inline void set_optimise(unsigned level) { kr_state_ctx.vm.kr_optimise_value = level; }
inline qstr intern(const char *s) { return qstr_from_str(s); }
inline void *heap_alloc(size_t n) { return m_malloc(n); }
inline bool heap_block_live(void *p) { return gc_nbytes(p) != 0; }

} // namespace LexerEnv
