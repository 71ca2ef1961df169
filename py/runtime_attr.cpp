// Attributes: loading through a type's attr slot and locals dict, binding
// the methods found there, storing through the attr slot or a property.
#include "py/map_qstr_find.h"
#include "py/runtime_attr_inline.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Facilities of classes and built-in types (weak until they are linked).
extern const kr_obj_type_t kr_type_property __attribute__((weak));
extern const kr_obj_type_t kr_type_staticmethod __attribute__((weak));
extern const kr_obj_type_t kr_type_classmethod __attribute__((weak));
void kr_load_super_method_impl(qstr attr, kr_obj_t *dest) __attribute__((weak));

namespace {

bool is_type(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_type); }

// [base] as an instance of a Python class, or null. Such an instance's type
// has kr_obj_instance_attr in its attr slot and no iteration flag, so apart
// from __class__ its loads and stores are the instance's own.
inline kr_obj_instance_t *py_instance(kr_obj_t base, qstr attr) {
    if (!kr_obj_is_obj(base) || attr == KR_QSTR___class__) {
        return nullptr;
    }
    kr_obj_instance_t *o = kr_obj_to_ptr<kr_obj_instance_t>(base);
    return (o->base.type->flags & KR_TYPE_FLAG_PY_CLASS) ? o : nullptr;
}

// {base, fun}: staticmethod and classmethod records.
struct wrapped_fun_t {
    kr_obj_base_t base;
    kr_obj_t fun;
};

} // namespace

// The built-in next, bound by a lookup of __next__ on a native iterator.
extern const kr_obj_fun_builtin_fixed_t kr_builtin_next_obj;

void kr_convert_member_lookup(kr_obj_t self, const kr_obj_type_t *type, kr_obj_t member, kr_obj_t *dest) {
    if (!kr_obj_is_obj(member) || member == KR_OBJ_NULL) {
        dest[0] = member;
        return;
    }
    const kr_obj_type_t *mtype = kr_obj_get_type(member);
    if (mtype->flags & KR_TYPE_FLAG_BINDS_INSTANCE) {
        if (!(mtype->flags & KR_TYPE_FLAG_NATIVE_FUN)) {
            dest[0] = member;
            dest[1] = self;
        } else if (type->flags & KR_TYPE_FLAG_PY_CLASS) {
            dest[0] = member;
        } else if (self != KR_OBJ_NULL || type == &kr_type_object) {
            dest[0] = member;
            dest[1] = self;
        } else {
            dest[0] = kr_obj_new_checked_fun(type, member);
        }
        return;
    }
    if (&kr_type_staticmethod != nullptr && mtype == &kr_type_staticmethod) {
        dest[0] = kr_obj_to_ptr<wrapped_fun_t>(member)->fun;
        return;
    }
    if (&kr_type_classmethod != nullptr && mtype == &kr_type_classmethod) {
        dest[0] = kr_obj_to_ptr<wrapped_fun_t>(member)->fun;
        if (self == KR_OBJ_NULL) {
            dest[1] = kr_obj_from_ptr(type);
        } else {
            dest[1] = is_type(self) ? self : kr_obj_from_ptr(kr_obj_get_type(self));
        }
        return;
    }
    if (&kr_type_property != nullptr && mtype == &kr_type_property && self != KR_OBJ_NULL) {
        // {base, getter, setter, deleter}
        kr_obj_t getter = kr_obj_to_ptr<wrapped_fun_t>(member)->fun;
        if (getter == kr_const_none) {
            kr_raise_AttributeError(KR_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = kr_call_function_1(getter, self);
        return;
    }
    dest[0] = member;
}

void kr_load_method_maybe(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    dest[0] = KR_OBJ_NULL;
    dest[1] = KR_OBJ_NULL;
    if (py_instance(base, attr) != nullptr) {
        kr_obj_instance_attr(base, attr, dest); // never asks to continue
        return;
    }
    const kr_obj_type_t *type = kr_obj_get_type(base);
    if (attr == KR_QSTR___class__) {
        dest[0] = kr_obj_from_ptr(type);
        return;
    }
    if (attr == KR_QSTR___next__ && (type->flags & (KR_TYPE_FLAG_ITER_NEXT | KR_TYPE_FLAG_ITER_PAIR))) {
        dest[0] = kr_obj_from_ptr(&kr_builtin_next_obj);
        dest[1] = base;
        return;
    }
    if (KR_TYPE_HAS_SLOT(type, attr)) {
        KR_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[1] != KR_OBJ_SENTINEL) {
            return;
        }
        dest[1] = KR_OBJ_NULL;
    }
    if (KR_TYPE_HAS_SLOT(type, locals_dict)) {
        kr_obj_dict_t *locals = KR_TYPE_GET_SLOT(type, locals_dict);
        kr_map_elem_t *e = kr_map_find_qstr_hinted(&locals->map, locals, attr);
        if (e != nullptr) {
            kr_obj_t member = e->value;
            if (&kr_type_property != nullptr && kr_obj_is_exact_type(member, &kr_type_property) &&
                !(type->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS)) {
                return;
            }
            kr_convert_member_lookup(base, type, member, dest);
        }
    }
}

namespace {

[[noreturn]] void raise_no_attribute(kr_obj_t base, qstr attr) {
    if (is_type(base)) {
        kr_raise_msg_varg(&kr_type_AttributeError, KR_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          qstr(kr_obj_to_ptr<kr_obj_type_t>(base)->name), attr);
    }
    kr_raise_msg_varg(&kr_type_AttributeError, KR_ERROR_TEXT("'%q' object has no attribute '%q'"),
                      kr_obj_get_type_qstr(base), attr);
}

} // namespace

namespace {

// Remembered native methods: the method of a native type found by
// native_method below, for that type and name. Only types and tables that
// live outside the heap for good are remembered (the built-in types, whose
// locals tables are constant), so an entry never goes stale. 32 entries in
// 16 sets of two, 384 bytes of static storage.
struct native_method_memo_t {
    const kr_obj_type_t *type;
    uint32_t q;
    kr_obj_t member;
};
constexpr unsigned NATIVE_METHOD_SET_BITS = 4;
native_method_memo_t native_method_memo[size_t(1) << NATIVE_METHOD_SET_BITS][2];
static_assert(sizeof(void *) != 4 || sizeof(native_method_memo) == 384);

inline native_method_memo_t *native_method_set(const kr_obj_type_t *type, qstr q) {
    // Type addresses and qstr numbers vary in their low bits; the top bits
    // of the product mix both.
    uint32_t h = (uint32_t(uintptr_t(type)) ^ (uint32_t(q) << 16)) * 0x9e3779b1u;
    return native_method_memo[h >> (32 - NATIVE_METHOD_SET_BITS)];
}

void remember_native_method(const kr_obj_type_t *type, const kr_obj_dict_t *locals, qstr q, kr_obj_t member) {
    if (!locals->map.is_fixed || gc_ptr_on_heap(type) || gc_ptr_on_heap(locals)) {
        return;
    }
    native_method_memo_t *set = native_method_set(type, q);
    set[1] = set[0];
    set[0] = {type, uint32_t(q), member};
}

// The commonest method load of all, list.append and the like: a native
// method in the locals of a native type without an attr slot, bound to
// [base] as kr_load_method_maybe binds it. False, with dest untouched, for
// everything else (including the names that lookup answers first).
bool native_method(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    const kr_obj_type_t *type = kr_obj_get_type(base);
    if ((type->flags & KR_TYPE_FLAG_PY_CLASS) || KR_TYPE_HAS_SLOT(type, attr) || !KR_TYPE_HAS_SLOT(type, locals_dict) ||
        attr == KR_QSTR___class__ || attr == KR_QSTR___next__) {
        return false;
    }
    kr_obj_dict_t *locals = KR_TYPE_GET_SLOT(type, locals_dict);
    kr_map_elem_t *e = kr_map_find_qstr_hinted(&locals->map, locals, attr);
    if (e == nullptr) {
        return false;
    }
    kr_obj_t member = e->value;
    if (!kr_obj_is_obj(member) || member == KR_OBJ_NULL) {
        return false;
    }
    constexpr uint16_t native_method_flags = KR_TYPE_FLAG_BINDS_INSTANCE | KR_TYPE_FLAG_NATIVE_FUN;
    if ((kr_obj_to_ptr<kr_obj_base_t>(member)->type->flags & native_method_flags) != native_method_flags) {
        return false;
    }
    remember_native_method(type, locals, attr, member);
    dest[0] = member;
    dest[1] = base;
    return true;
}

// kr_load_method on an instance of a Python class past its members and the
// remembered answers.
[[gnu::noinline]] void load_instance_method_searched(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    dest[0] = KR_OBJ_NULL;
    dest[1] = KR_OBJ_NULL;
    kr_obj_instance_load_attr_beyond_members(base, attr, dest);
    if (dest[0] == KR_OBJ_NULL) {
        raise_no_attribute(base, attr);
    }
}

// kr_load_method past the remembered native methods.
[[gnu::noinline]] void load_method_searched(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    if (!native_method(base, attr, dest)) {
        kr_load_method_maybe(base, attr, dest);
        if (dest[0] == KR_OBJ_NULL) {
            raise_no_attribute(base, attr);
        }
    }
}

} // namespace

void kr_load_method(kr_obj_t base, qstr attr, kr_obj_t *dest) {
    const kr_obj_type_t *type;
    if (kr_obj_is_obj(base)) {
        type = kr_obj_to_ptr<kr_obj_base_t>(base)->type;
        if ((type->flags & KR_TYPE_FLAG_PY_CLASS) && attr != KR_QSTR___class__) {
            // Methods are seldom members: the class's filter mostly answers
            // that before any search of the members.
            if (kr_class_may_have_member(type, attr)) {
                kr_map_t *members = &kr_obj_to_ptr<kr_obj_instance_t>(base)->members;
                if (kr_map_elem_t *e = kr_map_find_qstr_hinted(members, type, attr); e != nullptr) {
                    dest[0] = e->value;
                    dest[1] = KR_OBJ_NULL;
                    return;
                }
            }
            if (attr != KR_QSTR___dict__ && kr_obj_class_lookup_remembered_simple(type, attr, base, dest)) {
                return;
            }
            load_instance_method_searched(base, attr, dest);
            return;
        }
    } else {
        type = kr_obj_get_type_of_word(base);
    }
    const native_method_memo_t *set = native_method_set(type, attr);
    for (int i = 0; i < 2; ++i) {
        if (set[i].type == type && set[i].q == attr) {
            dest[0] = set[i].member;
            dest[1] = base;
            return;
        }
    }
    load_method_searched(base, attr, dest);
}

void kr_load_method_protected(kr_obj_t obj, qstr attr, kr_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kr_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return;
    }
    kr_obj_t exc = kr_obj_from_ptr(nlr.ret_val);
    if (!catch_all_exc && !kr_obj_exception_match(exc, kr_obj_from_ptr(&kr_type_AttributeError))) {
        kr_raise_obj(exc);
    }
    dest[0] = KR_OBJ_NULL;
    dest[1] = KR_OBJ_NULL;
}

namespace {

// A method found with its self object becomes a bound method.
kr_obj_t attr_value(const kr_obj_t *dest) {
    return dest[1] == KR_OBJ_NULL ? dest[0] : kr_obj_new_bound_meth(dest[0], dest[1]);
}

} // namespace

kr_obj_t kr_load_attr_beyond_members(kr_obj_t base, qstr attr) {
    kr_obj_t dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
    if (attr == KR_QSTR___dict__ ||
        !kr_obj_class_lookup_remembered_simple(kr_obj_to_ptr<kr_obj_base_t>(base)->type, attr, base, dest)) {
        kr_obj_instance_load_attr_beyond_members(base, attr, dest);
    }
    if (dest[0] == KR_OBJ_NULL) {
        raise_no_attribute(base, attr);
    }
    return attr_value(dest);
}

kr_obj_t kr_load_attr(kr_obj_t base, qstr attr) {
    if (kr_obj_instance_t *o = py_instance(base, attr); o != nullptr) {
        // An instance's own members come first and are returned as they
        // are; what they lack is searched for once, beyond them.
        kr_map_elem_t *e = kr_obj_instance_find_member(o, attr);
        return e != nullptr ? e->value : kr_load_attr_beyond_members(base, attr);
    }
    kr_obj_t dest[2];
    kr_load_method(base, attr, dest);
    return attr_value(dest);
}

void kr_store_attr_new_member(kr_obj_t base, qstr attr, kr_obj_t value) {
    kr_obj_instance_member_add(kr_obj_to_ptr<kr_obj_instance_t>(base), attr)->value = value;
}

void kr_store_attr(kr_obj_t base, qstr attr, kr_obj_t value) {
    // Without special accessors, a store into an instance only adds or
    // replaces a member.
    if (kr_obj_instance_t *o = py_instance(base, attr);
        o != nullptr && value != KR_OBJ_NULL && !(o->base.type->flags & KR_TYPE_FLAG_SPECIAL_ACCESSORS)) {
        kr_map_elem_t *e = kr_obj_instance_find_member(o, attr);
        if (e == nullptr) {
            e = kr_obj_instance_member_add(o, attr);
        }
        e->value = value;
        return;
    }
    const kr_obj_type_t *type = kr_obj_get_type(base);
    if (KR_TYPE_HAS_SLOT(type, attr)) {
        kr_obj_t dest[2] = {KR_OBJ_SENTINEL, value};
        KR_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == KR_OBJ_NULL) {
            return;
        }
    } else if (KR_TYPE_HAS_SLOT(type, locals_dict) && &kr_type_property != nullptr) {
        kr_obj_dict_t *locals = KR_TYPE_GET_SLOT(type, locals_dict);
        kr_map_elem_t *e = kr_map_find_qstr(&locals->map, attr);
        if (e != nullptr && kr_obj_is_exact_type(e->value, &kr_type_property)) {
            // {base, getter, setter, deleter}
            const kr_obj_t *accessors = &kr_obj_to_ptr<wrapped_fun_t>(e->value)->fun;
            kr_obj_t f = value != KR_OBJ_NULL ? accessors[1] : accessors[2];
            if (f != kr_const_none) {
                if (value != KR_OBJ_NULL) {
                    kr_call_function_2(f, base, value);
                } else {
                    kr_call_function_1(f, base);
                }
                return;
            }
        }
    }
    kr_raise_msg_varg(&kr_type_AttributeError, KR_ERROR_TEXT("'%q' object has no attribute '%q'"),
                      kr_obj_get_type_qstr(base), attr);
}

void kr_load_super_method(qstr attr, kr_obj_t *dest) {
    if (kr_load_super_method_impl == nullptr) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("classes are not supported yet"));
    }
    kr_load_super_method_impl(attr, dest);
}
