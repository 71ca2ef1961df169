// The collections module: deque, namedtuple and OrderedDict.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Builds the module wholly from constant data: a name-to-object table, wrapped as a dict, becomes
// the module's globals.
extern const kr_obj_type_t kr_type_ordereddict;
// Namespace-scope const objects have internal linkage in C++; this earlier extern lets other files
// link to the definition below.
extern const kr_obj_module_t kr_module_collections;

namespace {

constinit const kr_rom_map_elem_t collections_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_collections)},
    {KR_ROM_QSTR(KR_QSTR_deque), KR_ROM_PTR(&kr_type_deque)},
    {KR_ROM_QSTR(KR_QSTR_namedtuple), KR_ROM_PTR(&kr_namedtuple_obj)},
    {KR_ROM_QSTR(KR_QSTR_OrderedDict), KR_ROM_PTR(&kr_type_ordereddict)},
};

constinit const kr_obj_dict_t collections_globals = KR_CONST_DICT(collections_globals_table);

} // namespace

// The cast only fits the field's pointer type; the dict stays const, so writing through it is
// undefined behaviour.
constinit const kr_obj_module_t kr_module_collections = {{&kr_type_module},
                                                        const_cast<kr_obj_dict_t *>(&collections_globals)};
