// The frame stack.
#include "py/pystack.h"

#include <cstdint>

#include "py/fatal.h"
#include "py/runtime.h"
#include "py/state.h"

void kr_pystack_init(void *start, void *end) {
    kr_state_ctx.thread.pystack_start = static_cast<uint8_t *>(start);
    kr_state_ctx.thread.pystack_end = static_cast<uint8_t *>(end);
    kr_state_ctx.thread.pystack_cur = static_cast<uint8_t *>(start);
}

void *kr_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = kr_state_ctx.thread.pystack_cur;
    // Compared as remaining sizes, before and after rounding, so that a
    // huge request can neither wrap the rounding nor the address.
    size_t avail = size_t(kr_state_ctx.thread.pystack_end - cur);
    size_t rounded = (n_bytes + (KR_PYSTACK_ALIGN - 1)) & ~(KR_PYSTACK_ALIGN - 1);
    if (n_bytes > avail || rounded > avail) {
        kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("pystack exhausted"));
    }
    kr_state_ctx.thread.pystack_cur = cur + rounded;
    return cur;
}

void kr_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    KR_ASSERT(p >= kr_state_ctx.thread.pystack_start && p <= kr_state_ctx.thread.pystack_cur);
    kr_state_ctx.thread.pystack_cur = p;
}
