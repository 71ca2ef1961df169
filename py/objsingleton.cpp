// Ellipsis and NotImplemented: constant records of one shared type that
// print their own name.
#include "py/obj.h"
#include "py/print.h"

namespace {
void singleton_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "%q", kr_obj_to_ptr<const kr_obj_singleton_t>(o)->name);
}
} // namespace

constinit const kr_obj_type_t kr_type_singleton = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_singleton, KR_TYPE_SLOTS(singleton_print)};

constinit const kr_obj_singleton_t kr_const_ellipsis_obj = {{&kr_type_singleton}, KR_QSTR_Ellipsis};
constinit const kr_obj_singleton_t kr_const_notimplemented_obj = {{&kr_type_singleton}, KR_QSTR_NotImplemented};
