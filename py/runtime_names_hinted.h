// Name lookup for the interpreter's name opcodes: the same namespaces, order
// and errors as kr_load_name, kr_load_global, kr_store_name and
// kr_store_global, with the slot of each name remembered between uses
// (py/map_qstr_find.h).
#pragma once
#include "py/obj.h"

kr_obj_t kr_load_name_hinted(qstr qst);
kr_obj_t kr_load_global_hinted(qstr qst);
void kr_store_name_hinted(qstr qst, kr_obj_t obj);
void kr_store_global_hinted(qstr qst, kr_obj_t obj);
