// Cells: the box through which a function and the functions defined inside
// it share one variable.
#include "py/objfun.h"

constinit const kr_obj_type_t kr_type_cell = {{&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_, KR_TYPE_SLOTS()};

kr_obj_t kr_obj_new_cell(kr_obj_t obj) {
    kr_obj_cell_t *c = kr_obj_malloc<kr_obj_cell_t>(&kr_type_cell);
    c->obj = obj;
    return kr_obj_from_ptr(c);
}
