// Interned strings. The constant pools are generated at build time; the
// pools of run-time qstrs live on the heap, newest first, each twice the
// size of the one before. Their texts are packed into shared chunks of at
// least 128 bytes, grown in place when the heap allows.
#include "py/qstr.h"

#include <cstring>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/runtime.h"
#include "py/state.h"

#include "qstrdata_generated.inc"

namespace {

constexpr size_t QSTR_CHUNK_MIN = 128;

// The newest pool. Before the first qstr_init (code that runs ahead of an
// interpreter, such as the console) only the constant pools exist.
qstr_pool_t *last_pool() {
    if (kr_state_ctx.vm.last_pool == nullptr) {
        qstr_reset();
    }
    return kr_state_ctx.vm.last_pool;
}

// The pool holding [q]. Constant qstrs (most identifiers) are found without
// walking the run-time pools; pools double in size, so the walk is short.
inline const qstr_pool_t *find_pool(qstr q) {
    if (q < kr_qstr_const_count) {
        return q < kr_qstr_static_count ? &kr_qstr_static_pool : &kr_qstr_const_pool;
    }
    const qstr_pool_t *pool = last_pool();
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    KR_ASSERT(q - pool->total_prev_len < pool->len);
    return pool;
}

// Storage for a run-time qstr text of [n] bytes (NUL included), in the open
// chunk when it fits.
char *text_storage(size_t n) {
    kr_state_vm_t &vm = kr_state_ctx.vm;
    if (vm.qstr_last_chunk != nullptr && vm.qstr_last_used + n > vm.qstr_last_alloc) {
        if (m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_alloc + n, false) != nullptr) {
            vm.qstr_last_alloc += n;
        } else {
            // Close the chunk, giving back what it does not use.
            m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_used, false);
            vm.qstr_last_chunk = nullptr;
        }
    }
    if (vm.qstr_last_chunk == nullptr) {
        size_t alloc = n > QSTR_CHUNK_MIN ? n : QSTR_CHUNK_MIN;
        char *chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        vm.qstr_last_chunk = chunk;
        vm.qstr_last_alloc = alloc;
        vm.qstr_last_used = 0;
    }
    char *text = vm.qstr_last_chunk + vm.qstr_last_used;
    vm.qstr_last_used += n;
    return text;
}

// Bytes of a run-time pool of [alloc] entries: header, texts, hashes, lengths.
constexpr size_t pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

// The full 32-bit value behind the 8-bit qstr hash.
inline uint32_t hash_word(const byte *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    return h;
}

inline qstr_hash_t short_hash(uint32_t h) {
    h &= 0xff;
    return qstr_hash_t(h == 0 ? 1 : h);
}

// Filters in front of the pools: a bit per (hash word, length) class,
// set for every interned string of the class, so that a string whose bit
// is clear is known not to be interned without searching any pool (most
// strings built at run time are not). One filter covers the constant
// pools, made once from their texts; the other the run-time pools,
// emptied with them. 2 x 256 bytes of static storage.
constexpr size_t FILTER_BITS = 2048;
struct qstr_filter_t {
    uint32_t words[FILTER_BITS / 32];
};
qstr_filter_t const_filter;
bool const_filter_made;
qstr_filter_t run_time_filter;

inline size_t filter_bit(uint32_t h, size_t len) {
    // Bits of the hash word above the 8 kept ones depend little on the last
    // bytes; a multiplication mixes every bit (and the length) into the top.
    return ((h ^ uint32_t(len) << 24) * 0x9e3779b1u) >> 21;
}
inline void filter_add(qstr_filter_t &f, size_t bit) { f.words[bit / 32] |= uint32_t(1) << (bit % 32); }
inline bool filter_has(const qstr_filter_t &f, size_t bit) { return (f.words[bit / 32] >> (bit % 32)) & 1; }

void make_const_filter() {
    for (const qstr_pool_t *pool : {&kr_qstr_static_pool, &kr_qstr_const_pool}) {
        for (size_t i = 0; i < pool->len; ++i) {
            const size_t len = pool->lengths[i];
            filter_add(const_filter, filter_bit(hash_word(reinterpret_cast<const byte *>(pool->qstrs[i]), len), len));
        }
    }
    const_filter_made = true;
}

// The entry of [str, str+len) with the 8-bit [hash] among [pool] and the
// pools before it down to (not including) [stop], or 0. The 8-bit hash and
// the length reject nearly every entry, so each pool's hash array is
// searched for the hash byte with memchr (word- or vector-wide in the C
// library) and only the candidates are compared; the sorted pool is
// searched the same way, the scan touching one byte per entry where
// bisection compares whole texts. A string is in at most one pool, so the
// order of the search does not change the result.
qstr search_pools(const qstr_pool_t *pool, const qstr_pool_t *stop, const char *str, size_t len,
                  qstr_hash_t hash) {
    for (; pool != stop; pool = pool->prev) {
        const qstr_hash_t *const hashes = pool->hashes;
        const qstr_hash_t *const top = hashes + pool->len;
        for (const qstr_hash_t *h = hashes; h < top; ++h) {
            h = static_cast<const qstr_hash_t *>(std::memchr(h, hash, size_t(top - h)));
            if (h == nullptr) {
                break;
            }
            const size_t i = size_t(h - hashes);
            if (pool->lengths[i] == len && std::memcmp(pool->qstrs[i], str, len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return 0;
}

} // namespace

qstr_hash_t qstr_compute_hash(const byte *data, size_t len) { return short_hash(hash_word(data, len)); }

void qstr_init() { qstr_reset(); }

void qstr_reset() {
    kr_state_ctx.vm.last_pool = const_cast<qstr_pool_t *>(&kr_qstr_const_pool);
    kr_state_ctx.vm.qstr_last_chunk = nullptr;
    kr_state_ctx.vm.qstr_last_alloc = 0;
    kr_state_ctx.vm.qstr_last_used = 0;
    run_time_filter = {};
}

qstr qstr_find_strn(const char *str, size_t len) {
    qstr_hash_t hash;
    return qstr_find_strn_and_hash(str, len, &hash);
}

qstr qstr_find_strn_and_hash(const char *str, size_t len, qstr_hash_t *hash) {
    const uint32_t h = hash_word(reinterpret_cast<const byte *>(str), len);
    *hash = short_hash(h);
    if (len == 0) {
        return KR_QSTR_;
    }
    if (len > QSTR_MAX_LEN) {
        return 0; // lengths are stored in one byte
    }
    const size_t bit = filter_bit(h, len);
    const qstr_pool_t *last = last_pool();
    if (filter_has(run_time_filter, bit)) {
        qstr q = search_pools(last, &kr_qstr_const_pool, str, len, *hash);
        if (q != 0) {
            return q;
        }
    }
    if (!const_filter_made) {
        make_const_filter();
    }
    if (filter_has(const_filter, bit)) {
        return search_pools(&kr_qstr_const_pool, nullptr, str, len, *hash);
    }
    return 0;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("name too long"));
    }
    char *text = text_storage(len + 1);
    std::memcpy(text, str, len);
    text[len] = 0;
    const uint32_t h = hash_word(reinterpret_cast<const byte *>(text), len);
    const qstr_hash_t hash = short_hash(h);

    kr_state_vm_t &vm = kr_state_ctx.vm;
    qstr_pool_t *pool = last_pool();
    if (pool->len >= pool->alloc) {
        size_t alloc = pool->alloc * 2;
        qstr_pool_t *fresh = static_cast<qstr_pool_t *>(m_malloc_maybe(pool_bytes(alloc)));
        if (fresh == nullptr) {
            // The text just stored has no entry; never hand out the chunk again.
            vm.qstr_last_chunk = nullptr;
            m_malloc_fail(pool_bytes(alloc));
        }
        fresh->prev = pool;
        fresh->total_prev_len = pool->total_prev_len + pool->len;
        fresh->is_sorted = 0;
        fresh->alloc = alloc;
        fresh->len = 0;
        byte *arrays = reinterpret_cast<byte *>(&fresh->qstrs[alloc]);
        fresh->hashes = arrays;
        fresh->lengths = arrays + alloc;
        vm.last_pool = fresh;
        pool = fresh;
    }
    size_t at = pool->len;
    filter_add(run_time_filter, filter_bit(h, len));
    const_cast<qstr_hash_t *>(pool->hashes)[at] = hash;
    const_cast<qstr_len_t *>(pool->lengths)[at] = qstr_len_t(len);
    pool->qstrs[at] = text;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, std::strlen(str)); }

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const byte *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return reinterpret_cast<const byte *>(pool->qstrs[i]);
}
