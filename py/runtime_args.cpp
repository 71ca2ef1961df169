// Argument tables of native bindings and the validators they use.
#include "py/map.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

// Converts the arguments of a native call into an array of typed values, guided by a table of
// allowed parameters, and checks single values against bounds, lengths and types. Positional
// arguments fill the table from the front; later entries are looked up by name among the keywords
// and otherwise take their default, unless they are required. Counts of the arguments consumed
// then reveal surplus ones. The validators hand back the value they accept, so they can wrap an
// expression, and raise an exception naming the argument otherwise.
void kr_arg_parse_all(size_t n_pos, const kr_obj_t *pos, kr_map_t *kws, size_t n_allowed, const kr_arg_t *allowed,
                      kr_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        kr_obj_t given;
        if (i < n_pos) {
            if (allowed[i].flags & KR_ARG_KW_ONLY) {
                kr_raise_TypeError(KR_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            kr_map_elem_t *kw = kws == nullptr
                                    ? nullptr
                                    : kr_map_lookup(kws, kr_obj_new_qstr(allowed[i].qst), KR_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & KR_ARG_REQUIRED) {
                    kr_raise_TypeError_varg(KR_ERROR_TEXT("'%q' argument required"), qstr(allowed[i].qst));
                }
                // The default skips the conversion below, so the table must already store it in
                // the union member that matches the entry's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The mask drops flags such as KR_ARG_REQUIRED, leaving just the kind; kinds other than
        // bool and int pass the object through unconverted.
        switch (allowed[i].flags & KR_ARG_KIND_MASK) {
        case KR_ARG_BOOL:
            out_vals[i].u_bool = kr_obj_is_true(given);
            break;
        case KR_ARG_INT:
            out_vals[i].u_int = kr_obj_get_int(given);
            break;
        default:
            out_vals[i].u_obj = given;
            break;
        }
    }
    // The loop stops at n_allowed, so three positional arguments against two entries leave
    // pos_found at 2.
    if (pos_found < n_pos) {
        kr_raise_TypeError(KR_ERROR_TEXT("extra positional arguments given"));
    }
    // An entry consumes at most one keyword, so a shortfall means that some keyword matched no
    // entry still open.
    if (kws != nullptr && kws_found < kws->used) {
        // Walks alloc rather than used because filled slots may have gaps between them.
        for (size_t k = 0; k < kws->alloc; ++k) {
            if (!kr_map_slot_is_filled(kws, k)) {
                continue;
            }
            kr_obj_t key = kws->table[k].key;
            bool known = false;
            // Starts past the positional entries: with optional a and b, a call (1, a=2) reports a
            // as unexpected, since position already filled it.
            for (size_t i = n_pos; i < n_allowed; ++i) {
                if (kr_obj_new_qstr(allowed[i].qst) == key) {
                    known = true;
                    break;
                }
            }
            if (!known && kr_obj_is_qstr(key)) {
                kr_raise_TypeError_varg(KR_ERROR_TEXT("unexpected keyword argument '%q'"), kr_obj_qstr_value(key));
            }
        }
        // Fallback when no leftover key can be named, such as one that is not a qstr.
        kr_raise_TypeError(KR_ERROR_TEXT("extra keyword arguments given"));
    }
}

void kr_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const kr_obj_t *args, size_t n_allowed,
                               const kr_arg_t *allowed, kr_arg_val_t *out_vals) {
    kr_map_t kw_args;
    // Keywords follow the positional values directly: with n_pos 2 they start at args[2].
    kr_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    kr_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

kr_int_t kr_arg_validate_int_min(kr_int_t i, kr_int_t min, qstr arg_name) {
    if (i < min) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("%q must be >= %d"), arg_name, int(min));
    }
    return i;
}

kr_int_t kr_arg_validate_int_range(kr_int_t i, kr_int_t min, kr_int_t max, qstr arg_name) {
    // Both bounds are inclusive: for 0 to 255, 255 passes and 256 raises.
    if (i < min || i > max) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("%q must be %d-%d"), arg_name, int(min), int(max));
    }
    return i;
}

// Here max is the last valid index, not the length, and failure raises IndexError rather than
// ValueError.
kr_int_t kr_arg_validate_index_range(kr_int_t index, kr_int_t min, kr_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        kr_raise_IndexError_varg(KR_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

size_t kr_arg_validate_length(size_t length, size_t required, qstr arg_name) {
    if (length != required) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("%q length must be %d"), arg_name, int(required));
    }
    return length;
}

size_t kr_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        kr_raise_ValueError_varg(KR_ERROR_TEXT("%q length must be >= %d"), arg_name, int(min));
    }
    return length;
}

kr_obj_t kr_arg_validate_type(kr_obj_t obj, const kr_obj_type_t *type, qstr arg_name) {
    if (!kr_obj_is_exact_type(obj, type)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, qstr(type->name),
                                kr_obj_get_type_qstr(obj));
    }
    return obj;
}

kr_obj_t kr_arg_validate_type_or_none(kr_obj_t obj, const kr_obj_type_t *type, qstr arg_name) {
    // None is returned unchanged, so the caller must test for it before using the object as the
    // given type.
    if (obj != kr_const_none && !kr_obj_is_exact_type(obj, type)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, qstr(type->name),
                                qstr(KR_QSTR_None), kr_obj_get_type_qstr(obj));
    }
    return obj;
}

kr_int_t kr_arg_validate_type_int(kr_obj_t obj, qstr arg_name) {
    kr_int_t v;
    // v is uninitialised until the conversion succeeds, so it is read only after this check.
    if (!kr_obj_get_int_maybe(obj, &v)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, qstr(KR_QSTR_int),
                                kr_obj_get_type_qstr(obj));
    }
    return v;
}

void kr_arg_error_invalid(qstr arg_name) { kr_raise_ValueError_varg(KR_ERROR_TEXT("invalid %q"), arg_name); }

void kr_arg_error_unimpl_kw() { kr_raise_NotImplementedError(KR_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead")); }
