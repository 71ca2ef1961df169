// property: a getter, setter and deleter run by attribute access on
// instances of classes that hold it (classes with special accessors).
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Creates property objects and hands out their accessors. A property is a record with three
// entries, getter, setter and deleter in that order, where None stands for one not given. The
// methods getter, setter and deleter leave the existing record alone and return a copy with one
// entry exchanged, which suits decorators such as @x.setter. kr_obj_property_get exposes the
// entries to C++ callers.
kr_obj_t property_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_, KR_ARG_OBJ, {.u_obj = kr_const_none}},
        {KR_QSTR_, KR_ARG_OBJ, {.u_obj = kr_const_none}},
        {KR_QSTR_, KR_ARG_OBJ, {.u_obj = kr_const_none}},
        {KR_QSTR_doc, KR_ARG_OBJ, {.u_obj = kr_const_none}},
    };
    kr_arg_val_t vals[4];
    kr_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    kr_obj_property_t *p = kr_obj_malloc<kr_obj_property_t>(type);
    p->proxy[0] = vals[ARG_fget].u_obj;
    p->proxy[1] = vals[ARG_fset].u_obj;
    // doc is parsed so that callers may pass it, but its value is not stored in the record.
    p->proxy[2] = vals[ARG_fdel].u_obj;
    return kr_obj_from_ptr(p);
}

// A copy of [self] with accessor [which] replaced by [fun].
kr_obj_t property_with(kr_obj_t self, size_t which, kr_obj_t fun) {
    kr_obj_property_t *p = kr_obj_malloc<kr_obj_property_t>(&kr_type_property);
    const kr_obj_property_t *old = kr_obj_to_ptr<const kr_obj_property_t>(self);
    // Copying first leaves self as it was. With entries (g, None, None), which = 1 and fun = s,
    // the new record holds (g, s, None).
    for (size_t i = 0; i < 3; ++i) {
        p->proxy[i] = old->proxy[i];
    }
    p->proxy[which] = fun;
    return kr_obj_from_ptr(p);
}

kr_obj_t property_getter(kr_obj_t self, kr_obj_t fun) { return property_with(self, 0, fun); }
kr_obj_t property_setter(kr_obj_t self, kr_obj_t fun) { return property_with(self, 1, fun); }
kr_obj_t property_deleter(kr_obj_t self, kr_obj_t fun) { return property_with(self, 2, fun); }
KR_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
KR_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
KR_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

constinit const kr_rom_map_elem_t property_locals_dict_table[] = {
    {KR_ROM_QSTR(KR_QSTR_getter), KR_ROM_PTR(&property_getter_obj)},
    {KR_ROM_QSTR(KR_QSTR_setter), KR_ROM_PTR(&property_setter_obj)},
    {KR_ROM_QSTR(KR_QSTR_deleter), KR_ROM_PTR(&property_deleter_obj)},
};
constinit const kr_obj_dict_t property_locals_dict = KR_CONST_DICT(property_locals_dict_table);

} // namespace

constinit const kr_obj_type_t kr_type_property = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_property, KR_TYPE_SLOTS(property_make_new, &property_locals_dict)};

// The pointer refers into the record itself, so it is good only while the property is alive.
// self_in must be a property, as no check is made here.
const kr_obj_t *kr_obj_property_get(kr_obj_t self_in, size_t *n) {
    *n = 3;
    return kr_obj_to_ptr<const kr_obj_property_t>(self_in)->proxy;
}
