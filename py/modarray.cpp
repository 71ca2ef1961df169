// The array module: the typed element store of py/objarray.cpp by name.
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objmodule.h"

namespace {

constinit const kr_rom_map_elem_t array_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_array)},
    {KR_ROM_QSTR(KR_QSTR_array), KR_ROM_PTR(&kr_type_array)},
};
constinit const kr_obj_dict_t array_globals = KR_CONST_DICT(array_globals_table);

} // namespace

extern const kr_obj_module_t kr_module_array;
constinit const kr_obj_module_t kr_module_array = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&array_globals)};
