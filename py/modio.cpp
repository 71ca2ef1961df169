// The io module: the in-memory streams, and open where a file system is
// linked.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/stream.h"

namespace {

constinit const kr_rom_map_elem_t io_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_io)},
    {KR_ROM_QSTR(KR_QSTR_StringIO), KR_ROM_PTR(&kr_type_stringio)},
    {KR_ROM_QSTR(KR_QSTR_BytesIO), KR_ROM_PTR(&kr_type_bytesio)},
};
constinit const kr_obj_dict_t io_globals = KR_CONST_DICT(io_globals_table);

} // namespace

extern const kr_obj_module_t kr_module_io;
constinit const kr_obj_module_t kr_module_io = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&io_globals)};
