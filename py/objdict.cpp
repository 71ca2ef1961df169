// dict: the record and the making of an empty dict. The dict's operations
// and methods are built on kr_map_t (py/objdict_ops.cpp and
// py/objdict_methods.cpp). Equality is asked across types so that a dict
// and an OrderedDict compare by contents whichever side either is on.
#include "py/objdict.h"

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

constinit const kr_obj_type_t kr_type_dict = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON | KR_TYPE_FLAG_EQ_OTHER_TYPES, KR_QSTR_dict,
    KR_TYPE_SLOTS(kr_obj_dict_make_new, kr_obj_dict_print, kr_obj_dict_unary_op, kr_obj_dict_binary_op,
                  kr_obj_dict_subscr, kr_obj_dict_getiter, &kr_obj_dict_locals_dict)};
