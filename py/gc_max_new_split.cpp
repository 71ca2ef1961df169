// The largest block the outer heap could supply now: the bound on the size
// of a new heap area. A weak definition: the board's entry may supply its own.
#include "port/supervisor/port.h"
#include "py/gc.h"

__attribute__((weak)) size_t gc_get_max_new_split(void) { return port_heap_get_largest_free_size(); }
