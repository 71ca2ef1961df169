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

// Remembered builtins: a builtin loaded by a function whose globals lack
// its name is remembered with its value, for those globals, under the
// conditions of a remembered absence (py/map_qstr_find.h): the same hash
// table of qstr keys, entry count and key epoch. The builtins table is
// constant, so the value holds as long as the absence does; with a user's
// builtins override nothing is remembered or used. 8 entries, 192 bytes of
// static storage (py/runtime_names_hinted.cpp); addresses are kept
// inverted, so that the collector never takes them for references (the
// values are constant objects or words).
struct kr_builtin_memo_t {
    uintptr_t map;
    uintptr_t table;
    uint32_t used;
    uint32_t epoch;
    uint32_t q;
    kr_obj_t value;
};
inline constexpr size_t KR_BUILTIN_MEMO_COUNT = 8;
extern kr_builtin_memo_t kr_builtin_memo[KR_BUILTIN_MEMO_COUNT];

inline kr_builtin_memo_t &kr_builtin_memo_entry(qstr q) {
    return kr_builtin_memo[(q ^ (q >> 3)) & (KR_BUILTIN_MEMO_COUNT - 1)];
}

// The remembered builtin [qst] for code running in [globals], or null.
inline kr_obj_t kr_builtin_memo_value(kr_obj_dict_t *globals, qstr qst) {
    const kr_builtin_memo_t &m = kr_builtin_memo_entry(qst);
    if (globals == nullptr || m.q != qst || m.map != ~uintptr_t(&globals->map)) {
        return KR_OBJ_NULL;
    }
    const kr_map_t *map = &globals->map;
    if (m.table == ~uintptr_t(map->table) && m.used == map->used && m.epoch == kr_map_key_epoch &&
        !map->is_ordered && map->all_keys_are_qstrs && kr_state_ctx.vm.kr_module_builtins_override_dict == nullptr) {
        return m.value;
    }
    return KR_OBJ_NULL;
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
