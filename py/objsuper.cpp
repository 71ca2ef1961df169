// super(type, obj): attribute loads that start the inheritance search after
// [type] in the bases of obj's class. The zero-argument form gets both
// arguments from the compiler.
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

// Fills [o] as super([type], [obj]), after the checks of the constructor.
void super_init(kr_obj_super_t *o, kr_obj_t type, kr_obj_t obj) {
    if (!kr_obj_is_type_object(type)) {
        kr_raise_TypeError(KR_ERROR_TEXT("first argument to super() must be type"));
    }
    kr_obj_t of = kr_obj_is_type_object(obj) ? obj : kr_obj_from_ptr(kr_obj_get_type(obj));
    if (!kr_obj_is_subclass_fast(of, type)) {
        kr_raise_TypeError(KR_ERROR_TEXT("super(type, obj): obj must be an instance or subtype of type"));
    }
    o->type = kr_obj_to_ptr<const kr_obj_type_t>(type);
    o->obj = obj;
}

kr_obj_t super_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 2, 2, false);
    kr_obj_super_t *o = kr_obj_malloc<kr_obj_super_t>(type);
    super_init(o, args[0], args[1]);
    return kr_obj_from_ptr(o);
}

void super_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind) {
    const kr_obj_super_t *self = kr_obj_to_ptr<const kr_obj_super_t>(self_in);
    kr_print_str(print, "<super: ");
    kr_obj_print_helper(print, kr_obj_from_ptr(self->type), PRINT_STR);
    kr_print_str(print, ", ");
    kr_obj_print_helper(print, self->obj, PRINT_STR);
    kr_print_str(print, ">");
}

void super_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] != KR_OBJ_NULL) {
        return; // only loads
    }
    const kr_obj_super_t *self = kr_obj_to_ptr<const kr_obj_super_t>(self_in);
    kr_class_lookup_data lookup = {
        self->obj, attr, attr == KR_QSTR___init__ ? kr_class_lookup_slot(KR_SLOT_MAKE_NEW) : 0, dest, false};
    dest[0] = KR_OBJ_NULL;
    dest[1] = KR_OBJ_NULL;
    if (KR_TYPE_HAS_SLOT(self->type, parent)) {
        const void *parent = KR_TYPE_GET_SLOT(self->type, parent);
        if (static_cast<const kr_obj_base_t *>(parent)->type == &kr_type_tuple) {
            const kr_obj_tuple_t *bases = static_cast<const kr_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len && dest[0] == KR_OBJ_NULL; ++i) {
                const kr_obj_type_t *b = kr_obj_to_ptr<const kr_obj_type_t>(bases->items[i]);
                if (b != &kr_type_object) {
                    kr_obj_class_lookup(&lookup, b);
                }
            }
        } else if (parent != &kr_type_object) {
            kr_obj_class_lookup(&lookup, static_cast<const kr_obj_type_t *>(parent));
        }
    }
    if (dest[0] == KR_OBJ_SENTINEL) {
        dest[0] = kr_obj_from_ptr(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] != KR_OBJ_NULL) {
        if (kr_obj_is_exact_type(dest[0], &kr_type_property)) {
            size_t n;
            const kr_obj_t *proxy = kr_obj_property_get(dest[0], &n);
            if (proxy[0] == kr_const_none) {
                kr_raise_AttributeError(KR_ERROR_TEXT("unreadable attribute"));
            }
            dest[0] = kr_call_function_1(proxy[0], self->obj);
        } else if (dest[1] == KR_OBJ_NULL && kr_obj_is_obj(dest[0])) {
            kr_obj_t get[4];
            kr_load_method_maybe(dest[0], KR_QSTR___get__, get);
            if (get[0] != KR_OBJ_NULL) {
                get[2] = self->obj;
                get[3] = kr_obj_from_ptr(kr_obj_get_type(self->obj));
                dest[0] = kr_call_method_n_kw(2, 0, get);
            }
        }
        return;
    }
    lookup.slot_offset = 0;
    kr_obj_class_lookup(&lookup, &kr_type_object);
}

} // namespace

constinit const kr_obj_type_t kr_type_super = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_super, KR_TYPE_SLOTS(super_make_new, super_print, super_attr)};

// The zero-argument super() call of a method: dest[1] is the class, dest[2]
// self; dest becomes (method, self).
// The temporary super object lives on the machine stack: the lookup
// through it keeps only its class and object, never the record itself.
void kr_load_super_method_impl(qstr attr, kr_obj_t *dest) {
    kr_obj_super_t sup;
    sup.base.type = &kr_type_super;
    super_init(&sup, dest[1], dest[2]);
    kr_load_method(kr_obj_from_ptr(&sup), attr, dest);
}
