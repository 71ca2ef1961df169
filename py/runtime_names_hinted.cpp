// Name opcodes with remembered slots. Loads fall back on the plain
// functions only to raise their NameError; a store writes the remembered
// slot when the name is already there (what a dict store of an existing key
// does) and leaves new names, and namespaces that refuse stores, to
// kr_store_name and kr_store_global.
#include "py/runtime_names_hinted.h"

#include "py/map_qstr_find.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

namespace {

kr_map_elem_t *find(kr_obj_dict_t *dict, qstr qst) {
    return dict == nullptr ? nullptr : kr_map_find_qstr_hinted(&dict->map, dict, qst);
}

// The existing entry of [qst] in [dict] when a store may write it directly.
kr_map_elem_t *writable_entry(kr_obj_dict_t *dict, qstr qst) {
    if (dict == nullptr || dict->map.is_fixed) {
        return nullptr;
    }
    return kr_map_find_qstr_hinted(&dict->map, dict, qst);
}

} // namespace

kr_obj_t kr_load_global_searched(qstr qst) {
    kr_map_elem_t *e = find(kr_globals_get(), qst);
    if (e == nullptr) {
        kr_obj_dict_t *over = kr_state_ctx.vm.kr_module_builtins_override_dict;
        if (over != nullptr) {
            e = kr_map_find_qstr(&over->map, qst);
        }
        if (e == nullptr) {
            e = find(const_cast<kr_obj_dict_t *>(&kr_module_builtins_globals), qst);
        }
        if (e == nullptr) {
            return kr_load_global(qst); // raises NameError
        }
    }
    return e->value;
}

kr_obj_t kr_load_name_searched(qstr qst) {
    kr_obj_dict_t *locals = kr_locals_get();
    if (locals != kr_globals_get()) {
        kr_map_elem_t *e = find(locals, qst);
        if (e != nullptr) {
            return e->value;
        }
    }
    return kr_load_global_searched(qst);
}

void kr_store_name_searched(qstr qst, kr_obj_t obj) {
    kr_map_elem_t *e = writable_entry(kr_locals_get(), qst);
    if (e != nullptr) {
        e->value = obj;
    } else {
        kr_store_name(qst, obj);
    }
}

void kr_store_global_searched(qstr qst, kr_obj_t obj) {
    kr_map_elem_t *e = writable_entry(kr_globals_get(), qst);
    if (e != nullptr) {
        e->value = obj;
    } else {
        kr_store_global(qst, obj);
    }
}
