// Hash maps and sets: the one key/value table of the runtime (dicts, module
// globals, class namespaces, instance members, keyword arguments, constant
// tables of modules and classes) and the value-less table of set objects.
// A map is either a hash table with open addressing and linear probing, or
// an ordered array searched linearly (constant tables, keyword arguments,
// OrderedDict). When every key is an interned string, keys compare by
// identity.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct kr_map_elem_t {
    kr_obj_t key;   // hash mode: KR_OBJ_NULL never used, KR_OBJ_SENTINEL deleted
    kr_obj_t value;
};

// Entries of constant tables in read-only memory; keys are qstr words.
typedef kr_map_elem_t kr_rom_map_elem_t;

// The flag bits and `used` share the first word: flags in bits 0-2 and used
// in bits 3-31. Constant maps in read-only memory are laid out exactly so.
struct kr_map_t {
    size_t all_keys_are_qstrs : 1; // lookups may compare keys by identity
    size_t is_fixed : 1;           // table not owned: never grown, modified or freed
    size_t is_ordered : 1;         // entries 0..used-1 in insertion order
    size_t used : 29;              // live entries
    size_t alloc;                  // capacity in entries
    kr_map_elem_t *table;
};
static_assert(sizeof(kr_map_t) == 3 * sizeof(void *));

// The first word of a constant ordered qstr-keyed map of n entries.
constexpr size_t kr_map_fixed_header_word(size_t n) { return 1 | 2 | 4 | (n << 3); }

struct kr_set_t {
    size_t alloc;
    size_t used;
    kr_obj_t *table; // KR_OBJ_NULL never used, KR_OBJ_SENTINEL deleted, else an element
};

enum kr_map_lookup_kind_t {
    KR_MAP_LOOKUP = 0,
    KR_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    KR_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    KR_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
};

inline bool kr_map_slot_is_filled(const kr_map_t *map, size_t pos) {
    kr_obj_t k = map->table[pos].key;
    return k != KR_OBJ_NULL && k != KR_OBJ_SENTINEL;
}
inline bool kr_set_slot_is_filled(const kr_set_t *set, size_t pos) {
    kr_obj_t e = set->table[pos];
    return e != KR_OBJ_NULL && e != KR_OBJ_SENTINEL;
}

// Counts the times a qstr key may have been written into a map's table:
// every add of a qstr, every new or rebuilt table. Code outside the map
// functions that fills a table (a copy) calls kr_map_note_new_keys. A
// remembered absence of a qstr (py/map_qstr_find.h) holds only while this
// stays the same and the map's keys are all qstrs (an add of any other key
// clears that flag instead of moving the count).
extern uint32_t kr_map_key_epoch;
inline void kr_map_note_new_keys() { ++kr_map_key_epoch; }

// The capacity list hash tables grow through; beyond it, x + x/2 made odd.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void kr_map_init(kr_map_t *map, size_t n);
void kr_map_init_fixed_table(kr_map_t *map, size_t n, const kr_obj_t *table);
void kr_map_deinit(kr_map_t *map);
void kr_map_clear(kr_map_t *map);
void kr_map_rehash(kr_map_t *map);
// The entry of [key], or null. An added entry has the value KR_OBJ_NULL for
// the caller to fill; a removed entry is returned once, outside the live
// range, still holding the removed value, which must be read at once.
kr_map_elem_t *kr_map_lookup(kr_map_t *map, kr_obj_t key, kr_map_lookup_kind_t lookup_kind);

// Fills [map] (hash mode, no table yet) with the entries of [src] as
// adding them one by one in slot order would, table for table, but without
// allocating every size on the way. False, leaving [map] as it was, when
// the keys are not all small ints, qstrs or exact strs or bytes (or other
// one-word values), or the heap has no room: the caller then adds them.
bool kr_map_fill_from(kr_map_t *map, const kr_map_t *src);

void kr_set_init(kr_set_t *set, size_t n);
// The element found, added or removed (bit 0 of the kind adds, bit 1
// removes), or KR_OBJ_NULL.
kr_obj_t kr_set_lookup(kr_set_t *set, kr_obj_t index, kr_map_lookup_kind_t lookup_kind);
void kr_set_rehash(kr_set_t *set);
kr_obj_t kr_set_remove_first(kr_set_t *set);
// Fills [set] (no table yet) with the elements of [src] in slot order, those
// that are (keep) or are not (!keep) in [other] when it is not null, as
// adding them one by one would; false, leaving [set] as it was, for the
// same reasons as kr_map_fill_from (elements of [other] included).
bool kr_set_fill_from(kr_set_t *set, const kr_set_t *src, const kr_set_t *other, bool keep);
void kr_set_clear(kr_set_t *set);
