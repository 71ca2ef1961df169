// Front ends of the heap.
#include "py/malloc.h"

#include "py/gc.h"
#include "py/runtime.h"

// Forwards allocation requests to the garbage-collected heap, translating flags on the way in and,
// in the raising forms, a null result into MemoryError through m_malloc_fail.
void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    if (num_bytes == 0) {
        return nullptr;
    }
    unsigned gc_flags = 0;
    // The sense flips here: without M_MALLOC_COLLECT the block is not scanned, so a pointer stored
    // in it keeps nothing alive.
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *p = gc_alloc(num_bytes, gc_flags);
    if (p == nullptr && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_realloc(void *ptr, size_t n) {
    void *p = gc_realloc(ptr, n, true);
    // Null for n == 0 is no failure, so m_renew(p, 0) does not raise.
    if (p == nullptr && n > 0) {
        m_malloc_fail(n);
    }
    return p;
}

void *m_realloc_maybe(void *ptr, size_t n, bool allow_move) { return gc_realloc(ptr, n, allow_move); }

void m_free(void *ptr) { gc_free(ptr); }

void m_malloc_fail(size_t num_bytes) {
    // No else is needed, as the raise does not return.
    if (gc_is_locked()) {
        kr_raise_msg(&kr_type_MemoryError, KR_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    kr_raise_msg_varg(&kr_type_MemoryError, KR_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      unsigned(num_bytes));
}
