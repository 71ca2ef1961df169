// Hash maps and sets. Hash tables use open addressing with linear probing
// and grow only when completely full (of live entries and tombstones),
// through a fixed list of mostly prime capacities. A removed entry leaves a
// tombstone, or a never-used slot when the next slot is never used, so that
// runs of tombstones do not build up at the ends of probe chains.
#include "py/map.h"

#include <array>
#include <cstring>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691, 919,
    1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

// Hash of a key that is neither a small int nor a qstr word: the stored
// hash of a str or bytes record (a rehash or a repeated lookup reads it
// without the generic operation), otherwise the generic hash operation
// (TypeError for unhashable keys).
__attribute__((noinline)) size_t object_hash(kr_obj_t key) {
    if (kr_obj_is_obj(key) && key != KR_OBJ_NULL) {
        const kr_obj_type_t *type = kr_obj_to_ptr<const kr_obj_base_t>(key)->type;
        if (type == &kr_type_str || type == &kr_type_bytes) {
            // Computed and kept on first use, as the type's own hash does.
            kr_obj_str_t *str = kr_obj_to_ptr<kr_obj_str_t>(key);
            if (str->hash == 0) {
                str->hash = qstr_compute_hash(str->data, str->len);
            }
            return str->hash;
        }
    }
    kr_obj_t h = kr_unary_op(KR_UNARY_OP_HASH, key);
    if (kr_obj_is_small_int(h)) {
        return size_t(kr_obj_small_int_value(h));
    }
    return size_t(kr_obj_get_int_truncated(h));
}

// Hash of a key as an unsigned number: small ints hash to themselves, a
// qstr word has its stored hash.
inline size_t key_hash(kr_obj_t key) {
    if (kr_obj_is_small_int(key)) {
        return size_t(kr_obj_small_int_value(key));
    }
    if (kr_obj_is_qstr(key)) {
        return qstr_hash(kr_obj_qstr_value(key));
    }
    if (kr_obj_is_obj(key) && key != KR_OBJ_NULL) {
        // A str's hash once kept is read here (a rehash reads every key's).
        const kr_obj_str_t *str = kr_obj_to_ptr<const kr_obj_str_t>(key);
        if (str->base.type == &kr_type_str && str->hash != 0) {
            return str->hash;
        }
    }
    return object_hash(key);
}

// Moved by every change of a set's table and every new table (which may
// take the place of a freed one): a set's table read at one count is the
// same while the count stays.
uint32_t set_epoch;
inline void note_set_change() { ++set_epoch; }

// A zeroed table of [n] entries (none for 0); MemoryError on failure.
template <typename T> T *new_table(size_t n) {
    kr_map_note_new_keys();
    note_set_change();
    return n == 0 ? nullptr : m_new<T>(n);
}

// What a removed slot becomes, given the key of the slot after it: never
// used when that one is never used (no probe chain can continue past it),
// else a tombstone.
inline kr_obj_t removed_mark(kr_obj_t next_key) { return next_key == KR_OBJ_NULL ? KR_OBJ_NULL : KR_OBJ_SENTINEL; }

// Whether two different words [a] and [b] can still be equal values. Two
// small ints, or two qstrs, are different values (a string is interned only
// once), so the common mismatches on a probe chain cost no call.
inline bool may_be_equal(kr_obj_t a, kr_obj_t b) {
    return !((kr_obj_is_small_int(a) && kr_obj_is_small_int(b)) || (kr_obj_is_qstr(a) && kr_obj_is_qstr(b)));
}

// What a lookup knows of its key, worked out once before probing: small
// ints and str values (qstr or exact str, whose equality is that of their
// bytes) are told apart from the keys on a probe chain without calling the
// generic equality, which stays for everything else.
struct probe_key_t {
    enum kind_t : uint8_t { OTHER, SMALL_INT, STR };
    kr_obj_t obj;
    kind_t kind;
    // STR: the text and its length (for a qstr fetched from its pool only
    // when some key on the chain needs it: null until then), and the hash
    // (0: not computed).
    mutable const byte *data;
    mutable size_t len;
    size_t hash;

    void fetch_text() const {
        if (data == nullptr) {
            data = qstr_data(kr_obj_qstr_value(obj), &len);
        }
    }
};

enum class quick_eq_t { NO, YES, UNKNOWN };

// The text of a str value that compares by its bytes, and its stored hash
// (0 when not computed; qstrs report 0 too, their hash is not needed here).
inline bool str_text(kr_obj_t o, const byte **data, size_t *len, size_t *hash) {
    if (kr_obj_is_qstr(o)) {
        *data = qstr_data(kr_obj_qstr_value(o), len);
        *hash = 0;
        return true;
    }
    if (kr_obj_is_exact_type(o, &kr_type_str)) {
        const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(o);
        *data = s->data;
        *len = s->len;
        *hash = s->hash;
        return true;
    }
    return false;
}

// [hash] is the key's hash as the table uses it, or 0 when not computed.
inline probe_key_t make_probe_key(kr_obj_t key, size_t hash) {
    probe_key_t p{key, probe_key_t::OTHER, nullptr, 0, 0};
    if (kr_obj_is_small_int(key)) {
        p.kind = probe_key_t::SMALL_INT;
    } else if (kr_obj_is_qstr(key)) {
        p.kind = probe_key_t::STR;
        p.hash = hash;
    } else if (str_text(key, &p.data, &p.len, &p.hash)) {
        // The stored hash (computed by now when the table is hashed) also
        // turns keys away in an ordered table when it is known.
        p.kind = probe_key_t::STR;
    }
    return p;
}

// Whether the stored key [k] (a live key, a different word from the probe
// key) equals the probe key, where that is known without running any __eq__.
template <probe_key_t::kind_t KIND>
__attribute__((always_inline)) inline quick_eq_t quick_equal_as(kr_obj_t k, const probe_key_t &p) {
    switch (KIND) {
    case probe_key_t::SMALL_INT:
        if (kr_obj_is_small_int(k) || kr_obj_is_qstr(k) || kr_obj_is_exact_type(k, &kr_type_str)) {
            return quick_eq_t::NO;
        }
        return quick_eq_t::UNKNOWN;
    case probe_key_t::STR: {
        if (kr_obj_is_obj(k)) {
            // A heap str (the common key of a table of built texts) is
            // turned away by its stored hash before its text is read; an
            // object of any other type may define its own equality.
            const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(k);
            if (s->base.type != &kr_type_str) {
                return quick_eq_t::UNKNOWN;
            }
            const size_t hash = s->hash;
            if (hash != p.hash && hash != 0 && p.hash != 0) {
                return quick_eq_t::NO;
            }
            p.fetch_text();
            return s->len == p.len && std::memcmp(s->data, p.data, p.len) == 0 ? quick_eq_t::YES : quick_eq_t::NO;
        }
        if (!kr_obj_is_qstr(k)) {
            return quick_eq_t::NO; // a small int, float, None, False or True is never a str
        }
        // Two qstrs differ; a heap str probe first meets the key's 8-bit
        // hash, which turns most such keys away before their text is
        // fetched.
        if (kr_obj_is_qstr(p.obj) || (p.hash != 0 && qstr_hash(kr_obj_qstr_value(k)) != p.hash)) {
            return quick_eq_t::NO;
        }
        size_t len;
        const byte *data = qstr_data(kr_obj_qstr_value(k), &len);
        p.fetch_text();
        return len == p.len && std::memcmp(data, p.data, len) == 0 ? quick_eq_t::YES : quick_eq_t::NO;
    }
    default:
        return may_be_equal(k, p.obj) ? quick_eq_t::UNKNOWN : quick_eq_t::NO;
    }
}

__attribute__((always_inline)) inline quick_eq_t quick_equal(kr_obj_t k, const probe_key_t &p) {
    switch (p.kind) {
    case probe_key_t::SMALL_INT:
        return quick_equal_as<probe_key_t::SMALL_INT>(k, p);
    case probe_key_t::STR:
        return quick_equal_as<probe_key_t::STR>(k, p);
    default:
        return quick_equal_as<probe_key_t::OTHER>(k, p);
    }
}

// Hash tables of up to this many slots are searched for a qstr key by a
// plain pass over the slots.
constexpr size_t SCAN_MAX = 12;

// Probing: the first slot of [hash]'s chain, and the slot after [slot]. The
// division is skipped when the hash is already in range (every qstr hash in a
// table of more than 255 slots, small ints in big tables).
//
// Qstr hashes are 8 bits wide, and most tables have fewer than 256 slots:
// there h mod d is h - d * floor(h * ceil(2^16 / d) / 2^16), exact for
// h, d < 256 (the rounding error of the reciprocal stays below 1/d), so the
// division becomes one multiplication.
constexpr size_t RECIP_LIMIT = 256;
constexpr std::array<uint16_t, RECIP_LIMIT> reciprocals = [] {
    std::array<uint16_t, RECIP_LIMIT> r{};
    for (uint32_t d = 2; d < RECIP_LIMIT; ++d) {
        r[d] = uint16_t((65536 + d - 1) / d);
    }
    return r;
}();
constexpr uint32_t mod_small(uint32_t h, uint32_t d) { return h - d * ((h * reciprocals[d]) >> 16); }
constexpr bool mod_small_is_exact() {
    for (uint32_t d = 2; d < RECIP_LIMIT; ++d) {
        for (uint32_t h = 0; h < RECIP_LIMIT; ++h) {
            if (mod_small(h, d) != h % d) {
                return false;
            }
        }
    }
    return true;
}
static_assert(mod_small_is_exact());

inline size_t probe_start(size_t hash, size_t alloc) {
    if (hash < alloc) {
        return hash;
    }
    if (hash < RECIP_LIMIT && alloc >= 2) {
        return mod_small(uint32_t(hash), uint32_t(alloc));
    }
    return hash % alloc;
}
template <typename T> inline T *next_slot(T *slot, T *table, T *end) { return slot + 1 == end ? table : slot + 1; }

// The first never-used slot of [table] on the probe chain of [hash]. The
// table is new and has a free slot, and the keys moved into it are known to
// be distinct, so no comparison is needed.
inline size_t free_slot(const kr_obj_t *keys, size_t stride, size_t alloc, size_t hash) {
    size_t pos = probe_start(hash, alloc);
    while (keys[pos * stride] != KR_OBJ_NULL) {
        pos = pos + 1 == alloc ? 0 : pos + 1;
    }
    return pos;
}

// Probing for a small int. Every other small int, qstr or exact str on
// the chain is a different value, so the common probe is two word tests;
// the walk runs from the chain's start to the end of the table and then
// from the table's start, with no wrap test per slot. A stored key of any
// other kind (a float, a bool, a big int, an instance: it may be equal)
// sends the lookup to the general probe.
enum class int_probe_t : uint8_t { FOUND, ABSENT, FULL, OTHER };
struct int_probe_result_t {
    int_probe_t how;
    kr_obj_t *slot;  // FOUND: the key's slot; ABSENT: the never-used slot ending the chain
    kr_obj_t *avail; // ABSENT, FULL: the first deleted slot seen, or null
};

template <size_t STRIDE>
inline int_probe_result_t probe_small_int(kr_obj_t *keys, size_t alloc, size_t start, kr_obj_t index) {
    kr_obj_t *avail = nullptr;
    kr_obj_t *p = keys + start * STRIDE;
    kr_obj_t *stop = keys + alloc * STRIDE;
    for (int pass = 0; pass < 2; ++pass) {
        // After a slot holding another small int, the following slots are
        // skipped four at a time while they all do too (the bulk of a long
        // chain in a full table); any other slot is looked at alone. A skip
        // from [p] reads p+1..p+4, so it needs p at most [last_skip] (below
        // the table when the stretch is too short: a heap address is far
        // above the bytes subtracted, so this does not wrap).
        const uintptr_t last_skip = uintptr_t(stop) - 5 * STRIDE * sizeof(kr_obj_t);
        for (; p != stop; p += STRIDE) {
            const kr_obj_t k = *p;
            if (k == index) {
                return {int_probe_t::FOUND, p, avail};
            }
            if (kr_obj_is_small_int(k)) {
                while (uintptr_t(p) <= last_skip) {
                    const kr_obj_t k1 = p[STRIDE], k2 = p[2 * STRIDE], k3 = p[3 * STRIDE], k4 = p[4 * STRIDE];
                    if (k1 == index || k2 == index || k3 == index || k4 == index ||
                        !kr_obj_is_small_int(k1 & k2 & k3 & k4)) {
                        break;
                    }
                    p += 4 * STRIDE;
                }
                continue;
            }
            if (k == KR_OBJ_NULL) {
                return {int_probe_t::ABSENT, p, avail};
            }
            if (k == KR_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = p;
                }
                continue;
            }
            if (!kr_obj_is_qstr(k) && !kr_obj_is_exact_type(k, &kr_type_str)) {
                return {int_probe_t::OTHER, nullptr, nullptr};
            }
        }
        p = keys;
        stop = keys + start * STRIDE;
    }
    return {int_probe_t::FULL, nullptr, avail};
}

} // namespace

uint32_t kr_map_key_epoch;

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    return (x + x / 2) | 1;
}

// ---------------------------------------------------------------------------
// Maps.
// ---------------------------------------------------------------------------
void kr_map_init(kr_map_t *map, size_t n) {
    map->table = new_table<kr_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void kr_map_init_fixed_table(kr_map_t *map, size_t n, const kr_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<kr_map_elem_t *>(const_cast<kr_obj_t *>(table));
}

void kr_map_deinit(kr_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->table = nullptr;
    map->used = 0;
    map->alloc = 0;
}

void kr_map_clear(kr_map_t *map) {
    kr_map_deinit(map);
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
}

namespace {

// Keys whose hash is read or computed without running Python code and
// without raising, and whose equality is that of their words or bytes.
inline bool hashes_quietly(kr_obj_t key) {
    if (!kr_obj_is_obj(key)) {
        return true; // small ints, qstrs and the other one-word values
    }
    const kr_obj_type_t *type = kr_obj_to_ptr<const kr_obj_base_t>(key)->type;
    return type == &kr_type_str || type == &kr_type_bytes;
}

inline kr_obj_t key_of(const kr_map_elem_t &e) { return e.key; }
inline kr_obj_t key_of(kr_obj_t e) { return e; }

// Building a table as a run of adds of distinct keys into an empty table
// would: that grows the table through every listed size up to the first
// one not below the number of keys, each growth hashing the entries of the
// full table again in slot order. Here the same tables are built in two
// buffers used in turn, the final one and a scratch one for the size before
// it (on the stack when small), so the result is slot for slot what the
// adds give, for two allocations instead of one per size. [draw] gives the
// next entry; the keys must be distinct and hash quietly, and no more than
// the largest listed size. Null (nothing changed) when the heap has no room.
constexpr size_t FILL_STACK_MAX = 47;
// Sets filtered at once have at most this many slots (a bitmap of the
// elements kept lives on the stack: 272 bytes).
constexpr size_t FILL_MARKS_MAX = 2176;
constexpr size_t FILL_MAX = hash_allocation_sizes[sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) - 1];

template <typename E, typename Draw> E *fill_grown(size_t n, size_t *alloc_out, Draw &&draw) {
    constexpr size_t stride = sizeof(E) / sizeof(kr_obj_t);
    size_t sizes[sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0])];
    size_t stages = 0;
    for (size_t i = 1;; ++i) {
        sizes[stages++] = hash_allocation_sizes[i];
        if (hash_allocation_sizes[i] >= n) {
            break;
        }
    }
    const size_t final_alloc = sizes[stages - 1];
    const size_t scratch_alloc = stages > 1 ? sizes[stages - 2] : 0;
    E *final_table = static_cast<E *>(m_malloc_maybe(final_alloc * sizeof(E)));
    if (final_table == nullptr) {
        return nullptr;
    }
    E stack_scratch[FILL_STACK_MAX];
    E *scratch = stack_scratch;
    if (scratch_alloc > FILL_STACK_MAX) {
        scratch = static_cast<E *>(m_malloc_maybe(scratch_alloc * sizeof(E)));
        if (scratch == nullptr) {
            m_free(final_table);
            return nullptr;
        }
    }
    size_t drawn = 0;
    const E *prev = nullptr;
    size_t prev_alloc = 0;
    for (size_t j = 0; j < stages; ++j) {
        // The last stage is in the final buffer, the one before in the
        // scratch buffer, and so on back.
        E *table = (stages - 1 - j) % 2 == 0 ? final_table : scratch;
        const size_t alloc = sizes[j];
        std::memset(static_cast<void *>(table), 0, alloc * sizeof(E));
        const kr_obj_t *keys = reinterpret_cast<const kr_obj_t *>(table);
        size_t used = 0;
        for (size_t i = 0; i < prev_alloc; ++i) {
            const kr_obj_t key = key_of(prev[i]);
            if (key != KR_OBJ_NULL) {
                table[free_slot(keys, stride, alloc, key_hash(key))] = prev[i];
                ++used;
            }
        }
        for (; used < alloc && drawn < n; ++used, ++drawn) {
            const E e = draw();
            table[free_slot(keys, stride, alloc, key_hash(key_of(e)))] = e;
        }
        prev = table;
        prev_alloc = alloc;
    }
    if (scratch != stack_scratch) {
        m_free(scratch);
    }
    *alloc_out = final_alloc;
    return final_table;
}

} // namespace

bool kr_map_fill_from(kr_map_t *map, const kr_map_t *src) {
    const size_t n = src->used;
    if (map->is_ordered || map->is_fixed || map->alloc != 0 || n == 0 || n > FILL_MAX) {
        return false;
    }
    bool all_qstrs = true;
    for (size_t i = 0; i < src->alloc; ++i) {
        const kr_obj_t key = src->table[i].key;
        if (key != KR_OBJ_NULL && key != KR_OBJ_SENTINEL) {
            if (kr_obj_is_obj(key) && !hashes_quietly(key)) {
                return false;
            }
            all_qstrs = all_qstrs && kr_obj_is_qstr(key);
        }
    }
    const kr_map_elem_t *next = src->table;
    size_t alloc;
    kr_map_elem_t *table = fill_grown<kr_map_elem_t>(n, &alloc, [&next] {
        while (next->key == KR_OBJ_NULL || next->key == KR_OBJ_SENTINEL) {
            ++next;
        }
        return *next++;
    });
    if (table == nullptr) {
        return false;
    }
    map->table = table;
    map->alloc = alloc;
    map->used = n;
    map->all_keys_are_qstrs = all_qstrs;
    kr_map_note_new_keys();
    return true;
}

namespace {

// Whether the elements of [set] are all small ints, at least one: then
// their least and greatest values through [low] and [high].
bool small_int_range(const kr_set_t *set, kr_int_t *low, kr_int_t *high) {
    kr_int_t lo = KR_SMALL_INT_MAX, hi = KR_SMALL_INT_MIN;
    for (size_t i = 0; i < set->alloc; ++i) {
        const kr_obj_t e = set->table[i];
        if (e == KR_OBJ_NULL || e == KR_OBJ_SENTINEL) {
            continue;
        }
        if (!kr_obj_is_small_int(e)) {
            return false;
        }
        const kr_int_t v = kr_obj_small_int_value(e);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *low = lo;
    *high = hi;
    return lo <= hi;
}

// Membership in a set of small ints only, read from a bitmap of their
// values: bit v - low for each value v.
struct int_bitmap_t {
    uint32_t *bits; // null: not made
    kr_int_t low;
    uint32_t span;

    bool has(kr_obj_t e) const {
        const uint32_t off = uint32_t(kr_obj_small_int_value(e) - low);
        return off < span && ((bits[off / 32] >> (off % 32)) & 1) != 0;
    }
};

// The bitmap of [set] when its elements are all small ints whose values
// span at most 32 per slot of its table (so that the bitmap is no larger
// than the table), from the heap; nothing when they are not so, or the heap
// has no room. The caller frees it.
int_bitmap_t small_int_bitmap(const kr_set_t *set) {
    kr_int_t low, high;
    if (!small_int_range(set, &low, &high) || uint32_t(high - low) >= set->alloc * 32) {
        return {nullptr, 0, 0};
    }
    const uint32_t span = uint32_t(high - low) + 1;
    const size_t bytes = (span + 31) / 32 * sizeof(uint32_t);
    uint32_t *bits = static_cast<uint32_t *>(m_malloc_maybe(bytes));
    if (bits == nullptr) {
        return {nullptr, 0, 0};
    }
    std::memset(bits, 0, bytes);
    // The allocation may have collected and run finalisers: the table is
    // read again, and anything no longer as it was gives up the bitmap.
    for (size_t i = 0; i < set->alloc; ++i) {
        const kr_obj_t e = set->table[i];
        if (e == KR_OBJ_NULL || e == KR_OBJ_SENTINEL) {
            continue;
        }
        const uint32_t off = uint32_t(kr_obj_small_int_value(e) - low);
        if (!kr_obj_is_small_int(e) || off >= span) {
            m_free(bits);
            return {nullptr, 0, 0};
        }
        bits[off / 32] |= uint32_t(1) << (off % 32);
    }
    return {bits, low, span};
}

} // namespace

bool kr_set_fill_from(kr_set_t *set, const kr_set_t *src, const kr_set_t *other, bool keep) {
    if (set->alloc != 0 || src->used == 0) {
        return false;
    }
    for (const kr_set_t *t : {src, other}) {
        for (size_t i = 0; t != nullptr && i < t->alloc; ++i) {
            const kr_obj_t e = t->table[i];
            if (kr_obj_is_obj(e) && e != KR_OBJ_NULL && e != KR_OBJ_SENTINEL && !hashes_quietly(e)) {
                return false;
            }
        }
    }
    // With only quiet elements on both sides the membership tests run no
    // code; the slots of the elements kept are marked in a bitmap first, so
    // that their number is known before the table is built.
    if (src->alloc > FILL_MARKS_MAX) {
        return false;
    }
    // A small int is looked for in a set of small ints by its value (equal
    // small ints are the same word); any other element, which may equal a
    // small int (True, 1.0), by the probe.
    const int_bitmap_t other_ints = other != nullptr ? small_int_bitmap(other) : int_bitmap_t{nullptr, 0, 0};
    uint32_t marks[FILL_MARKS_MAX / 32];
    size_t n = 0;
    for (size_t i = 0; i < src->alloc; ++i) {
        if (i % 32 == 0) {
            marks[i / 32] = 0;
        }
        const kr_obj_t e = src->table[i];
        if (e == KR_OBJ_NULL || e == KR_OBJ_SENTINEL) {
            continue;
        }
        if (other != nullptr) {
            const bool in_other = other_ints.bits != nullptr && kr_obj_is_small_int(e)
                                      ? other_ints.has(e)
                                      : kr_set_lookup(const_cast<kr_set_t *>(other), e, KR_MAP_LOOKUP) != KR_OBJ_NULL;
            if (in_other != keep) {
                continue;
            }
        }
        marks[i / 32] |= uint32_t(1) << (i % 32);
        ++n;
    }
    m_free(other_ints.bits);
    if (n == 0) {
        return true; // nothing to add: the set stays without a table
    }
    size_t i = 0;
    size_t alloc;
    kr_obj_t *table = fill_grown<kr_obj_t>(n, &alloc, [&i, src, &marks] {
        while ((marks[i / 32] & (uint32_t(1) << (i % 32))) == 0) {
            ++i;
        }
        return src->table[i++];
    });
    if (table == nullptr) {
        return false;
    }
    set->table = table;
    set->alloc = alloc;
    set->used = n;
    kr_map_note_new_keys();
    note_set_change();
    return true;
}

namespace {

} // namespace

// Every live entry is hashed into the new table before the map is touched,
// so a MemoryError or an exception from a key's __hash__ leaves the map as
// it was, and no key's __eq__ runs.
void kr_map_rehash(kr_map_t *map) {
    const size_t old_alloc = map->alloc;
    kr_map_elem_t *old_table = map->table;
    const size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    kr_map_elem_t *table = new_table<kr_map_elem_t>(new_alloc);
    bool all_qstrs = true;
    for (size_t i = 0; i < old_alloc; ++i) {
        kr_obj_t key = old_table[i].key;
        if (key != KR_OBJ_NULL && key != KR_OBJ_SENTINEL) {
            size_t pos = free_slot(&table[0].key, 2, new_alloc, key_hash(key));
            table[pos] = old_table[i];
            all_qstrs = all_qstrs && kr_obj_is_qstr(key);
        }
    }
    map->alloc = new_alloc;
    map->table = table;
    map->all_keys_are_qstrs = all_qstrs;
    m_free(old_table);
}

namespace {

// After a walk that found no never-used slot, every slot not in use holds a
// deletion mark.
inline bool many_tombstones(size_t alloc, size_t used) { return (alloc - used) * 8 >= alloc; }

// Deletions that leave no never-used slot make every miss walk the whole
// table, and an add then only reuses a deleted slot, so the table never
// recovers by growing. A fresh table of the same size with the live entries
// of [old] reinserted; null when the heap has no room for it.
template <typename E> E *cleared_copy(const E *old, size_t alloc) {
    E *table = static_cast<E *>(m_malloc_maybe(alloc * sizeof(E)));
    if (table != nullptr) {
        std::memset(static_cast<void *>(table), 0, alloc * sizeof(E));
        for (size_t i = 0; i < alloc; ++i) {
            kr_obj_t key = key_of(old[i]);
            if (key != KR_OBJ_NULL && key != KR_OBJ_SENTINEL) {
                table[free_slot(reinterpret_cast<const kr_obj_t *>(table), sizeof(E) / sizeof(kr_obj_t), alloc,
                                key_hash(key))] = old[i];
            }
        }
    }
    return table;
}

// Clears the deletion marks of a map or set; false, leaving it unchanged,
// when the heap has no room for the copy.
template <typename T> bool clear_tombstones(T *container) {
    auto *table = cleared_copy(container->table, container->alloc);
    if (table == nullptr) {
        return false;
    }
    m_free(container->table);
    container->table = table;
    kr_map_note_new_keys();
    note_set_change();
    return true;
}

// After an add of [index] to [map]: a key other than a qstr ends the map's
// all-qstr state, which every remembered absence of a qstr needs, so only
// a qstr moves the key epoch.
inline void note_added_key(kr_map_t *map, kr_obj_t index) {
    if (kr_obj_is_qstr(index)) {
        kr_map_note_new_keys();
    } else {
        map->all_keys_are_qstrs = 0;
    }
}

// The entry the last lookup of a hash-mode map outside the identifier paths
// returned (possibly of another map, or freed since). A key is looked up
// again at once so often (d[k] = d.get(k, 0) + 1; k in d, then d[k]) that
// the entry is tried first: a slot of the map's own table holding the very
// word looked up is the entry a probe would find, as a table holds no two
// equal keys. It is compared with the table's bounds before it is read.
// (Static storage is no root of the collector: these words keep nothing
// alive.)
kr_map_elem_t *last_entry;
inline void remember_entry(kr_map_elem_t *e) { last_entry = e; }

// Where the last miss of a small int or str value in a hash-mode table
// ended, for an add of the same key word right after (x = d.get(k, 0),
// then d[k] = ...): the first deleted slot on its chain, else the
// never-used slot that ended it. Every add or removal forgets it, and it
// holds only for the same table in the same key epoch (a table made at the
// address of a freed one moves the epoch). 16 bytes.
struct remembered_miss_t {
    const kr_map_elem_t *table;
    kr_obj_t key;
    kr_map_elem_t *slot;
    uint32_t epoch;
};
remembered_miss_t last_miss;

inline void forget_miss() { last_miss.key = KR_OBJ_NULL; }
inline void remember_miss(const kr_map_t *map, kr_obj_t key, kr_map_elem_t *slot) {
    last_miss = {map->table, key, slot, kr_map_key_epoch};
}

// Adds [index] where the last miss found room for it, when that miss was
// of this key in this table as it still is; null otherwise.
inline kr_map_elem_t *add_at_remembered_miss(kr_map_t *map, kr_obj_t index) {
    if (last_miss.key != index || last_miss.table != map->table || last_miss.epoch != kr_map_key_epoch) {
        return nullptr;
    }
    kr_map_elem_t *const slot = last_miss.slot;
    forget_miss();
    ++map->used;
    slot->key = index;
    slot->value = KR_OBJ_NULL;
    note_added_key(map, index);
    remember_entry(slot);
    return slot;
}

// The entry of [index] in the hash-mode [map] when it is the one last
// returned, removed when the kind says so; null otherwise.
inline kr_map_elem_t *remembered_entry(kr_map_t *map, kr_obj_t index, kr_map_lookup_kind_t lookup_kind) {
    kr_map_elem_t *const e = last_entry;
    kr_map_elem_t *const table = map->table;
    const uintptr_t off = uintptr_t(e) - uintptr_t(table);
    if (off < map->alloc * sizeof(kr_map_elem_t) && off % sizeof(kr_map_elem_t) == 0 && e->key == index) {
        if (lookup_kind == KR_MAP_LOOKUP_REMOVE_IF_FOUND) {
            --map->used;
            forget_miss();
            e->key = removed_mark(next_slot(e, table, table + map->alloc)->key);
        }
        return e;
    }
    return nullptr;
}

// Adds the qstr [index], known to be absent, to a hash-mode map of qstr
// keys: no key needs comparing, the entry goes to the first never-used or
// deleted slot of its chain, and a table full of live entries grows first.
kr_map_elem_t *add_absent_qstr(kr_map_t *map, kr_obj_t index) {
    if (map->used == map->alloc) {
        kr_map_rehash(map);
    }
    kr_map_elem_t *const table = map->table;
    kr_map_elem_t *const end = table + map->alloc;
    kr_map_elem_t *slot = table + probe_start(key_hash(index), map->alloc);
    while (slot->key != KR_OBJ_NULL && slot->key != KR_OBJ_SENTINEL) {
        slot = next_slot(slot, table, end);
    }
    ++map->used;
    forget_miss();
    slot->key = index;
    slot->value = KR_OBJ_NULL;
    kr_map_note_new_keys();
    return slot;
}

// The probe of a hash-mode table, made for one kind of probe key (and for
// identity comparison), so that no test of the kind is made per slot.
template <bool IDENTITY, probe_key_t::kind_t KIND>
kr_map_elem_t *probe_hashed(kr_map_t *map, kr_obj_t index, kr_map_lookup_kind_t lookup_kind, size_t hash,
                            const probe_key_t &probe) {
    const bool add = lookup_kind == KR_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    const bool remove = lookup_kind == KR_MAP_LOOKUP_REMOVE_IF_FOUND;
    for (;;) {
    again:
        if (map->alloc == 0) {
            if (!add) {
                return nullptr;
            }
            kr_map_rehash(map);
        }
        kr_map_elem_t *const table = map->table;
        kr_map_elem_t *const end = table + map->alloc;
        kr_map_elem_t *slot = table + probe_start(hash, map->alloc);
        kr_map_elem_t *avail = nullptr;
        const size_t alloc = map->alloc;
        size_t n = alloc;
        for (; n != 0; --n) {
            const kr_obj_t key = slot->key;
            if (key == KR_OBJ_NULL) {
                if (avail == nullptr) {
                    avail = slot;
                }
                if (!add) {
                    if (IDENTITY || KIND != probe_key_t::OTHER) {
                        remember_miss(map, index, avail);
                    }
                    return nullptr;
                }
                break;
            }
            if (key == KR_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
                slot = next_slot(slot, table, end);
                continue;
            }
            bool match = key == index;
            if (!match && !IDENTITY) {
                const quick_eq_t q = quick_equal_as<KIND>(key, probe);
                if (q != quick_eq_t::UNKNOWN) {
                    match = q == quick_eq_t::YES;
                } else {
                    match = kr_obj_equal(key, index);
                    if (map->table != table || map->alloc != alloc || slot->key != key) {
                        // The key's __eq__ changed the map under the probe.
                        goto again;
                    }
                }
            }
            if (match) {
                if (remove) {
                    --map->used;
                    forget_miss();
                    slot->key = removed_mark(next_slot(slot, table, end)->key);
                }
                remember_entry(slot);
                return slot;
            }
            slot = next_slot(slot, table, end);
        }

        if (!add) {
            return nullptr;
        }
        if (n == 0 && avail != nullptr && many_tombstones(alloc, map->used) && clear_tombstones(map)) {
            continue; // every slot was live or deleted: probe the cleared table
        }
        if (avail != nullptr) {
            ++map->used;
            forget_miss();
            avail->key = index;
            avail->value = KR_OBJ_NULL;
            note_added_key(map, index);
            remember_entry(avail);
            return avail;
        }
        // Full of live entries: grow and probe again.
        kr_map_rehash(map);
    }
}

// Every lookup but the identifier paths of kr_map_lookup.
__attribute__((noinline)) kr_map_elem_t *lookup_general(kr_map_t *map, kr_obj_t index,
                                                        kr_map_lookup_kind_t lookup_kind) {
    const bool add = lookup_kind == KR_MAP_LOOKUP_ADD_IF_NOT_FOUND;
    const bool remove = lookup_kind == KR_MAP_LOOKUP_REMOVE_IF_FOUND;

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !kr_obj_is_qstr(index)) {
        if (kr_obj_is_exact_type(index, &kr_type_str)) {
            // A heap str may hold the text of a qstr key.
            compare_only_ptrs = false;
        } else if (!add) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        // Ordered tables are searched without hashing; a heap str's hash
        // may then be unknown (0), which the text comparison allows for.
        const probe_key_t probe = compare_only_ptrs ? probe_key_t{} : make_probe_key(index, 0);
    again_ordered:
        kr_map_elem_t *const table = map->table;
        kr_map_elem_t *const top = table + map->used;
        for (kr_map_elem_t *elem = table; elem < top; ++elem) {
            const kr_obj_t key = elem->key;
            bool match = key == index;
            if (!match && !compare_only_ptrs) {
                const quick_eq_t q = quick_equal(key, probe);
                if (q != quick_eq_t::UNKNOWN) {
                    match = q == quick_eq_t::YES;
                } else {
                    match = kr_obj_equal(key, index);
                    if (map->table != table || map->table + map->used != top || elem->key != key) {
                        // The key's __eq__ changed the map under the scan.
                        goto again_ordered;
                    }
                }
            }
            if (match) {
                if (remove) {
                    kr_obj_t value = elem->value;
                    --map->used;
                    forget_miss();
                    std::memmove(elem, elem + 1, size_t(top - elem - 1) * sizeof(kr_map_elem_t));
                    elem = map->table + map->used;
                    elem->key = KR_OBJ_NULL;
                    elem->value = value;
                }
                return elem;
            }
        }
        if (!add) {
            return nullptr;
        }
        if (map->used == map->alloc) {
            size_t old_alloc = map->alloc;
            map->table = m_renew<kr_map_elem_t>(map->table, old_alloc + 4);
            std::memset(map->table + old_alloc, 0, 4 * sizeof(kr_map_elem_t));
            map->alloc = old_alloc + 4;
        }
        kr_map_elem_t *elem = map->table + map->used;
        ++map->used;
        forget_miss();
        kr_map_note_new_keys();
        elem->key = index;
        elem->value = KR_OBJ_NULL;
        if (!kr_obj_is_qstr(index)) {
            map->all_keys_are_qstrs = 0;
        }
        return elem;
    }

    if (map->alloc == 0) {
        if (!add) {
            return nullptr;
        }
        kr_map_rehash(map);
    }

    if (kr_map_elem_t *const e = remembered_entry(map, index, lookup_kind)) {
        return e;
    }
    if (add) {
        if (kr_map_elem_t *const e = add_at_remembered_miss(map, index)) {
            return e;
        }
    }
    const size_t hash = key_hash(index);
    if (compare_only_ptrs) {
        return probe_hashed<true, probe_key_t::OTHER>(map, index, lookup_kind, hash, probe_key_t{});
    }
    const probe_key_t probe = make_probe_key(index, hash);
    switch (probe.kind) {
    case probe_key_t::STR:
        return probe_hashed<false, probe_key_t::STR>(map, index, lookup_kind, hash, probe);
    case probe_key_t::SMALL_INT:
        return probe_hashed<false, probe_key_t::SMALL_INT>(map, index, lookup_kind, hash, probe);
    default:
        return probe_hashed<false, probe_key_t::OTHER>(map, index, lookup_kind, hash, probe);
    }
}

} // namespace

kr_map_elem_t *kr_map_lookup(kr_map_t *map, kr_obj_t index, kr_map_lookup_kind_t lookup_kind) {
    // A fixed table is never modified (dict refuses before it gets here).
    KR_ASSERT(!map->is_fixed || lookup_kind == KR_MAP_LOOKUP);
    if (map->all_keys_are_qstrs && kr_obj_is_qstr(index) && lookup_kind != KR_MAP_LOOKUP_REMOVE_IF_FOUND) {
        // The identifier paths: a qstr among qstr keys matches by identity
        // only, so the search is a run of word comparisons.
        kr_map_elem_t *const table = map->table;
        if (map->is_ordered) {
            if (lookup_kind == KR_MAP_LOOKUP) {
                for (kr_map_elem_t *e = table, *top = table + map->used; e != top; ++e) {
                    if (e->key == index) {
                        return e;
                    }
                }
                return nullptr;
            }
        } else if (map->alloc <= SCAN_MAX) {
            // A key present is always on its probe chain, so in a small
            // table a pass over all slots gives the probe's answer without
            // hashing or dividing; tables grow only when full, so a probe
            // for a missing key would walk nearly the whole table anyway.
            for (kr_map_elem_t *e = table, *end = table + map->alloc; e != end; ++e) {
                if (e->key == index) {
                    return e;
                }
            }
            return lookup_kind == KR_MAP_LOOKUP ? nullptr : add_absent_qstr(map, index);
        } else if (lookup_kind == KR_MAP_LOOKUP) {
            kr_map_elem_t *const end = table + map->alloc;
            kr_map_elem_t *slot = table + probe_start(key_hash(index), map->alloc);
            for (size_t n = map->alloc; n != 0; --n) {
                const kr_obj_t key = slot->key;
                if (key == index) {
                    return slot;
                }
                if (key == KR_OBJ_NULL) {
                    return nullptr;
                }
                slot = next_slot(slot, table, end);
            }
            return nullptr;
        }
    }
    if (kr_obj_is_small_int(index) && !map->is_ordered && map->alloc != 0) {
        const bool add = lookup_kind == KR_MAP_LOOKUP_ADD_IF_NOT_FOUND;
        if (map->all_keys_are_qstrs && !add) {
            return nullptr;
        }
        if (kr_map_elem_t *const e = remembered_entry(map, index, lookup_kind)) {
            return e;
        }
        if (add) {
            if (kr_map_elem_t *const e = add_at_remembered_miss(map, index)) {
                return e;
            }
        }
        for (;;) {
            kr_map_elem_t *const table = map->table;
            const int_probe_result_t r =
                probe_small_int<2>(&table->key, map->alloc, probe_start(key_hash(index), map->alloc), index);
            kr_map_elem_t *slot;
            switch (r.how) {
            case int_probe_t::FOUND:
                slot = reinterpret_cast<kr_map_elem_t *>(r.slot);
                if (lookup_kind == KR_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    --map->used;
                    forget_miss();
                    slot->key = removed_mark(next_slot(slot, table, table + map->alloc)->key);
                }
                remember_entry(slot);
                return slot;
            case int_probe_t::ABSENT:
                slot = reinterpret_cast<kr_map_elem_t *>(r.avail != nullptr ? r.avail : r.slot);
                if (!add) {
                    remember_miss(map, index, slot);
                    return nullptr;
                }
                break;
            case int_probe_t::FULL:
                if (!add) {
                    return nullptr;
                }
                if (r.avail == nullptr) {
                    kr_map_rehash(map); // full of live entries
                    continue;
                }
                if (many_tombstones(map->alloc, map->used) && clear_tombstones(map)) {
                    continue;
                }
                slot = reinterpret_cast<kr_map_elem_t *>(r.avail);
                break;
            default:
                return lookup_general(map, index, lookup_kind); // a key that may equal it
            }
            if (!add) {
                return nullptr;
            }
            ++map->used;
            forget_miss();
            slot->key = index;
            slot->value = KR_OBJ_NULL;
            map->all_keys_are_qstrs = 0;
            remember_entry(slot);
            return slot;
        }
    }
    return lookup_general(map, index, lookup_kind);
}

// ---------------------------------------------------------------------------
// Sets.
// ---------------------------------------------------------------------------
void kr_set_init(kr_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = new_table<kr_obj_t>(n);
}

void kr_set_rehash(kr_set_t *set) {
    const size_t old_alloc = set->alloc;
    kr_obj_t *old_table = set->table;
    const size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    kr_obj_t *table = new_table<kr_obj_t>(new_alloc);
    for (size_t i = 0; i < old_alloc; ++i) {
        kr_obj_t elem = old_table[i];
        if (elem != KR_OBJ_NULL && elem != KR_OBJ_SENTINEL) {
            table[free_slot(table, 1, new_alloc, key_hash(elem))] = elem;
        }
    }
    set->alloc = new_alloc;
    set->table = table;
    m_free(old_table);
}

namespace {

// Membership of small ints in the set of small ints asked about most lately
// while it stays unchanged (x in s in a loop): after a few probes of the
// same table at the same set epoch, its values are marked in a bitmap, and
// further probes read one bit. 512 bytes of bitmap in static storage, so a
// set qualifies when its values span at most 4096.
constexpr uint32_t MEMBER_SPAN_MAX = 4096;
constexpr uint32_t MEMBER_PROBES_BEFORE_MARKING = 8;
struct member_bitmap_t {
    const kr_obj_t *table; // the table counted or marked
    uint32_t epoch;        // set_epoch when counting began
    uint32_t probes;       // probes counted; past the threshold: marked, or not markable
    kr_int_t low;
    uint32_t span; // 0: no marks
    uint32_t bits[MEMBER_SPAN_MAX / 32];
};
member_bitmap_t member_bitmap;

// Marks the values of [set] when they are all small ints within the span.
void mark_members(const kr_set_t *set) {
    member_bitmap_t &b = member_bitmap;
    b.span = 0;
    kr_int_t low, high;
    if (!small_int_range(set, &low, &high) || uint32_t(high - low) >= MEMBER_SPAN_MAX) {
        return;
    }
    const uint32_t span = uint32_t(high - low) + 1;
    std::memset(b.bits, 0, (span + 31) / 32 * sizeof(uint32_t));
    for (size_t i = 0; i < set->alloc; ++i) {
        const kr_obj_t e = set->table[i];
        if (e != KR_OBJ_NULL && e != KR_OBJ_SENTINEL) {
            const uint32_t off = uint32_t(kr_obj_small_int_value(e) - low);
            b.bits[off / 32] |= uint32_t(1) << (off % 32);
        }
    }
    b.low = low;
    b.span = span;
}

// Whether the small int [index] is in [set], when the bitmap can tell:
// 1 yes, 0 no, -1 unknown (the caller probes).
inline int marked_member(const kr_set_t *set, kr_obj_t index) {
    member_bitmap_t &b = member_bitmap;
    if (b.table != set->table || b.epoch != set_epoch) {
        b.table = set->table;
        b.epoch = set_epoch;
        b.probes = 1;
        b.span = 0;
        return -1;
    }
    if (b.probes <= MEMBER_PROBES_BEFORE_MARKING) {
        if (++b.probes <= MEMBER_PROBES_BEFORE_MARKING) {
            return -1;
        }
        mark_members(set);
    }
    if (b.span == 0) {
        return -1;
    }
    const uint32_t off = uint32_t(kr_obj_small_int_value(index) - b.low);
    return off < b.span && ((b.bits[off / 32] >> (off % 32)) & 1) != 0 ? 1 : 0;
}

} // namespace

kr_obj_t kr_set_lookup(kr_set_t *set, kr_obj_t index, kr_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & KR_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & KR_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return KR_OBJ_NULL;
        }
        kr_set_rehash(set);
    }
    if (lookup_kind == KR_MAP_LOOKUP && kr_obj_is_small_int(index)) {
        const int marked = marked_member(set, index);
        if (marked >= 0) {
            return marked != 0 ? index : KR_OBJ_NULL;
        }
    }
    const size_t hash = key_hash(index);
    if (kr_obj_is_small_int(index)) {
        for (;;) {
            kr_obj_t *const table = set->table;
            const int_probe_result_t r = probe_small_int<1>(table, set->alloc, probe_start(hash, set->alloc), index);
            kr_obj_t *slot;
            if (r.how == int_probe_t::FOUND) {
                if (remove) {
                    --set->used;
                    note_set_change();
                    *r.slot = removed_mark(*next_slot(r.slot, table, table + set->alloc));
                }
                return index;
            }
            if (r.how == int_probe_t::ABSENT) {
                slot = r.avail != nullptr ? r.avail : r.slot;
            } else if (r.how == int_probe_t::FULL) {
                if (!add) {
                    return KR_OBJ_NULL;
                }
                if (r.avail == nullptr) {
                    kr_set_rehash(set); // full of live elements
                    continue;
                }
                if (many_tombstones(set->alloc, set->used) && clear_tombstones(set)) {
                    continue;
                }
                slot = r.avail;
            } else {
                break; // an element that may equal it: the general probe compares
            }
            if (!add) {
                return KR_OBJ_NULL;
            }
            ++set->used;
            note_set_change();
            *slot = index;
            return index;
        }
    }
    const probe_key_t probe = make_probe_key(index, hash);
    for (;;) {
    again:
        if (set->alloc == 0) {
            if (!add) {
                return KR_OBJ_NULL;
            }
            kr_set_rehash(set);
        }
        kr_obj_t *const table = set->table;
        kr_obj_t *const end = table + set->alloc;
        kr_obj_t *slot = table + probe_start(hash, set->alloc);
        kr_obj_t *avail = nullptr;
        const size_t alloc = set->alloc;
        size_t n = alloc;
        for (; n != 0; --n) {
            const kr_obj_t elem = *slot;
            if (elem == KR_OBJ_NULL) {
                if (!add) {
                    return KR_OBJ_NULL;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                break;
            }
            if (elem == KR_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
                slot = next_slot(slot, table, end);
                continue;
            }
            bool match = elem == index;
            if (!match) {
                const quick_eq_t q = quick_equal(elem, probe);
                if (q != quick_eq_t::UNKNOWN) {
                    match = q == quick_eq_t::YES;
                } else {
                    match = kr_obj_equal(elem, index);
                    if (set->table != table || set->alloc != alloc || *slot != elem) {
                        // The element's __eq__ changed the set under the probe.
                        goto again;
                    }
                }
            }
            if (match) {
                if (remove) {
                    --set->used;
                    note_set_change();
                    *slot = removed_mark(*next_slot(slot, table, end));
                }
                return elem;
            }
            slot = next_slot(slot, table, end);
        }

        if (!add) {
            return KR_OBJ_NULL;
        }
        if (n == 0 && avail != nullptr && many_tombstones(alloc, set->used) && clear_tombstones(set)) {
            continue;
        }
        if (avail != nullptr) {
            ++set->used;
            note_set_change();
            *avail = index;
            return index;
        }
        kr_set_rehash(set);
    }
}

kr_obj_t kr_set_remove_first(kr_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        if (kr_set_slot_is_filled(set, pos)) {
            kr_obj_t elem = set->table[pos];
            --set->used;
            note_set_change();
            set->table[pos] = removed_mark(set->table[pos + 1 == set->alloc ? 0 : pos + 1]);
            return elem;
        }
    }
    return KR_OBJ_NULL;
}

void kr_set_clear(kr_set_t *set) {
    note_set_change();
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
