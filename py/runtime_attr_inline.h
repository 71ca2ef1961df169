// The interpreter's attribute opcodes on instances of Python classes: a
// member the instance holds is read, or rewritten, in place; everything
// else goes to kr_load_attr and kr_store_attr, with the same result.
#pragma once
#include "py/map_qstr_find.h"
#include "py/obj.h"
#include "py/objtype.h"
#include "py/runtime.h"

// kr_load_attr for an instance of a Python class whose members lack [attr].
kr_obj_t kr_load_attr_beyond_members(kr_obj_t base, qstr attr);
// kr_store_attr of a new member [attr] (not __class__) of [base], an
// instance of a Python class without special accessors.
void kr_store_attr_new_member(kr_obj_t base, qstr attr, kr_obj_t value);

// The instance's members when [base] is an instance of a Python class and
// [attr] is not __class__ (whose load gives the type), else null.
inline kr_map_t *kr_py_instance_members(kr_obj_t base, qstr attr) {
    if (!kr_obj_is_obj(base) || attr == KR_QSTR___class__) {
        return nullptr;
    }
    kr_obj_instance_t *o = kr_obj_to_ptr<kr_obj_instance_t>(base);
    return (o->base.type->flags & KR_TYPE_FLAG_PY_CLASS) ? &o->members : nullptr;
}

inline kr_obj_t kr_load_attr_inline(kr_obj_t base, qstr attr) {
    if (kr_map_t *members = kr_py_instance_members(base, attr); members != nullptr) {
        if (kr_map_elem_t *e = kr_obj_instance_find_member(kr_obj_to_ptr<kr_obj_instance_t>(base), attr);
            e != nullptr) {
            return e->value;
        }
        return kr_load_attr_beyond_members(base, attr);
    }
    return kr_load_attr(base, attr);
}

// Without special accessors a store into an instance only adds or replaces
// a member: one already there is rewritten here.
inline void kr_store_attr_inline(kr_obj_t base, qstr attr, kr_obj_t value) {
    if (kr_map_t *members = kr_py_instance_members(base, attr); members != nullptr && value != KR_OBJ_NULL) {
        const kr_obj_type_t *cls = kr_obj_to_ptr<kr_obj_base_t>(base)->type;
        if (!(cls->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS)) {
            kr_map_elem_t *e = kr_obj_instance_find_member(kr_obj_to_ptr<kr_obj_instance_t>(base), attr);
            if (e != nullptr) {
                e->value = value;
            } else {
                kr_store_attr_new_member(base, attr, value);
            }
            return;
        }
    }
    kr_store_attr(base, attr, value);
}
