// Named tuples and attribute tuples.
#include "py/objnamedtuple.h"

#include <cstddef>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Builds two kinds of tuple whose items also read as attributes. Both are ordinary tuple records,
// so length, indexing and iteration go to tuple's own operations, while printing and attribute
// loads go through the shared print_fields and load_field. They differ in where the field names
// live: a named tuple finds them in its type record, which kr_obj_new_namedtuple_type allocates,
// and an attribute tuple through a pointer stored behind its last item. Names are interned as
// qstrs, so a field is found by comparing qstr values.
static_assert(offsetof(kr_obj_namedtuple_type_t, slot_index) == offsetof(kr_obj_type_t, slot_index_make_new));
// A named tuple type is handed to the runtime as a kr_obj_type_t, whose slots are read at these
// offsets; moving either member in one struct alone would make the runtime fetch the wrong
// function.
static_assert(offsetof(kr_obj_namedtuple_type_t, slots) == offsetof(kr_obj_type_t, slots));

namespace {

// Valid only for an instance whose type came from kr_obj_new_namedtuple_type: the field count and
// names lie behind the eight slots, where other type records hold no such data.
const kr_obj_namedtuple_type_t *nt_type_of(kr_obj_t o) {
    return reinterpret_cast<const kr_obj_namedtuple_type_t *>(kr_obj_get_type(o));
}

// The index of [attr] among [fields], or n.
size_t field_index(const qstr *fields, size_t n, qstr attr) {
    size_t i = 0;
    // With a repeated field name the first position wins. Callers compare the result with n to
    // tell a miss.
    while (i < n && fields[i] != attr) {
        ++i;
    }
    return i;
}

// "(f1=v1, f2=v2)" with the items' reprs.
void print_fields(const kr_print_t *print, const qstr *fields, kr_obj_t tuple) {
    const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(tuple);
    kr_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            kr_print_str(print, ", ");
        }
        kr_printf(print, "%q=", fields[i]);
        kr_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    kr_print_str(print, ")");
}

// Loads a field's item; stores and deletes are left unhandled so that the
// runtime raises AttributeError.
void load_field(const qstr *fields, kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] != KR_OBJ_NULL) {
        return;
    }
    const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(self_in);
    // Fields are tried before methods, so a field named count hides tuple's count().
    size_t i = field_index(fields, t->len, attr);
    if (i < t->len) {
        dest[0] = t->items[i];
        return;
    }
    // Not a field: the tuple methods (count, index), bound to the instance.
    kr_map_elem_t *e = kr_map_lookup(const_cast<kr_map_t *>(&kr_obj_tuple_locals_dict.map), kr_obj_new_qstr(attr),
                                     KR_MAP_LOOKUP);
    if (e != nullptr) {
        kr_convert_member_lookup(self_in, &kr_type_tuple, e->value, dest);
    }
}

// The tuple operations know plain tuples and Python subclasses of tuple as
// the right operand; a named or attribute tuple there is handed over as a
// plain tuple with the same items.
kr_obj_t tuple_kin_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (kr_obj_is_obj(rhs) && rhs != KR_OBJ_NULL) {
        const kr_obj_type_t *t = kr_obj_get_type(rhs);
        // Matches native types whose direct parent is tuple, which covers both kinds made here.
        // The left operand is passed on as it is.
        if (t != &kr_type_tuple && !(t->flags & KR_TYPE_FLAG_PY_CLASS) && KR_TYPE_HAS_SLOT(t, parent) &&
            KR_TYPE_GET_SLOT(t, parent) == &kr_type_tuple) {
            const kr_obj_tuple_t *r = kr_obj_to_ptr<const kr_obj_tuple_t>(rhs);
            rhs = kr_obj_new_tuple(r->len, r->items);
        }
    }
    return kr_obj_tuple_binary_op(op, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Named tuples.
// ---------------------------------------------------------------------------
void namedtuple_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    (void)kind;
    const kr_obj_namedtuple_type_t *type = nt_type_of(o);
    kr_printf(print, "%q", qstr(type->name));
    print_fields(print, type->fields, o);
}

void namedtuple_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    load_field(nt_type_of(self_in)->fields, self_in, attr, dest);
}

kr_obj_t namedtuple_make_new(const kr_obj_type_t *type_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_namedtuple_type_t *type = reinterpret_cast<const kr_obj_namedtuple_type_t *>(type_in);
    size_t n = type->n_fields;
    // Together with the unknown-name and duplicate checks below, an exact total means that each
    // field gets one value, so no separate test for missing fields is needed.
    if (n_args + n_kw != n) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q() takes %d arguments but %d were given"), qstr(type->name),
                                int(n), int(n_args + n_kw));
    }
    // Its own record even for no fields: the shared empty tuple is a tuple.
    kr_obj_tuple_t *tp = kr_obj_malloc_var<kr_obj_tuple_t>(n, type_in);
    tp->len = n;
    for (size_t i = 0; i < n_args; ++i) {
        tp->items[i] = args[i];
    }
    // Keywords follow the positional values as name, value pairs. For fields x and y, P(1, y=2)
    // has args = [1, y, 2]: the name is at 1 + 2 * 0 = 1, the value at 2, and field_index gives
    // item 1.
    for (size_t k = 0; k < n_kw; ++k) {
        qstr key = kr_obj_qstr_value(args[n_args + 2 * k]);
        size_t i = field_index(type->fields, n, key);
        if (i == n) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("unexpected keyword argument '%q'"), key);
        }
        // Relies on unfilled items reading as KR_OBJ_NULL after the allocation. P(1, x=2) passes
        // the count check with 1 + 1 = 2 but stops here, since x already holds 1.
        if (tp->items[i] != KR_OBJ_NULL) {
            kr_raise_TypeError_varg(KR_ERROR_TEXT("function got multiple values for argument '%q'"), key);
        }
        tp->items[i] = args[n_args + 2 * k + 1];
    }
    return kr_obj_from_ptr(tp);
}

// A name that is already a qstr is returned directly; any other str is interned first, so that
// field_index can compare by qstr value.
qstr intern_name(kr_obj_t o) {
    if (kr_obj_is_qstr(o)) {
        return kr_obj_qstr_value(o);
    }
    if (!kr_obj_is_str(o)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("field names must be str, not '%q'"), kr_obj_get_type_qstr(o));
    }
    size_t len;
    const char *data = kr_obj_str_get_data(o, &len);
    return qstr_from_strn(data, len);
}

kr_obj_t namedtuple_fn(kr_obj_t name, kr_obj_t fields) { return kr_obj_new_namedtuple_type(name, fields); }

} // namespace

kr_obj_t kr_obj_new_namedtuple_type(kr_obj_t name_in, kr_obj_t fields_in) {
    qstr name = intern_name(name_in);
    // Calls split() with no arguments, so "x y" becomes a list of two names and runs of white
    // space give no empty ones.
    if (kr_obj_is_str(fields_in)) {
        kr_obj_t dest[2];
        kr_load_method(fields_in, KR_QSTR_split, dest);
        fields_in = kr_call_method_n_kw(0, 0, dest);
    } else if (!kr_obj_is_exact_type(fields_in, &kr_type_tuple) && !kr_obj_is_exact_type(fields_in, &kr_type_list)) {
        // The type test is exact: subclasses of tuple or list, named tuples included, end up here.
        kr_raise_TypeError(KR_ERROR_TEXT("fields must be a str, tuple or list"));
    }
    size_t n;
    kr_obj_t *items;
    kr_obj_get_array(fields_in, &n, &items);

    // The names sit in the flexible array at the end of the record, so one allocation holds type
    // and names: three fields add 3 * sizeof(qstr) bytes.
    size_t bytes = sizeof(kr_obj_namedtuple_type_t) + n * sizeof(qstr);
    // The record's own type is kr_type_type, which makes the result a class that Python code can
    // call.
    auto *type = static_cast<kr_obj_namedtuple_type_t *>(kr_obj_malloc_helper(bytes, &kr_type_type));
    type->n_fields = n;
    for (size_t i = 0; i < n; ++i) {
        type->fields[i] = intern_name(items[i]);
    }
    type->flags = KR_TYPE_FLAG_EQ_OTHER_TYPES;
    type->name = uint16_t(name);
    const kr_obj_type_t *tuple = &kr_type_tuple;
    const kr_type_slot_t slots[8] = {
        kr_make_new_fun_t(namedtuple_make_new),
        kr_print_fun_t(namedtuple_print),
        KR_TYPE_GET_SLOT(tuple, unary_op),
        kr_binary_op_fun_t(tuple_kin_binary_op),
        kr_attr_fun_t(namedtuple_attr),
        KR_TYPE_GET_SLOT(tuple, subscr),
        KR_TYPE_GET_SLOT_AS(tuple, iter, getiter),
        kr_slot_parent{tuple},
    };
    // Must stay in the same order as slots above, since the loop pairs the two by position.
    constexpr kr_type_slot_kind_t kinds[8] = {KR_SLOT_MAKE_NEW, KR_SLOT_PRINT,  KR_SLOT_UNARY_OP, KR_SLOT_BINARY_OP,
                                              KR_SLOT_ATTR,     KR_SLOT_SUBSCR, KR_SLOT_ITER,     KR_SLOT_PARENT};
    for (size_t i = 0; i < 8; ++i) {
        // Indexes are stored counting from one: print, at position 1, gets 2, and parent, at
        // position 7, gets 8.
        type->slot_index[kinds[i]] = uint8_t(i + 1);
        type->slots[i] = slots[i];
    }
    return kr_obj_from_ptr(type);
}

KR_DEFINE_CONST_FUN_OBJ_2(kr_namedtuple_obj, namedtuple_fn);

// ---------------------------------------------------------------------------
// Attribute tuples.
// ---------------------------------------------------------------------------
namespace {

// Overlays the word behind the last item, which holds the address of the name table instead of an
// object.
struct attrtuple_fields_t {
    const qstr *fields;
};

// len counts only the real items, so items[len] is the hidden extra one; with five fields that is
// items[5]. Records not made by kr_obj_new_attrtuple lack it.
const qstr *attrtuple_fields(kr_obj_t o) {
    const kr_obj_tuple_t *t = kr_obj_to_ptr<const kr_obj_tuple_t>(o);
    return reinterpret_cast<const attrtuple_fields_t *>(&t->items[t->len])->fields;
}

void attrtuple_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    (void)kind;
    print_fields(print, attrtuple_fields(o), o);
}

void attrtuple_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    load_field(attrtuple_fields(self_in), self_in, attr, dest);
}

// Fetches tuple's iterator from its type slot at call time and passes the caller's buffer on.
kr_obj_t attrtuple_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    return KR_TYPE_GET_SLOT_AS(&kr_type_tuple, iter, getiter)(o, iter_buf);
}
kr_obj_t attrtuple_unary_op(kr_unary_op_t op, kr_obj_t o) { return kr_obj_tuple_unary_op(op, o); }
kr_obj_t attrtuple_subscr(kr_obj_t o, kr_obj_t i, kr_obj_t v) { return kr_obj_tuple_subscr(o, i, v); }

} // namespace

// Has no make_new slot; kr_obj_new_attrtuple makes the instances. The type's name is tuple, and
// printing gives no name in front: (a=1, b=2).
constinit const kr_obj_type_t kr_type_attrtuple = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES, KR_QSTR_tuple,
    KR_TYPE_SLOTS(attrtuple_print, attrtuple_unary_op, tuple_kin_binary_op, attrtuple_attr, attrtuple_subscr,
                  attrtuple_getiter, kr_slot_parent{&kr_type_tuple})};

kr_obj_t kr_obj_new_attrtuple(const qstr *fields, size_t n, const kr_obj_t *items) {
    // Allocates one item more than len, for the name pointer. len stays n, so operations that go
    // by it stop before the pointer.
    kr_obj_tuple_t *t = kr_obj_malloc_var<kr_obj_tuple_t>(n + 1, &kr_type_attrtuple);
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = items[i];
    }
    reinterpret_cast<attrtuple_fields_t *>(&t->items[n])->fields = fields;
    return kr_obj_from_ptr(t);
}
