// Weak stand-ins for what the parser builds constants with but other parts
// of the core provide: bytes objects and the constant errno module. Each is
// overridden by the real definition as soon as that is linked.
#include "py/obj.h"
#include "py/runtime.h"

#define KR_STANDIN __attribute__((weak))

// A module record with no attributes: folding `errno.NAME` then finds nothing.
struct kr_standin_module_t {
    kr_obj_base_t base;
    kr_obj_t globals;
};

namespace {

void standin_module_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {}

constinit const kr_obj_type_t standin_module_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_module, KR_TYPE_SLOTS(standin_module_attr)};

} // namespace

extern const kr_standin_module_t kr_module_errno;
extern KR_STANDIN constinit const kr_standin_module_t kr_module_errno = {{&standin_module_type}, KR_OBJ_NULL};

KR_STANDIN kr_obj_t kr_obj_new_bytes(const byte *data, size_t len) {
    kr_raise_NotImplementedError(KR_ERROR_TEXT("bytes literals are not supported yet"));
}
