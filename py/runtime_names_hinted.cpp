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

static_assert(sizeof(void *) != 4 || sizeof(kr_builtin_memo) == 276);

// Zero-initialised: the snapshot matches no live map (the map word is
// inverted) and no name has a current generation.
kr_builtin_memo_t kr_builtin_memo;

namespace {

// Remembers [value] for [qst], absent from [map] as it is now.
void remember_builtin(const kr_map_t *map, qstr qst, kr_obj_t value) {
    kr_builtin_memo_t &m = kr_builtin_memo;
    if (m.map != ~uintptr_t(map) || m.table != ~uintptr_t(map->table) || m.used != map->used ||
        m.epoch != kr_map_key_epoch) {
        // A new snapshot: every name remembered so far is forgotten.
        m.map = ~uintptr_t(map);
        m.table = ~uintptr_t(map->table);
        m.used = uint32_t(map->used);
        m.epoch = kr_map_key_epoch;
        if (++m.generation > 0xffff) {
            for (auto &set : m.names) {
                set[0].generation = set[1].generation = 0;
            }
            m.generation = 1;
        }
    }
    // The newest goes first; the other name of the set stays, unless it is
    // an older record of the same name.
    kr_builtin_memo_name_t *set = kr_builtin_memo_set(qst);
    if (set[0].q != qst) {
        set[1] = set[0];
    }
    set[0] = {uint16_t(qst), uint16_t(m.generation), value};
}

// Module globals up to this capacity are scanned for a name, not probed.
constexpr size_t GLOBALS_SCAN_MAX = 96;

// The entry of [qst] in [dict], the globals, when they may hold it. A
// builtin's name is mostly missing from the globals, and a hash table grows
// only when full, so a probe for it walks most of the table after hashing
// the name; a hash table of qstr keys is passed over word by word instead,
// which decides as well (every slot holding a qstr word is live). A name
// found this way gets its slot remembered.
kr_map_elem_t *find_global(kr_obj_dict_t *dict, qstr qst) {
    if (dict == nullptr) {
        return nullptr;
    }
    kr_map_t *map = &dict->map;
    if (!map->all_keys_are_qstrs || map->is_ordered || map->alloc > GLOBALS_SCAN_MAX) {
        return find(dict, qst);
    }
    const kr_obj_t key = kr_obj_new_qstr(qst);
    kr_map_elem_t *e = map->table;
    kr_map_elem_t *const end = e + map->alloc;
    for (; e + 1 < end; e += 2) {
        if (e[0].key == key || e[1].key == key) {
            e += e[0].key == key ? 0 : 1;
            *kr_map_qstr_hint(dict, qst) = uint16_t(e - map->table);
            return e;
        }
    }
    if (e != end && e->key == key) {
        *kr_map_qstr_hint(dict, qst) = uint16_t(e - map->table);
        return e;
    }
    return nullptr;
}

// kr_load_global_searched past the remembered builtins.
__attribute__((noinline)) kr_obj_t load_global_searching(qstr qst) {
    kr_obj_dict_t *globals = kr_globals_get();
    kr_obj_dict_t *over = kr_state_ctx.vm.kr_module_builtins_override_dict;
    kr_map_elem_t *e = find_global(globals, qst);
    if (e == nullptr) {
        if (over != nullptr) {
            e = kr_map_find_qstr(&over->map, qst);
        }
        if (e == nullptr) {
            e = find(const_cast<kr_obj_dict_t *>(&kr_module_builtins_globals), qst);
        }
        if (e == nullptr) {
            return kr_load_global(qst); // raises NameError
        }
        kr_map_t *map = globals != nullptr ? &globals->map : nullptr;
        if (over == nullptr && map != nullptr && !map->is_ordered && map->all_keys_are_qstrs && map->alloc != 0) {
            remember_builtin(map, qst, e->value);
        }
    }
    return e->value;
}

} // namespace

kr_obj_t kr_load_global_searched(qstr qst) {
    if (kr_obj_t v = kr_builtin_memo_value(kr_globals_get(), qst); v != KR_OBJ_NULL) {
        return v;
    }
    return load_global_searching(qst);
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
