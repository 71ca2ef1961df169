// The korvane module: const(), the identity function at run time. In
// compiled source the parser folds const(x) away before it runs.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

kr_obj_t korvane_const(kr_obj_t value) { return value; }
KR_DEFINE_CONST_FUN_OBJ_1(korvane_const_obj, korvane_const);

constinit const kr_rom_map_elem_t korvane_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_korvane)},
    {KR_ROM_QSTR(KR_QSTR_const), KR_ROM_PTR(&korvane_const_obj)},
};

constinit const kr_obj_dict_t korvane_globals = KR_CONST_DICT(korvane_globals_table);

} // namespace

constinit const kr_obj_module_t kr_module_korvane = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&korvane_globals)};
