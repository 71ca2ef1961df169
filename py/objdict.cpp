// dict: the record and the making of an empty dict. The dict's operations
// and methods are built on kr_map_t.
#include "py/objdict.h"

#include "py/obj_linkage.h"
#include "py/runtime.h"

void kr_obj_dict_init(kr_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &kr_type_dict;
    kr_map_init(&dict->map, n_args);
}

kr_obj_t kr_obj_new_dict(size_t n_args) {
    kr_obj_dict_t *dict = kr_obj_malloc<kr_obj_dict_t>(&kr_type_dict);
    kr_map_init(&dict->map, n_args);
    return kr_obj_from_ptr(dict);
}

namespace {
kr_obj_t dict_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 0 || n_kw != 0) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("dict() with arguments"));
    }
    return kr_obj_new_dict(0);
}
} // namespace

constinit const kr_obj_type_t kr_type_dict = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON, KR_QSTR_dict, KR_TYPE_SLOTS(dict_make_new, kr_obj_dict_print, kr_obj_dict_unary_op, kr_obj_dict_binary_op,
                  kr_obj_dict_subscr, kr_obj_dict_getiter)};
