// Name lookup for the interpreter's name opcodes: the same namespaces, order
// and errors as kr_load_name, kr_load_global, kr_store_name and
// kr_store_global, with the slot of each name remembered between uses
// (py/map_qstr_find.h). A name still at its remembered slot of the first
// namespace asked is read or rewritten inline; anything else goes out of
// line through every namespace in turn.
#pragma once
#include "py/map_qstr_find.h"
#include "py/objdict.h"
#include "py/state.h"

kr_obj_t kr_load_name_searched(qstr qst);
kr_obj_t kr_load_global_searched(qstr qst);
void kr_store_name_searched(qstr qst, kr_obj_t obj);
void kr_store_global_searched(qstr qst, kr_obj_t obj);

// The entry of [qst] at its remembered slot of [dict], or null.
inline kr_map_elem_t *kr_namespace_hinted_entry(kr_obj_dict_t *dict, qstr qst) {
    return dict == nullptr ? nullptr : kr_map_qstr_hinted_entry(&dict->map, kr_map_qstr_hint(dict, qst), qst);
}

inline kr_obj_t kr_load_name_hinted(qstr qst) {
    // The locals come first, and are the globals at module level.
    if (kr_map_elem_t *e = kr_namespace_hinted_entry(kr_locals_get(), qst); e != nullptr) {
        return e->value;
    }
    return kr_load_name_searched(qst);
}

inline kr_obj_t kr_load_global_hinted(qstr qst) {
    if (kr_map_elem_t *e = kr_namespace_hinted_entry(kr_globals_get(), qst); e != nullptr) {
        return e->value;
    }
    return kr_load_global_searched(qst);
}

// A store of a name already there only replaces its value (unless the
// namespace refuses stores).
inline void kr_store_name_hinted(qstr qst, kr_obj_t obj) {
    kr_obj_dict_t *locals = kr_locals_get();
    if (kr_map_elem_t *e = kr_namespace_hinted_entry(locals, qst); e != nullptr && !locals->map.is_fixed) {
        e->value = obj;
        return;
    }
    kr_store_name_searched(qst, obj);
}

inline void kr_store_global_hinted(qstr qst, kr_obj_t obj) {
    kr_obj_dict_t *globals = kr_globals_get();
    if (kr_map_elem_t *e = kr_namespace_hinted_entry(globals, qst); e != nullptr && !globals->map.is_fixed) {
        e->value = obj;
        return;
    }
    kr_store_global_searched(qst, obj);
}
