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

// 256 bytes, filled with the constant filter.
uint16_t qstr_one_byte_ascii[128];
size_t qstr_interned_max_len = QSTR_MAX_LEN;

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

// Four bytes at any address as one word (copied: no aligned load needed).
inline uint32_t load_word(const char *p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Filters in front of the pools, so that most strings built at run time
// (which are not interned) are turned away without hashing them or
// searching a pool: three bits per class of (length, first four bytes,
// last four bytes), set for every interned string of the class, and the
// greatest length interned. One covers the constant pools, made once from
// their texts (4096 bits for their 559 texts: about one string in 45 that
// is not interned gets through, where two bits let one in 18 through); the
// other, which every lookup asks, covers every pool: a copy of the first
// when the run-time pools are emptied, to which each new qstr adds its
// bits. The class costs the same for any length, where the hash reads every
// byte.
template <size_t BITS> struct qstr_filter_t {
    static constexpr unsigned SHIFT = 32 - __builtin_ctz(BITS);
    uint32_t words[BITS / 32];
    size_t max_len;

    void set(size_t bit) { words[bit / 32] |= uint32_t(1) << (bit % 32); }
    bool get(size_t bit) const { return (words[bit / 32] >> (bit % 32)) & 1; }
    void add(uint32_t mix, size_t len) {
        set(mix >> SHIFT);
        set((mix * 0x2c1b3c6du) >> SHIFT);
        set((mix * 0x297a2d39u) >> SHIFT);
        if (len > max_len) {
            max_len = len;
        }
    }
    bool has(uint32_t mix) const {
        return get(mix >> SHIFT) && get((mix * 0x2c1b3c6du) >> SHIFT) && get((mix * 0x297a2d39u) >> SHIFT);
    }
};
qstr_filter_t<4096> const_filter;
qstr_filter_t<4096> all_filter;
bool const_filter_made;

// qstr_interned_max_len after the filters change.
void note_max_len() { qstr_interned_max_len = all_filter.max_len; }


// The class word of a text of [len] bytes from its first and last four
// bytes (for fewer than four: its first, middle and last byte, and 0).
inline uint32_t mix_words(uint32_t head, uint32_t tail, size_t len) {
    // Multiplications carry every bit (and the length) into the top bits.
    uint32_t h = (head ^ uint32_t(len) << 27) * 0x9e3779b1u;
    h = (h ^ h >> 15 ^ tail) * 0x85ebca77u;
    return h ^ h >> 13;
}

// The class word of a text of [len] bytes, 1 to QSTR_MAX_LEN.
inline uint32_t text_mix(const char *str, size_t len) {
    if (len >= 4) {
        return mix_words(load_word(str), load_word(str + len - 4), len);
    }
    return mix_words(byte(str[0]) | uint32_t(byte(str[len / 2])) << 8 | uint32_t(byte(str[len - 1])) << 16, 0, len);
}

void make_const_filter() {
    for (const qstr_pool_t *pool : {&kr_qstr_static_pool, &kr_qstr_const_pool}) {
        for (size_t i = 0; i < pool->len; ++i) {
            const size_t len = pool->lengths[i];
            if (len == 0) {
                continue; // the null qstr, and the empty text answered before any filter
            }
            const_filter.add(text_mix(pool->qstrs[i], len), len);
            const byte c = byte(pool->qstrs[i][0]);
            if (len == 1 && c < 128) {
                qstr_one_byte_ascii[c] = uint16_t(pool->total_prev_len + i);
            }
        }
    }
    const_filter_made = true;
    all_filter = const_filter; // no run-time qstr exists before the first reset
    note_max_len();
}

// Compares the first [len] bytes of [str] with the entry [text], stopping
// at a NUL: the order the sorted pool is in, up to the length looked for.
inline int compare_prefix(const char *str, size_t len, const char *text) {
    for (size_t i = 0; i < len; ++i) {
        const int d = int(byte(str[i])) - int(byte(text[i]));
        if (d != 0 || text[i] == 0) {
            return d;
        }
    }
    return 0;
}

// The entry of [str, str+len) with the 8-bit [hash] among [pool] and the
// pools before it down to (not including) [stop], or 0. A sorted pool is
// narrowed by bisection to the two entries the text would sit between;
// in the others the 8-bit hash and the length reject nearly every entry,
// so the hash array is searched for the hash byte with memchr and only
// the candidates are compared. A string is in at most one pool, so the
// order of the search does not change the result.
qstr search_pools(const qstr_pool_t *pool, const qstr_pool_t *stop, const char *str, size_t len,
                  qstr_hash_t hash) {
    for (; pool != stop; pool = pool->prev) {
        if (pool->is_sorted && pool->len > 0) {
            size_t low = 0, high = pool->len - 1;
            while (high - low > 1) {
                const size_t mid = (low + high) / 2;
                if (compare_prefix(str, len, pool->qstrs[mid]) <= 0) {
                    high = mid;
                } else {
                    low = mid;
                }
            }
            for (size_t i = low; i <= high; ++i) {
                if (pool->hashes[i] == hash && pool->lengths[i] == len && std::memcmp(pool->qstrs[i], str, len) == 0) {
                    return pool->total_prev_len + i;
                }
            }
            continue;
        }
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
    if (!const_filter_made) {
        make_const_filter();
    }
    all_filter = const_filter;
    note_max_len();
}

qstr qstr_find_strn(const char *str, size_t len) {
    qstr_hash_t hash;
    return qstr_find_strn_hash_if_searched(str, len, &hash);
}

qstr qstr_find_strn_and_hash(const char *str, size_t len, qstr_hash_t *hash) {
    qstr q = qstr_find_strn_hash_if_searched(str, len, hash);
    if (*hash == 0) {
        *hash = qstr_compute_hash(reinterpret_cast<const byte *>(str), len);
    }
    return q;
}

namespace {

// The pool search for a text of class [mix] that passed the filter of all
// pools: the run-time pools are searched when there are any, the constant
// ones when their own filter lets the text through too. Kept out of the
// filtering so that the common rejection saves and restores few registers.
[[gnu::noinline]] qstr search_filtered(const char *str, size_t len, qstr_hash_t *hash, uint32_t mix) {
    const bool in_run_time = kr_state_ctx.vm.last_pool != &kr_qstr_const_pool && kr_state_ctx.vm.last_pool != nullptr;
    const bool in_const = len <= const_filter.max_len && const_filter.has(mix);
    if (!in_run_time && !in_const) {
        return 0;
    }
    *hash = short_hash(hash_word(reinterpret_cast<const byte *>(str), len));
    if (in_run_time) {
        qstr q = search_pools(last_pool(), &kr_qstr_const_pool, str, len, *hash);
        if (q != 0 || !in_const) {
            return q;
        }
    }
    return search_pools(&kr_qstr_const_pool, nullptr, str, len, *hash);
}

} // namespace

qstr qstr_find_strn_filtered(const char *str, size_t len, qstr_hash_t *hash) {
    *hash = 0;
    if (len == 0) {
        return KR_QSTR_;
    }
    if (!const_filter_made) {
        make_const_filter();
    }
    if (len == 1 && byte(str[0]) < 128 && qstr_one_byte_ascii[byte(str[0])] != 0) {
        return qstr_one_byte_ascii[byte(str[0])];
    }
    if (len > all_filter.max_len) {
        return 0; // longer than any interned text (and than 255 bytes)
    }
    const uint32_t mix = text_mix(str, len);
    if (!all_filter.has(mix)) {
        return 0;
    }
    return search_filtered(str, len, hash, mix);
}

qstr qstr_find_pair_filtered(const char *a, size_t la, const char *b, size_t lb, qstr_hash_t *hash) {
    const size_t len = la + lb;
    char joined[QSTR_MAX_LEN];
    if (len < 8) {
        // Too short for the edges to be two words apart: joined at once.
        for (size_t i = 0; i < la; ++i) {
            joined[i] = a[i];
        }
        for (size_t i = 0; i < lb; ++i) {
            joined[la + i] = b[i];
        }
        return qstr_find_strn_filtered(joined, len, hash);
    }
    *hash = 0;
    if (!const_filter_made) {
        make_const_filter();
    }
    if (len > all_filter.max_len) {
        return 0;
    }
    // The first and last four bytes of the joined text, from whichever
    // piece holds them (most often each piece holds its own edge).
    uint32_t head, tail;
    if (la >= 4) {
        head = load_word(a);
    } else {
        char edge[4];
        for (size_t i = 0; i < 4; ++i) {
            edge[i] = i < la ? a[i] : b[i - la];
        }
        head = load_word(edge);
    }
    if (lb >= 4) {
        tail = load_word(b + lb - 4);
    } else {
        char edge[4];
        for (size_t i = 0; i < 4; ++i) {
            const size_t k = len - 4 + i;
            edge[i] = k < la ? a[k] : b[k - la];
        }
        tail = load_word(edge);
    }
    const uint32_t mix = mix_words(head, tail, len);
    if (!all_filter.has(mix)) {
        return 0;
    }
    std::memcpy(joined, a, la);
    std::memcpy(joined + la, b, lb);
    return search_filtered(joined, len, hash, mix);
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
    const qstr_hash_t hash = qstr_compute_hash(reinterpret_cast<const byte *>(text), len);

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
    all_filter.add(text_mix(text, len), len);
    note_max_len();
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

const byte *qstr_data_run_time(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return reinterpret_cast<const byte *>(pool->qstrs[i]);
}
