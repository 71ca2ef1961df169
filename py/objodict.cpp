// OrderedDict: a dict whose map keeps insertion order (the map's ordered
// mode); a subclass of dict that shares its slots and adds move_to_end.
#include "py/objdict.h"

constinit const kr_obj_type_t kr_type_ordereddict = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON | KR_TYPE_FLAG_EQ_OTHER_TYPES, KR_QSTR_OrderedDict,
    KR_TYPE_SLOTS(kr_obj_dict_make_new, kr_obj_dict_print, kr_obj_dict_unary_op, kr_obj_dict_binary_op,
                  kr_obj_dict_subscr, kr_obj_dict_getiter, kr_slot_parent{&kr_type_dict},
                  &kr_obj_ordereddict_locals_dict)};
