// The frame stack: a linear region, outside the heap, from which bytecode
// frames and other call-scoped temporaries are taken and given back strictly
// last-in first-out. The used part is a root of the collector, and a
// non-local jump rewinds the cursor to where its handler was set.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/state.h"

inline constexpr size_t KR_PYSTACK_ALIGN = 8;

void kr_pystack_init(void *start, void *end);
// [n_bytes] rounded up to 8; RuntimeError "pystack exhausted" when it does
// not fit. The memory is not cleared.
void *kr_pystack_alloc(size_t n_bytes);
// Releases [ptr] and everything allocated after it.
void kr_pystack_free(void *ptr);

// kr_pystack_alloc for the frames of calls, inline; [n_bytes] must be far
// below the address range (a frame's counts are limited).
inline void *kr_pystack_alloc_frame(size_t n_bytes) {
    uint8_t *cur = kr_state_ctx.thread.pystack_cur;
    size_t rounded = (n_bytes + (KR_PYSTACK_ALIGN - 1)) & ~(KR_PYSTACK_ALIGN - 1);
    if (rounded > size_t(kr_state_ctx.thread.pystack_end - cur)) [[unlikely]] {
        return kr_pystack_alloc(n_bytes); // raises
    }
    kr_state_ctx.thread.pystack_cur = cur + rounded;
    return cur;
}
// kr_pystack_free of the frame just taken, inline.
inline void kr_pystack_free_frame(void *frame) { kr_state_ctx.thread.pystack_cur = static_cast<uint8_t *>(frame); }
