// dict operations the interpreter needs for displays, keyword dicts and
// module namespaces: store, subscript, length, membership, iteration over
// the keys and printing. The full set of dict methods comes with the data
// types.
#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

kr_obj_t kr_obj_dict_store(kr_obj_t self_in, kr_obj_t key, kr_obj_t value) {
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(self_in);
    if (d->map.is_fixed) {
        kr_raise_TypeError(KR_ERROR_TEXT("'dict' object doesn't support item assignment"));
    }
    kr_map_lookup(&d->map, key, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

void kr_obj_dict_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(o);
    kr_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < d->map.alloc; ++i) {
        if (!kr_map_slot_is_filled(&d->map, i)) {
            continue;
        }
        if (!first) {
            kr_print_str(print, ", ");
        }
        first = false;
        kr_obj_print_helper(print, d->map.table[i].key, PRINT_REPR);
        kr_print_str(print, ": ");
        kr_obj_print_helper(print, d->map.table[i].value, PRINT_REPR);
    }
    kr_print_str(print, "}");
}

kr_obj_t kr_obj_dict_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return kr_obj_seq_unary_op(op, kr_obj_to_ptr<kr_obj_dict_t>(o)->map.used);
}

kr_obj_t kr_obj_dict_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(lhs);
    if (op == KR_BINARY_OP_CONTAINS) {
        return kr_obj_new_bool(kr_map_lookup(&d->map, rhs, KR_MAP_LOOKUP) != nullptr);
    }
    if (op == KR_BINARY_OP_EQUAL) {
        if (!kr_obj_is_exact_type(rhs, &kr_type_dict)) {
            return kr_const_false;
        }
        kr_obj_dict_t *e = kr_obj_to_ptr<kr_obj_dict_t>(rhs);
        if (d->map.used != e->map.used) {
            return kr_const_false;
        }
        for (size_t i = 0; i < d->map.alloc; ++i) {
            if (!kr_map_slot_is_filled(&d->map, i)) {
                continue;
            }
            kr_map_elem_t *other = kr_map_lookup(&e->map, d->map.table[i].key, KR_MAP_LOOKUP);
            if (other == nullptr || !kr_obj_equal(other->value, d->map.table[i].value)) {
                return kr_const_false;
            }
        }
        return kr_const_true;
    }
    return KR_OBJ_NULL;
}

kr_obj_t kr_obj_dict_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(self_in);
    if (value == KR_OBJ_SENTINEL) {
        kr_map_elem_t *e = kr_map_lookup(&d->map, index, KR_MAP_LOOKUP);
        if (e == nullptr) {
            kr_raise_type_arg(&kr_type_KeyError, index);
        }
        return e->value;
    }
    if (value == KR_OBJ_NULL) {
        if (d->map.is_fixed || kr_map_lookup(&d->map, index, KR_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            kr_raise_type_arg(&kr_type_KeyError, index);
        }
        return kr_const_none;
    }
    kr_obj_dict_store(self_in, index, value);
    return kr_const_none;
}

namespace {

kr_obj_t dict_it_next(kr_obj_t self_in) {
    kr_obj_polymorph_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(self_in);
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(it->obj);
    for (size_t i = size_t(kr_obj_small_int_value(it->index)); i < d->map.alloc; ++i) {
        if (kr_map_slot_is_filled(&d->map, i)) {
            it->index = kr_obj_new_small_int(kr_int_t(i + 1));
            return d->map.table[i].key;
        }
    }
    it->index = kr_obj_new_small_int(kr_int_t(d->map.alloc));
    return KR_OBJ_STOP_ITERATION;
}

} // namespace

kr_obj_t kr_obj_dict_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) {
    return kr_obj_new_polymorph_iter(dict_it_next, o, iter_buf);
}
