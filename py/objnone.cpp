// NoneType: None is the immediate word 0x0e and has no record; the type only prints.
#include "py/obj.h"
#include "py/print.h"

namespace {
void none_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_print_str(print, kind == PRINT_JSON ? "null" : "None");
}
} // namespace

constinit const kr_obj_type_t kr_type_NoneType = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON, KR_QSTR_NoneType, KR_TYPE_SLOTS(none_print)};
