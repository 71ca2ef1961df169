// object: the root of every class. object() is a bare record; the methods
// __init__, __new__, __setattr__ and __delattr__ are what a Python class
// reaches through super() or object.<name>.
#include "py/objobject.h"

#include "py/obj.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Supplies the behaviour that Python classes inherit from object. Calling object() makes a bare
// record and refuses arguments, while __new__, __setattr__ and __delattr__ work on Python classes
// or their instances and raise TypeError for other types. The two attribute functions share one
// path: py_class_instance checks the object, attr_name_key turns the name into an interned key,
// and then the instance's members are changed. The table at the end exposes the functions to
// Python code.
kr_obj_t object_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 0 || n_kw != 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("object() takes no arguments"));
    }
    return kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&kr_type_object));
}

// The instance a Python-class method works on, or TypeError.
kr_obj_instance_t *py_class_instance(kr_obj_t self_in) {
    // Immediate values and null are ruled out before the type's flags are read.
    if (!kr_obj_is_obj(self_in) || self_in == KR_OBJ_NULL ||
        !(kr_obj_get_type(self_in)->flags & KR_TYPE_FLAG_PY_CLASS)) {
        kr_raise_TypeError(KR_ERROR_TEXT("arg must be user-type"));
    }
    return kr_obj_to_ptr<kr_obj_instance_t>(self_in);
}

// An attribute name must be a string (a heap str is interned for the map).
kr_obj_t attr_name_key(kr_obj_t name) {
    if (kr_obj_is_qstr(name)) {
        return name;
    }
    if (!kr_obj_is_exact_type(name, &kr_type_str)) {
        kr_raise_TypeError(nullptr);
    }
    size_t len;
    const char *data = kr_obj_str_get_data(name, &len);
    return kr_obj_new_qstr(qstr_from_strn(data, len));
}

} // namespace

// Does nothing, so a chain of super().__init__() calls has a place to end.
kr_obj_t kr_obj_object___init__(kr_obj_t self) { return kr_const_none; }

kr_obj_t kr_obj_object___new__(kr_obj_t cls) {
    // cls must be known to be a type record before its flags are read, hence the order of the
    // tests. Built-in types such as int fail the second one.
    if (!kr_obj_is_exact_type(cls, &kr_type_type) ||
        !(kr_obj_to_ptr<const kr_obj_type_t>(cls)->flags & KR_TYPE_FLAG_PY_CLASS)) {
        kr_raise_TypeError(KR_ERROR_TEXT("arg must be user-type"));
    }
    const kr_obj_type_t *native_base = nullptr;
    return kr_obj_new_instance(kr_obj_to_ptr<const kr_obj_type_t>(cls), &native_base);
}

kr_obj_t kr_obj_object___setattr__(kr_obj_t self, kr_obj_t name, kr_obj_t value) {
    kr_obj_instance_t *inst = py_class_instance(self);
    kr_obj_t key = attr_name_key(name);
    // Stores without consulting the class's own __setattr__, so an override can call this to set a
    // value and not recurse.
    kr_obj_instance_store_member(kr_obj_from_ptr(inst), kr_obj_qstr_value(key), value);
    return kr_const_none;
}

kr_obj_t kr_obj_object___delattr__(kr_obj_t self, kr_obj_t name) {
    kr_obj_instance_t *inst = py_class_instance(self);
    kr_obj_t key = attr_name_key(name);
    // Lookup and removal are one step, and null means the name was not there. Only the instance's
    // members are searched, so deleting an attribute that lives on the class raises
    // AttributeError.
    if (kr_map_lookup(&inst->members, key, KR_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        kr_raise_msg(&kr_type_AttributeError, KR_ERROR_TEXT("no such attribute"));
    }
    return kr_const_none;
}

namespace {

constinit const kr_obj_fun_builtin_fixed_t object___init___obj = {{&kr_type_fun_builtin_1}, {._1 = kr_obj_object___init__}};
constinit const kr_obj_fun_builtin_fixed_t object___new___fun_obj = {{&kr_type_fun_builtin_1}, {._1 = kr_obj_object___new__}};
// The staticmethod wrapper keeps attribute lookup from binding a first argument: object.__new__(C)
// passes just C.
constinit const kr_obj_static_class_method_t object___new___obj = {{&kr_type_staticmethod}, KR_ROM_PTR(&object___new___fun_obj)};
constinit const kr_obj_fun_builtin_fixed_t object___setattr___obj = {{&kr_type_fun_builtin_3}, {._3 = kr_obj_object___setattr__}};
constinit const kr_obj_fun_builtin_fixed_t object___delattr___obj = {{&kr_type_fun_builtin_2}, {._2 = kr_obj_object___delattr__}};

const kr_rom_map_elem_t object_locals_dict_table[] = {
    {KR_ROM_QSTR(KR_QSTR___init__), KR_ROM_PTR(&object___init___obj)},
    {KR_ROM_QSTR(KR_QSTR___new__), KR_ROM_PTR(&object___new___obj)},
    {KR_ROM_QSTR(KR_QSTR___setattr__), KR_ROM_PTR(&object___setattr___obj)},
    {KR_ROM_QSTR(KR_QSTR___delattr__), KR_ROM_PTR(&object___delattr___obj)},
};
constinit const kr_obj_dict_t object_locals_dict = KR_CONST_DICT(object_locals_dict_table);

} // namespace

constinit const kr_obj_type_t kr_type_object = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_object, KR_TYPE_SLOTS(object_make_new, &object_locals_dict)};
