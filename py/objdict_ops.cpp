// dict slots: store, subscript, length, membership, equality, union,
// iteration over the keys and printing; shared by OrderedDict.
#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/print_ext.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Works straight on the map's slot table. Storing, lookup and membership go through kr_map_lookup,
// while printing, iteration and the general equality test walk the table by slot number and skip
// the slots that are not filled. Item assignment through the subscript slot ends in
// kr_obj_dict_store, so the fixed-map check there covers `d[k] = v` too. The iterator keeps a slot
// number and no copy of the table, so each step sees the map as it is at that moment.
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
    const bool json = kind == PRINT_JSON;
    // A type other than plain dict wraps its entries in its own name, as in `OrderedDict({...})`.
    // JSON has no such form, so there the braces stand alone.
    const bool named = !json && d->base.type != &kr_type_dict;
    const kr_print_kind_t item_kind = json ? PRINT_JSON : PRINT_REPR;
    const char *item_sep = kr_print_item_separator(print, kind);
    const char *key_sep = kr_print_key_separator(print, kind);
    if (named) {
        kr_printf(print, "%q(", qstr(d->base.type->name));
    }
    kr_print_str(print, "{");
    bool first = true;
    // Filled slots may lie anywhere below alloc, so the walk cannot stop after `used` slots. For
    // the same reason the separator depends on `first` and not on i: slot 0 may be empty.
    for (size_t i = 0; i < d->map.alloc; ++i) {
        if (!kr_map_slot_is_filled(&d->map, i)) {
            continue;
        }
        if (!first) {
            kr_print_str(print, item_sep);
        }
        first = false;
        // JSON object keys are strings: any other key is quoted around
        // its own JSON text.
        kr_obj_t key = d->map.table[i].key;
        const bool quote = json && !kr_obj_is_str(key);
        if (quote) {
            kr_print_str(print, "\"");
        }
        kr_obj_print_helper(print, key, item_kind);
        if (quote) {
            kr_print_str(print, "\"");
        }
        kr_print_str(print, key_sep);
        kr_obj_print_helper(print, d->map.table[i].value, item_kind);
    }
    kr_print_str(print, named ? "})" : "}");
}

kr_obj_t kr_obj_dict_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return kr_obj_seq_unary_op(op, kr_obj_to_ptr<kr_obj_dict_t>(o)->map.used);
}

namespace {

// Equal entries: both ordered dicts compare pairwise in order, any other
// pair by lookup of every key of [d] in [e].
bool dicts_equal(kr_obj_dict_t *d, kr_obj_dict_t *e) {
    // With equal counts and distinct keys, finding every key of one map in the other is enough; no
    // second pass in the opposite direction is needed.
    if (d->map.used != e->map.used) {
        return false;
    }
    // Indexing up to `used` with no filled-slot test relies on an ordered map keeping its entries
    // packed from slot 0.
    if (d->base.type == &kr_type_ordereddict && e->base.type == &kr_type_ordereddict) {
        // Both maps are read afresh at every step: a key's __eq__ may
        // change either.
        for (size_t i = 0; i < d->map.used && i < e->map.used; ++i) {
            // The bounds are tested again between key and value, since comparing the keys may have
            // shrunk a map below i.
            if (!kr_obj_equal(d->map.table[i].key, e->map.table[i].key) ||
                (i < d->map.used && i < e->map.used &&
                 !kr_obj_equal(d->map.table[i].value, e->map.table[i].value))) {
                return false;
            }
        }
        return d->map.used == e->map.used;
    }
    for (size_t i = 0; i < d->map.alloc; ++i) {
        if (!kr_map_slot_is_filled(&d->map, i)) {
            continue;
        }
        kr_map_elem_t *other = kr_map_lookup(&e->map, d->map.table[i].key, KR_MAP_LOOKUP);
        if (other == nullptr || !kr_obj_equal(other->value, d->map.table[i].value)) {
            return false;
        }
    }
    return true;
}

} // namespace

kr_obj_t kr_obj_dict_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(lhs);
    switch (op) {
    case KR_BINARY_OP_CONTAINS:
        return kr_obj_new_bool(kr_map_lookup(&d->map, rhs, KR_MAP_LOOKUP) != nullptr);
    case KR_BINARY_OP_EQUAL:
        // A null result means the operation is not supported for this operand, which differs from
        // answering False.
        if (!kr_obj_is_dict_or_ordereddict(rhs)) {
            return KR_OBJ_NULL;
        }
        return kr_obj_new_bool(dicts_equal(d, kr_obj_to_ptr<kr_obj_dict_t>(rhs)));
    case KR_BINARY_OP_OR:
        if (!kr_obj_is_dict_or_ordereddict(rhs)) {
            return KR_OBJ_NULL;
        }
        // The union is built in a copy, so the left operand keeps its entries; the in-place form
        // below updates the left operand itself.
        lhs = kr_obj_dict_copy(lhs);
        kr_obj_dict_update(lhs, rhs, nullptr);
        return lhs;
    case KR_BINARY_OP_INPLACE_OR:
        // Any mapping or iterable of pairs, as update() takes.
        kr_obj_dict_update(lhs, rhs, nullptr);
        return lhs;
    default:
        return KR_OBJ_NULL;
    }
}

// One slot serves three requests, told apart by value: the sentinel loads, null deletes, and any
// other object is stored.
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
        kr_obj_dict_delete(self_in, index);
        return kr_const_none;
    }
    kr_obj_dict_store(self_in, index, value);
    return kr_const_none;
}

namespace {

// The index is the next slot to examine, not a count of keys given out. With alloc 4 and slots 0
// and 3 filled, the first call returns slot 0 and leaves 1, the second skips 1 and 2, returns slot
// 3 and leaves 4, and the third stops.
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
