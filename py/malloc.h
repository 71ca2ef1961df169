// Front ends of the heap for the language core. Every size is in bytes; the
// memory returned is always zeroed. The raising forms throw MemoryError; a
// request of 0 bytes returns null and never raises.
#pragma once
#include <cstddef>
#include <cstdint>

// Flags of m_malloc_helper.
enum : uint8_t {
    M_MALLOC_RAISE_ERROR = 2,    // MemoryError instead of null
    M_MALLOC_COLLECT = 4,        // the contents hold pointers and are scanned
    M_MALLOC_WITH_FINALISER = 8, // __del__ runs before the memory is freed
};

void *m_malloc_helper(size_t num_bytes, uint8_t flags);

inline void *m_malloc(size_t n) { return m_malloc_helper(n, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }
inline void *m_malloc_maybe(size_t n) { return m_malloc_helper(n, M_MALLOC_COLLECT); }
inline void *m_malloc0(size_t n) { return m_malloc(n); }
// For data that holds no pointers (byte buffers, texts): never scanned.
inline void *m_malloc_without_collect(size_t n) { return m_malloc_helper(n, M_MALLOC_RAISE_ERROR); }
inline void *m_malloc_maybe_without_collect(size_t n) { return m_malloc_helper(n, 0); }

// May move; MemoryError when it fails and [n] > 0 (the old block is intact).
void *m_realloc(void *ptr, size_t n);
// Null on failure, leaving the old block intact.
void *m_realloc_maybe(void *ptr, size_t n, bool allow_move);
void m_free(void *ptr);

// Raises MemoryError for a failed request of [num_bytes].
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// Typed forms: [n] elements of T.
template <typename T> inline T *m_new(size_t n) { return static_cast<T *>(m_malloc(sizeof(T) * n)); }
template <typename T> inline T *m_renew(T *p, size_t n) { return static_cast<T *>(m_realloc(p, sizeof(T) * n)); }
