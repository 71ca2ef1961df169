// The slot hints behind kr_map_find_qstr_hinted: 256 remembered slot
// indexes (512 bytes of static storage), each only ever a guess that is
// checked against the map before use, so the table needs no invalidation and
// survives from one interpreter run to the next harmlessly.
#include "py/map_qstr_find.h"

#include <cstdint>

namespace {

constexpr size_t HINT_COUNT = 256;
static_assert((HINT_COUNT & (HINT_COUNT - 1)) == 0);

// Zero-initialised: slot 0 is a guess like any other.
uint16_t slot_hints[HINT_COUNT];

inline size_t hint_index(const void *owner, qstr q) {
    // Heap records are word aligned; the multiplier spreads neighbouring
    // qstr numbers of one owner over the table.
    return ((uintptr_t(owner) >> 2) ^ (size_t(q) * 37u)) & (HINT_COUNT - 1);
}

} // namespace

kr_map_elem_t *kr_map_find_qstr_hinted(kr_map_t *map, const void *owner, qstr q) {
    uint16_t &hint = slot_hints[hint_index(owner, q)];
    const kr_obj_t key = kr_obj_new_qstr(q);
    // An ordered table holds live entries only below `used`; a hash table's
    // slots that hold a qstr word are all live.
    const size_t limit = map->is_ordered ? map->used : map->alloc;
    if (hint < limit && map->table[hint].key == key) {
        return &map->table[hint];
    }
    kr_map_elem_t *e = kr_map_find_qstr(map, q);
    if (e != nullptr && size_t(e - map->table) < 0xffff) {
        hint = uint16_t(e - map->table);
    }
    return e;
}
