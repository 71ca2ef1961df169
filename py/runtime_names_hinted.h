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

// Remembered builtins: builtins loaded by functions whose globals lack
// their names are remembered with their values, for one globals table at a
// time, under the conditions of a remembered absence (py/map_qstr_find.h):
// the same hash table of qstr keys, entry count and key epoch, kept once
// for all the names (the snapshot). Names remembered under an older
// snapshot carry an older generation number and no longer count. The
// builtins table is constant, so a value holds as long as the absence
// does; with a user's builtins override nothing is remembered or used.
// 32 names in 16 sets of two, 276 bytes of static storage
// (py/runtime_names_hinted.cpp). Addresses are kept inverted, so that the
// collector never takes them for references (the values are constant
// objects or words).
struct kr_builtin_memo_name_t {
    uint16_t q;
    uint16_t generation; // 0: unused
    kr_obj_t value;
};
inline constexpr unsigned KR_BUILTIN_MEMO_SET_BITS = 4;
struct kr_builtin_memo_t {
    uintptr_t map;
    uintptr_t table;
    uint32_t used;
    uint32_t epoch;
    uint32_t generation;
    kr_builtin_memo_name_t names[size_t(1) << KR_BUILTIN_MEMO_SET_BITS][2];
};
extern kr_builtin_memo_t kr_builtin_memo;

// The set of two names for [q]: the builtins of one loop tend to have
// neighbouring numbers, which multiplicative mixing spreads out.
inline kr_builtin_memo_name_t *kr_builtin_memo_set(qstr q) {
    return kr_builtin_memo.names[(uint32_t(q) * 0x9e3779b1u) >> (32 - KR_BUILTIN_MEMO_SET_BITS)];
}

// Whether the snapshot is that of [globals] (not null) as it is now.
inline bool kr_builtin_memo_current(const kr_obj_dict_t *globals) {
    const kr_map_t *map = &globals->map;
    const kr_builtin_memo_t &m = kr_builtin_memo;
    return m.map == ~uintptr_t(map) && m.table == ~uintptr_t(map->table) && m.used == map->used &&
           m.epoch == kr_map_key_epoch && !map->is_ordered && map->all_keys_are_qstrs &&
           kr_state_ctx.vm.kr_module_builtins_override_dict == nullptr;
}

// The remembered builtin [qst] for code running in [globals], or null.
inline kr_obj_t kr_builtin_memo_value(kr_obj_dict_t *globals, qstr qst) {
    if (globals == nullptr) {
        return KR_OBJ_NULL;
    }
    const kr_builtin_memo_name_t *set = kr_builtin_memo_set(qst);
    const uint32_t generation = kr_builtin_memo.generation;
    for (int i = 0; i < 2; ++i) {
        if (set[i].q == qst && set[i].generation == generation) {
            return kr_builtin_memo_current(globals) ? set[i].value : KR_OBJ_NULL;
        }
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
