// Name lookup in the current namespaces: the locals dict, the globals dict,
// then the builtins (a user override dict first, then the builtins table).
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

namespace {

// Resolves names at run time by trying one dict after another, and binds or deletes them in a
// single dict. Loads fall through from locals to globals to builtins, while stores and deletions
// touch only the current locals or globals. A null dict counts as empty here, so an absent
// builtins override needs no special case.
kr_map_elem_t *find(kr_obj_dict_t *dict, qstr qst) {
    return dict == nullptr ? nullptr : kr_map_lookup(&dict->map, kr_obj_new_qstr(qst), KR_MAP_LOOKUP);
}

void store(kr_obj_dict_t *dict, qstr qst, kr_obj_t obj) {
    kr_obj_dict_store(kr_obj_from_ptr(dict), kr_obj_new_qstr(qst), obj);
}

void remove(kr_obj_dict_t *dict, qstr qst) {
    // A null value asks the dict to delete the key.
    kr_obj_dict_subscr(kr_obj_from_ptr(dict), kr_obj_new_qstr(qst), KR_OBJ_NULL);
}

} // namespace

kr_obj_t kr_load_name(qstr qst) {
    kr_obj_dict_t *locals = kr_locals_get();
    // When both are the same dict, kr_load_global does the only search needed.
    if (locals != kr_globals_get()) {
        kr_map_elem_t *e = find(locals, qst);
        if (e != nullptr) {
            return e->value;
        }
    }
    return kr_load_global(qst);
}

kr_obj_t kr_load_global(qstr qst) {
    kr_map_elem_t *e = find(kr_globals_get(), qst);
    if (e == nullptr) {
        e = find(kr_state_ctx.vm.kr_module_builtins_override_dict, qst);
    }
    if (e == nullptr) {
        e = find(const_cast<kr_obj_dict_t *>(&kr_module_builtins_globals), qst);
    }
    if (e == nullptr) {
        // Doesn't return, so the entry below is never null.
        kr_raise_msg_varg(&kr_type_NameError, KR_ERROR_TEXT("name '%q' isn't defined"), qst);
    }
    return e->value;
}

// Searches only the builtins, so a global of the same name has no effect on class statements.
kr_obj_t kr_load_build_class() {
    kr_map_elem_t *e = find(kr_state_ctx.vm.kr_module_builtins_override_dict, KR_QSTR___build_class__);
    if (e == nullptr) {
        e = find(const_cast<kr_obj_dict_t *>(&kr_module_builtins_globals), KR_QSTR___build_class__);
    }
    if (e == nullptr) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("classes are not supported yet"));
    }
    return e->value;
}

void kr_store_name(qstr qst, kr_obj_t obj) { store(kr_locals_get(), qst, obj); }

void kr_store_global(qstr qst, kr_obj_t obj) { store(kr_globals_get(), qst, obj); }

void kr_delete_name(qstr qst) { remove(kr_locals_get(), qst); }

void kr_delete_global(qstr qst) { remove(kr_globals_get(), qst); }
