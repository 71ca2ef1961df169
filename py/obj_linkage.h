// Private to the object layer (obj.cpp, runtime.cpp, objexcept.cpp): the
// facilities built on top of this layer, referenced weakly.
//
// The general operations must name the int, str, float, tuple ... types and
// a few of their functions, but a program may link this layer without them
// (the unit tests of the heap or the lexer do). A weak reference resolves to
// null when nothing else in the program links the facility, and a strong
// reference anywhere links it; since no object of a type can exist unless
// its type record is linked, a null type simply never matches. The record
// layouts mirrored here are the fixed layouts of those facilities.
#pragma once
#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/stackctrl.h"

#define KR_WEAK __attribute__((weak))

extern const kr_obj_type_t kr_type_type KR_WEAK;
extern const kr_obj_type_t kr_type_int KR_WEAK;
extern const kr_obj_type_t kr_type_str KR_WEAK;
extern const kr_obj_type_t kr_type_bytes KR_WEAK;
extern const kr_obj_type_t kr_type_float KR_WEAK;
extern const kr_obj_type_t kr_type_complex KR_WEAK;
extern const kr_obj_type_t kr_type_tuple KR_WEAK;
extern const kr_obj_type_t kr_type_list KR_WEAK;
extern const kr_obj_type_t kr_type_set KR_WEAK;

kr_int_t kr_obj_int_get_checked(kr_obj_t self_in) KR_WEAK;
kr_int_t kr_obj_int_get_truncated(kr_obj_t self_in) KR_WEAK;
kr_float_t kr_obj_int_as_float(kr_obj_t self_in) KR_WEAK;
kr_obj_t kr_obj_new_int(kr_int_t value) KR_WEAK;
kr_obj_t kr_obj_new_int_from_uint(kr_uint_t value) KR_WEAK;
kr_obj_t kr_obj_new_tuple(size_t n, const kr_obj_t *items) KR_WEAK;
bool kr_obj_instance_is_callable(kr_obj_t self_in) KR_WEAK;
void background_callback_run_all() KR_WEAK;
extern const kr_print_t kr_sys_stdout_print KR_WEAK;
extern const kr_print_t kr_plat_print KR_WEAK;
struct kr_obj_tuple_t;
extern const kr_obj_tuple_t kr_const_empty_tuple_obj KR_WEAK;

// str and bytes objects: {base, hash, len, data}; data is NUL-terminated.
struct kr_linked_str_layout_t {
    kr_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
};
// tuple objects: {base, len, items inline}.
struct kr_linked_tuple_layout_t {
    kr_obj_base_t base;
    size_t len;
    kr_obj_t items[];
};
// complex objects: {base, real, imag}.
struct kr_linked_complex_layout_t {
    kr_obj_base_t base;
    kr_float_t real;
    kr_float_t imag;
};

// Bytes of a string (qstr word or str object).
inline const byte *kr_linked_str_data(kr_obj_t s, size_t *len) {
    if (kr_obj_is_qstr(s)) {
        return qstr_data(kr_obj_qstr_value(s), len);
    }
    const kr_linked_str_layout_t *str = kr_obj_to_ptr<const kr_linked_str_layout_t>(s);
    *len = str->len;
    return str->data;
}

// Equality of two strings by their bytes; two qstr words compare by number.
inline bool kr_linked_str_equal(kr_obj_t a, kr_obj_t b) {
    if (kr_obj_is_qstr(a) && kr_obj_is_qstr(b)) {
        return a == b;
    }
    size_t la, lb;
    const byte *da = kr_linked_str_data(a, &la);
    const byte *db = kr_linked_str_data(b, &lb);
    return la == lb && std::memcmp(da, db, la) == 0;
}

inline void kr_linked_run_background_tasks() {
    if (background_callback_run_all != nullptr) {
        background_callback_run_all();
    }
}

inline const kr_print_t *kr_linked_stdout_print() {
    return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print;
}

inline bool kr_linked_instance_is_callable(kr_obj_t o) {
    return kr_obj_instance_is_callable != nullptr && kr_obj_instance_is_callable(o);
}

kr_obj_t kr_linked_new_int(kr_int_t value);
kr_obj_t kr_linked_new_int_from_uint(kr_uint_t value);

// Python-class instances: {base, members map, subobj[]}.
#include "py/map.h"
struct kr_linked_instance_layout_t {
    kr_obj_base_t base;
    kr_map_t members;
    kr_obj_t subobj[];
};
kr_obj_t kr_obj_new_instance(const kr_obj_type_t *cls, const kr_obj_type_t **native_base) KR_WEAK;
extern const kr_obj_type_t kr_type_fun_builtin_1 KR_WEAK;
extern const kr_obj_type_t kr_type_fun_builtin_2 KR_WEAK;
extern const kr_obj_type_t kr_type_fun_builtin_3 KR_WEAK;
extern const kr_obj_type_t kr_type_staticmethod KR_WEAK;
// staticmethod and classmethod objects: {base, fun}.
struct kr_linked_static_class_method_layout_t {
    kr_obj_base_t base;
    kr_obj_t fun;
};

// The str and tuple types, or name-only placeholders with the same layout
// (used for exception messages and arguments before those facilities are
// linked), and the empty tuple.
const kr_obj_type_t *kr_linked_str_type();
const kr_obj_type_t *kr_linked_tuple_type();
const kr_obj_base_t *kr_linked_empty_tuple();
kr_obj_t kr_obj_new_str(const char *data, size_t len) KR_WEAK;

// Polymorphic iterators: {base, step function taking the record, two words
// of the owner's state}.
extern const kr_obj_type_t kr_type_polymorph_iter KR_WEAK;
struct kr_linked_polymorph_iter_layout_t {
    kr_obj_base_t base;
    kr_iternext_fun_t iternext;
    kr_obj_t obj;
    kr_obj_t index; // a small int
};
