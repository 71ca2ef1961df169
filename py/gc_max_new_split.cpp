// The largest block the outer heap could supply now: the bound on the size
// of a new heap area. A weak definition: the board's entry may supply its own.
// And the room for growth that only saves collections.
#include "port/supervisor/port.h"
#include "py/gc.h"

__attribute__((weak)) size_t gc_get_max_new_split(void) { return port_heap_get_largest_free_size(); }

size_t gc_get_optional_growth_room(unsigned fraction) {
    size_t share = port_heap_get_total_size() / fraction, used = port_heap_get_used_size();
    return used < share ? share - used : 0;
}
