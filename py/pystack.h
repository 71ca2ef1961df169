// The frame stack: a linear region, outside the heap, from which bytecode
// frames and other call-scoped temporaries are taken and given back strictly
// last-in first-out. The used part is a root of the collector, and a
// non-local jump rewinds the cursor to where its handler was set.
#pragma once
#include <cstddef>

inline constexpr size_t KR_PYSTACK_ALIGN = 8;

void kr_pystack_init(void *start, void *end);
// [n_bytes] rounded up to 8; RuntimeError "pystack exhausted" when it does
// not fit. The memory is not cleared.
void *kr_pystack_alloc(size_t n_bytes);
// Releases [ptr] and everything allocated after it.
void kr_pystack_free(void *ptr);
