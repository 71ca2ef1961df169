// Interned strings: every distinct byte string gets one small number (a
// qstr) and is from then on compared by number. The numbers below
// kr_qstr_const_count are fixed at build time (two constant pools generated
// from the KR_QSTR_* names the sources use); strings interned while a program
// runs go into pools on the heap and are all forgotten by qstr_reset().
// Only the firmware folders are scanned for names: tests and host code can
// name a constant qstr only if the firmware uses it too, and otherwise intern
// at run time (qstr_from_str).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "qstrdefs_generated.h"

typedef size_t qstr;           // a qstr as passed around
typedef uint16_t qstr_short_t; // a qstr as stored in tables and records
typedef uint8_t qstr_hash_t;   // 8-bit hash; 0 means "not computed" elsewhere
typedef uint8_t qstr_len_t;    // byte length; interned strings are at most 255 bytes

inline constexpr size_t QSTR_MAX_LEN = 255;

// A chain of string pools, newest first. A run-time pool is one heap
// allocation: this header, the qstrs array, then the hash and length arrays
// that `hashes` and `lengths` point into.
struct qstr_pool_t {
    const qstr_pool_t *prev;      // pool holding the next lower numbers
    size_t total_prev_len : 31;   // number of this pool's first entry
    size_t is_sorted : 1;         // entries in ascending byte order: lookups bisect
    size_t alloc;                 // capacity in entries
    size_t len;                   // entries in use
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *qstrs[];          // NUL-terminated texts, `alloc` of them
};

// The two constant pools: numbers 0 .. kr_qstr_static_count-1 in the fixed
// static order, then the sorted main pool up to kr_qstr_const_count-1.
extern const qstr_pool_t kr_qstr_static_pool;
extern const qstr_pool_t kr_qstr_const_pool;

// 5381-based multiply-xor hash of [data, data+len), cut to 8 bits; never 0.
qstr_hash_t qstr_compute_hash(const byte *data, size_t len);

void qstr_init();  // same as qstr_reset
void qstr_reset(); // forget every run-time qstr (the heap that holds them is going away)

// The number of [str, str+len) if it is interned, else 0. Never allocates.
qstr qstr_find_strn(const char *str, size_t len);
// The same, also giving the string's qstr_compute_hash in *hash (callers
// that store the hash compute it once).
qstr qstr_find_strn_and_hash(const char *str, size_t len, qstr_hash_t *hash);
// The greatest length of an interned text (QSTR_MAX_LEN until the constant
// texts have been measured).
extern size_t qstr_interned_max_len;
// qstr_find_strn_hash_if_searched past its length test.
qstr qstr_find_strn_filtered(const char *str, size_t len, qstr_hash_t *hash);
// The same as qstr_find_strn, but *hash is the hash only when the search
// had to compute it, else 0: most texts are known not to be interned
// without reading all of them, and a heap string's hash may wait until it
// is asked for. Most texts built at run time are longer than any interned
// one, and are answered here without a call.
inline qstr qstr_find_strn_hash_if_searched(const char *str, size_t len, qstr_hash_t *hash) {
    if (len > qstr_interned_max_len) {
        *hash = 0;
        return 0;
    }
    return qstr_find_strn_filtered(str, len, hash);
}
// qstr_find_strn_hash_if_searched for the text [a, a+la) followed by
// [b, b+lb), both non-empty and together at most qstr_interned_max_len
// bytes: the filters are asked from the edges of the two pieces, so that a
// joined text that is not interned is never put together.
qstr qstr_find_pair_filtered(const char *a, size_t la, const char *b, size_t lb, qstr_hash_t *hash);
// The number of [str, str+len), interning it first if needed. Raises
// RuntimeError for more than 255 bytes and MemoryError when out of heap.
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);

// Stored properties of an existing qstr; an unknown number is an internal fault.
qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
// qstr_data of a run-time qstr (kr_qstr_const_count and above).
const byte *qstr_data_run_time(qstr q, size_t *len);
// The text and length of [q]. Constant qstrs (every identifier the firmware
// names, every one-byte ASCII text) are read from their pool in place.
inline const byte *qstr_data(qstr q, size_t *len) {
    if (q < kr_qstr_const_count) {
        const qstr_pool_t *pool = q < kr_qstr_static_count ? &kr_qstr_static_pool : &kr_qstr_const_pool;
        const size_t i = q - pool->total_prev_len;
        *len = pool->lengths[i];
        return reinterpret_cast<const byte *>(pool->qstrs[i]);
    }
    return qstr_data_run_time(q, len);
}

// The constant qstr of each one-byte ASCII text, or 0: a control character
// that has none, or any byte before the first lookup or qstr_init fills the
// table (callers then take the general lookup). Code-point walks and
// indexing make these texts all the time.
extern uint16_t qstr_one_byte_ascii[128];
inline qstr qstr_find_ascii_byte(byte c) { return c < 128 ? qstr_one_byte_ascii[c] : 0; }
