// The slot hints and remembered absences behind kr_map_find_qstr_hinted.
// A hint is only ever a guess checked against the map before use, so the
// table needs no invalidation and survives from one interpreter run to the
// next harmlessly; an absence holds only under the key epoch it was seen
// at, which every new table moves.
#include "py/map_qstr_find.h"

static_assert((KR_MAP_QSTR_HINT_COUNT & (KR_MAP_QSTR_HINT_COUNT - 1)) == 0);

// Zero-initialised: slot 0 is a guess like any other.
uint16_t kr_map_qstr_slot_hints[KR_MAP_QSTR_HINT_COUNT];

static_assert(sizeof(void *) != 4 || sizeof(kr_map_qstr_miss_t) * KR_MAP_QSTR_MISS_COUNT == 160);
static_assert((KR_MAP_QSTR_MISS_COUNT & (KR_MAP_QSTR_MISS_COUNT - 1)) == 0);

// Zero-initialised: no entry matches a live map (the map word is inverted).
kr_map_qstr_miss_t kr_map_qstr_misses[KR_MAP_QSTR_MISS_COUNT];

kr_map_elem_t *kr_map_find_qstr_and_hint(kr_map_t *map, uint16_t *hint, qstr q) {
    kr_map_elem_t *e = kr_map_find_qstr(map, q);
    if (e != nullptr) {
        if (size_t(e - map->table) < 0xffff) {
            *hint = uint16_t(e - map->table);
        }
    } else if (!map->is_ordered && map->all_keys_are_qstrs && map->alloc != 0) {
        kr_map_qstr_miss_t &m = kr_map_qstr_miss_entry(map, q);
        m.map = ~uintptr_t(map);
        m.table = ~uintptr_t(map->table);
        m.used = uint32_t(map->used);
        m.epoch = kr_map_key_epoch;
        m.q = uint32_t(q);
    }
    return e;
}
