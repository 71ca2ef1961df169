// reversed: an object's own __reversed__ when it has one, otherwise the
// sequence protocol walked from the last index down.
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objiterators.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

struct kr_obj_reversed_t {
    kr_obj_base_t base;
    kr_obj_t seq;
    kr_uint_t cur_index; // items not yet produced
};

// A dict has a length and a subscript but its keys are not indices: its
// keys are taken in order into a list, which is then walked backwards.
kr_obj_t dict_keys_list(kr_obj_t d) {
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(d, &buf);
    kr_obj_t list = kr_obj_new_list(0, nullptr);
    for (kr_obj_t k; (k = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        kr_obj_list_append(list, k);
    }
    return list;
}

bool has_getitem(kr_obj_t o) {
    const kr_obj_type_t *type = kr_obj_get_type(o);
    if (!(type->flags & KR_TYPE_FLAG_PY_CLASS)) {
        return KR_TYPE_HAS_SLOT(type, subscr);
    }
    // A Python class: its own __getitem__, or that of the native type it
    // derives from.
    const kr_obj_type_t *native = kr_obj_class_native_base(type);
    if (native != nullptr && KR_TYPE_HAS_SLOT(native, subscr)) {
        return true;
    }
    kr_obj_t dest[2];
    kr_load_method_maybe(o, KR_QSTR___getitem__, dest);
    return dest[0] != KR_OBJ_NULL;
}

kr_obj_t reversed_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 1, 1, false);
    kr_obj_t seq = args[0];
    kr_obj_t dest[2];
    kr_load_method_maybe(seq, KR_QSTR___reversed__, dest);
    if (dest[0] != KR_OBJ_NULL) {
        return kr_call_method_n_kw(0, 0, dest);
    }
    if (kr_obj_is_dict_or_ordereddict(seq) || kr_obj_cast_to_native_base(seq, &kr_type_dict) != KR_OBJ_NULL ||
        kr_obj_cast_to_native_base(seq, &kr_type_ordereddict) != KR_OBJ_NULL) {
        seq = dict_keys_list(seq);
    }
    kr_obj_t len = kr_obj_len_maybe(seq);
    if (len == KR_OBJ_NULL || !has_getitem(seq)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' object isn't reversible"), kr_obj_get_type_qstr(seq));
    }
    kr_obj_reversed_t *r = kr_obj_malloc<kr_obj_reversed_t>(type);
    r->seq = seq;
    r->cur_index = kr_uint_t(kr_obj_get_int(len));
    return kr_obj_from_ptr(r);
}

kr_obj_t reversed_next(kr_obj_t self_in) {
    kr_obj_reversed_t *r = kr_obj_to_ptr<kr_obj_reversed_t>(self_in);
    if (r->cur_index == 0) {
        return KR_OBJ_STOP_ITERATION;
    }
    r->cur_index -= 1;
    // A native sequence that shrank since the last step ends the walk instead
    // of failing on an index that is now past its end.
    if (!(kr_obj_get_type(r->seq)->flags & KR_TYPE_FLAG_PY_CLASS)) {
        kr_obj_t len = kr_obj_len_maybe(r->seq);
        if (len != KR_OBJ_NULL && kr_uint_t(kr_obj_get_int(len)) <= r->cur_index) {
            r->cur_index = 0;
            return KR_OBJ_STOP_ITERATION;
        }
    }
    return kr_obj_subscr(r->seq, kr_obj_new_int_from_uint(r->cur_index), KR_OBJ_SENTINEL);
}

} // namespace

constinit const kr_obj_type_t kr_type_reversed = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_reversed, KR_TYPE_SLOTS(reversed_make_new, reversed_next)};
