// Hash maps and sets. Hash tables use open addressing with linear probing
// and grow only when completely full (of live entries and tombstones),
// through a fixed list of mostly prime capacities. A removed entry leaves a
// tombstone, or a never-used slot when the next slot is never used, so that
// runs of tombstones do not build up at the ends of probe chains.
#include "py/map.h"

#include <cstring>

#include "py/fatal.h"
#include "py/malloc.h"
#include "py/obj_linkage.h"
#include "py/runtime.h"

namespace {

constexpr uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691, 919,
    1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(sizeof(hash_allocation_sizes) / sizeof(hash_allocation_sizes[0]) == 34);

// Hash of a key as an unsigned number: a qstr word's stored hash, otherwise
// the generic hash operation (TypeError for unhashable keys).
size_t key_hash(kr_obj_t key) {
    if (kr_obj_is_qstr(key)) {
        return qstr_hash(kr_obj_qstr_value(key));
    }
    if (kr_obj_is_small_int(key)) {
        return size_t(kr_obj_small_int_value(key)); // small ints hash to themselves
    }
    kr_obj_t h = kr_unary_op(KR_UNARY_OP_HASH, key);
    if (kr_obj_is_small_int(h)) {
        return size_t(kr_obj_small_int_value(h));
    }
    return size_t(kr_obj_get_int_truncated(h));
}

// A zeroed table of [n] entries (none for 0); MemoryError on failure.
template <typename T> T *new_table(size_t n) { return n == 0 ? nullptr : m_new<T>(n); }

// What a removed slot becomes, given the key of the slot after it: never
// used when that one is never used (no probe chain can continue past it),
// else a tombstone.
inline kr_obj_t removed_mark(kr_obj_t next_key) { return next_key == KR_OBJ_NULL ? KR_OBJ_NULL : KR_OBJ_SENTINEL; }

// Key equality for lookups. Two different words that are both small ints,
// or both qstrs, are different values (a string is interned only once), so
// the common mismatches on a probe chain cost no call.
inline bool keys_equal(kr_obj_t a, kr_obj_t b, bool compare_only_ptrs) {
    if (a == b) {
        return true;
    }
    if (compare_only_ptrs || (kr_obj_is_small_int(a) && kr_obj_is_small_int(b)) ||
        (kr_obj_is_qstr(a) && kr_obj_is_qstr(b))) {
        return false;
    }
    return kr_obj_equal(a, b);
}

// The first never-used slot of [table] on the probe chain of [hash]. The
// table is new and has a free slot, and the keys moved into it are known to
// be distinct, so no comparison is needed.
inline size_t free_slot(const kr_obj_t *keys, size_t stride, size_t alloc, size_t hash) {
    size_t pos = hash % alloc;
    while (keys[pos * stride] != KR_OBJ_NULL) {
        pos = (pos + 1) % alloc;
    }
    return pos;
}

} // namespace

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

kr_map_elem_t *kr_map_lookup(kr_map_t *map, kr_obj_t index, kr_map_lookup_kind_t lookup_kind) {
    // A fixed table is never modified (dict refuses before it gets here).
    KR_ASSERT(!map->is_fixed || lookup_kind == KR_MAP_LOOKUP);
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
        kr_map_elem_t *top = map->table + map->used;
        for (kr_map_elem_t *elem = map->table; elem < top; ++elem) {
            if (keys_equal(elem->key, index, compare_only_ptrs)) {
                if (remove) {
                    kr_obj_t value = elem->value;
                    --map->used;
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

    const size_t hash = key_hash(index);
    for (;;) {
        const size_t start = hash % map->alloc;
        size_t pos = start;
        kr_map_elem_t *avail = nullptr;
        do {
            kr_map_elem_t *slot = &map->table[pos];
            if (slot->key == KR_OBJ_NULL) {
                if (!add) {
                    return nullptr;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                break;
            }
            if (slot->key == KR_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (keys_equal(slot->key, index, compare_only_ptrs)) {
                if (remove) {
                    --map->used;
                    slot->key = removed_mark(map->table[(pos + 1) % map->alloc].key);
                }
                return slot;
            }
            pos = (pos + 1) % map->alloc;
        } while (pos != start);

        if (!add) {
            return nullptr;
        }
        if (avail != nullptr) {
            ++map->used;
            avail->key = index;
            avail->value = KR_OBJ_NULL;
            if (!kr_obj_is_qstr(index)) {
                map->all_keys_are_qstrs = 0;
            }
            return avail;
        }
        // Full of live entries: grow and probe again.
        kr_map_rehash(map);
    }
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

kr_obj_t kr_set_lookup(kr_set_t *set, kr_obj_t index, kr_map_lookup_kind_t lookup_kind) {
    const bool add = (lookup_kind & KR_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool remove = (lookup_kind & KR_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return KR_OBJ_NULL;
        }
        kr_set_rehash(set);
    }
    const size_t hash = key_hash(index);
    for (;;) {
        const size_t start = hash % set->alloc;
        size_t pos = start;
        kr_obj_t *avail = nullptr;
        do {
            kr_obj_t *slot = &set->table[pos];
            if (*slot == KR_OBJ_NULL) {
                if (!add) {
                    return KR_OBJ_NULL;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                break;
            }
            if (*slot == KR_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (keys_equal(*slot, index, false)) {
                kr_obj_t elem = *slot;
                if (remove) {
                    --set->used;
                    *slot = removed_mark(set->table[(pos + 1) % set->alloc]);
                }
                return elem;
            }
            pos = (pos + 1) % set->alloc;
        } while (pos != start);

        if (!add) {
            return KR_OBJ_NULL;
        }
        if (avail != nullptr) {
            ++set->used;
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
            set->table[pos] = removed_mark(set->table[(pos + 1) % set->alloc]);
            return elem;
        }
    }
    return KR_OBJ_NULL;
}

void kr_set_clear(kr_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
