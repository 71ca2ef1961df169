// Finding an identifier (a qstr key) in a map on the name and attribute
// paths: globals, builtins, module dicts, class dicts and instance members.
// Both helpers give exactly what kr_map_lookup(map, qstr word, KR_MAP_LOOKUP)
// gives; they only take shorter ways to it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

// Hash tables up to this capacity are scanned instead of probed.
inline constexpr size_t KR_MAP_QSTR_SCAN_MAX = 12;

// The entry of [q] in [map], or null. When every key is a qstr, keys match
// by identity, so an ordered table, or a small hash table, is scanned for
// the key word: no hash is read and no division is made, and a missing key
// costs one pass over a few words (hash tables grow only when full, so a
// probe for a missing key walks the whole table anyway). Tombstones and
// never-used slots hold words that are never qstrs.
inline kr_map_elem_t *kr_map_find_qstr(kr_map_t *map, qstr q) {
    const kr_obj_t key = kr_obj_new_qstr(q);
    if (map->all_keys_are_qstrs) {
        size_t n = map->is_ordered ? map->used : map->alloc;
        if (map->is_ordered || n <= KR_MAP_QSTR_SCAN_MAX) {
            kr_map_elem_t *e = map->table;
            for (kr_map_elem_t *end = e + n; e != end; ++e) {
                if (e->key == key) {
                    return e;
                }
            }
            return nullptr;
        }
    }
    return kr_map_lookup(map, key, KR_MAP_LOOKUP);
}

// Remembered slot indexes (py/map_qstr_find.cpp): 256 of them, 512 bytes of
// static storage, keyed by (owner, qstr).
inline constexpr size_t KR_MAP_QSTR_HINT_COUNT = 256;
extern uint16_t kr_map_qstr_slot_hints[KR_MAP_QSTR_HINT_COUNT];

// The search behind a hint that did not hold; it records the slot found.
kr_map_elem_t *kr_map_find_qstr_and_hint(kr_map_t *map, uint16_t *hint, qstr q);

// As kr_map_find_qstr, starting from a remembered slot index. The hint
// table is keyed by ([owner], q): the map itself for a namespace, or the
// class for instance members, whose instances tend to lay their members out
// alike. A hint is used only when that slot of [map] still holds the key
// word (a map never holds one key twice; an ordered table holds live
// entries only below `used`, and every slot of a hash table holding a qstr
// word is live), so nothing that changes, grows or frees a map has to tell
// the hints.
inline uint16_t *kr_map_qstr_hint(const void *owner, qstr q) {
    // Heap records are word aligned; the multiplier spreads neighbouring
    // qstr numbers of one owner over the table.
    return &kr_map_qstr_slot_hints[((uintptr_t(owner) >> 2) ^ (size_t(q) * 37u)) & (KR_MAP_QSTR_HINT_COUNT - 1)];
}

// The entry at [hint] when that slot of [map] still holds [q], else null.
// The slots of an ordered table from `used` on are never-used ones (an
// append fills the first, a removal clears the one it frees at the end), so
// the bound is the capacity in both modes.
inline kr_map_elem_t *kr_map_qstr_hinted_entry(kr_map_t *map, const uint16_t *hint, qstr q) {
    if (*hint < map->alloc && map->table[*hint].key == kr_obj_new_qstr(q)) {
        return &map->table[*hint];
    }
    return nullptr;
}

// Remembered absences (py/map_qstr_find.cpp): 8 of them, 160 bytes of
// static storage. A name looked up in a namespace that lacks it (a builtin
// looked up in a module's globals first, a method looked up in a subclass's
// dict) costs a walk to the end of its probe chain, or a scan of a small
// table, and hash tables grow only when full, so such walks are long. An
// absence is remembered for a hash table of qstr keys, with the table, the
// number of entries and the key epoch it was seen at; it holds while all
// of them are the same (a key can only appear through an add or a new
// table, each of which moves the epoch). Ordered tables are left out:
// instance members are appended to them in place. Addresses are kept
// inverted, so that the collector never takes them for references.
inline constexpr size_t KR_MAP_QSTR_MISS_COUNT = 8;
struct kr_map_qstr_miss_t {
    uintptr_t map;
    uintptr_t table;
    uint32_t used;
    uint32_t epoch;
    uint32_t q;
};
extern kr_map_qstr_miss_t kr_map_qstr_misses[KR_MAP_QSTR_MISS_COUNT];

inline kr_map_qstr_miss_t &kr_map_qstr_miss_entry(const kr_map_t *map, qstr q) {
    return kr_map_qstr_misses[((uintptr_t(map) >> 3) ^ size_t(q)) & (KR_MAP_QSTR_MISS_COUNT - 1)];
}

// Whether [q] is known to be absent from [map].
inline bool kr_map_qstr_known_absent(const kr_map_t *map, qstr q) {
    const kr_map_qstr_miss_t &m = kr_map_qstr_miss_entry(map, q);
    return m.q == q && m.map == ~uintptr_t(map) && m.table == ~uintptr_t(map->table) && m.used == map->used &&
           m.epoch == kr_map_key_epoch && !map->is_ordered && map->all_keys_are_qstrs;
}

inline kr_map_elem_t *kr_map_find_qstr_hinted(kr_map_t *map, const void *owner, qstr q) {
    uint16_t *hint = kr_map_qstr_hint(owner, q);
    if (kr_map_elem_t *e = kr_map_qstr_hinted_entry(map, hint, q); e != nullptr) {
        return e;
    }
    if (kr_map_qstr_known_absent(map, q)) {
        return nullptr;
    }
    return kr_map_find_qstr_and_hint(map, hint, q);
}
