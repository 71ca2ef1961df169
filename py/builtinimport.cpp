// The import machinery: __import__ and the import opcodes. Names are looked
// up in sys.modules, then in the built-in table (first component only), then
// as files and package folders along sys.path, then in the extensible
// built-in table. A module file is NAME.py or, without one, the compiled
// NAME.krv. File tests go through the file system's import-stat hook.
#include <cstring>

#include "py/gc.h"
#include "py/import_stat.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"
#include "py/vstr.h"

extern const kr_obj_fun_builtin_var_t kr_builtin___import___obj;

namespace {

kr_import_stat_t stat_path(vstr_t *path) {
    return kr_vfs_import_stat(vstr_null_terminated_str(path));
}

bool is_file_with_suffix(vstr_t *path, const char *suffix) {
    size_t len = vstr_len(path);
    vstr_add_str(path, suffix);
    if (stat_path(path) == KR_IMPORT_STAT_FILE) {
        return true;
    }
    vstr_cut_tail_bytes(path, vstr_len(path) - len);
    return false;
}

// A source file (path.py) or, failing that, a compiled module (path.krv).
bool is_module_file(vstr_t *path) {
    return is_file_with_suffix(path, ".py") || is_file_with_suffix(path, ".krv");
}

// An initialiser in the package folder [path] (unchanged on return).
bool has_package_init(vstr_t *path) {
    size_t len = vstr_len(path);
    vstr_add_str(path, "/__init__");
    bool found = is_module_file(path);
    vstr_cut_tail_bytes(path, vstr_len(path) - len);
    return found;
}

// Decides what [path] names: a package folder (DIR, path unchanged), a
// module file (FILE, path extended by ".py" or ".krv"), or nothing. A folder
// with an initialiser is a package even when a file of the same name exists;
// a folder without one gives way to such a file.
kr_import_stat_t stat_module(vstr_t *path) {
    if (stat_path(path) == KR_IMPORT_STAT_DIR) {
        if (!has_package_init(path) && is_module_file(path)) {
            return KR_IMPORT_STAT_FILE;
        }
        return KR_IMPORT_STAT_DIR;
    }
    return is_module_file(path) ? KR_IMPORT_STAT_FILE : KR_IMPORT_STAT_NO_EXIST;
}

bool ends_with(vstr_t *path, const char *suffix) {
    size_t n = strlen(suffix);
    return vstr_len(path) >= n && memcmp(vstr_str(path) + vstr_len(path) - n, suffix, n) == 0;
}

// Runs the file [file] (a .py or .krv path) in [module]'s namespace.
void do_load(kr_obj_t module, vstr_t *file) {
    qstr file_qstr = qstr_from_strn(vstr_str(file), vstr_len(file));
    kr_obj_dict_t *globals = kr_obj_module_get_globals(module);
    if (ends_with(file, ".krv")) {
        kr_compiled_module_t cm = {kr_compiled_module_new_context(globals), nullptr};
        kr_raw_code_load_file(file_qstr, &cm);
        kr_obj_dict_store(kr_obj_from_ptr(globals), kr_obj_new_qstr(KR_QSTR___file__), kr_obj_new_qstr(file_qstr));
        kr_compiled_module_exec(&cm, globals);
        return;
    }
    kr_lexer_t *lex = kr_lexer_new_from_file(file_qstr);
    kr_obj_dict_store(kr_obj_from_ptr(globals), kr_obj_new_qstr(KR_QSTR___file__), kr_obj_new_qstr(file_qstr));
    kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, globals, globals);
}

// Takes a module that failed to load out of sys.modules again, so that a
// later import runs it afresh.
struct unregister_node_t {
    nlr_jump_callback_node_t callback;
    qstr name;
};

void unregister_module(void *ctx) {
    qstr name = static_cast<unregister_node_t *>(ctx)->name;
    kr_map_lookup(&kr_state_ctx.vm.kr_loaded_modules_dict.map, kr_obj_new_qstr(name), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Loads what [path] names (as stat_module left it) as module [pfx] and, when
// there is an [outer] package, binds it there as [cmp].
kr_obj_t load_found(qstr pfx, qstr cmp, kr_obj_t outer, vstr_t *path, kr_import_stat_t kind) {
    kr_obj_t module = kr_obj_new_module(pfx);
    unregister_node_t node;
    node.name = pfx;
    nlr_push_jump_callback(&node.callback, unregister_module);
    if (kind == KR_IMPORT_STAT_DIR) {
        kr_obj_t dir = kr_obj_new_qstr(qstr_from_strn(vstr_str(path), vstr_len(path)));
        kr_store_attr(module, KR_QSTR___path__, dir);
        vstr_add_str(path, "/__init__");
        if (is_module_file(path)) {
            do_load(module, path);
        }
    } else {
        do_load(module, path);
    }
    gc_collect();
    if (outer != KR_OBJ_NULL) {
        kr_store_attr(outer, cmp, module);
    }
    nlr_pop_jump_callback(false);
    return module;
}

kr_obj_t sys_path() { return kr_state_ctx.vm.sys_mutable[KR_SYS_MUTABLE_PATH]; }

size_t sys_path_len() {
    size_t len;
    kr_obj_t *items;
    kr_obj_list_get(sys_path(), &len, &items);
    return len;
}

// Searches sys.path for the first component [cmp]; fills [path] on a hit.
kr_import_stat_t search_sys_path(qstr cmp, vstr_t *path) {
    size_t n;
    kr_obj_t *items;
    kr_obj_list_get(sys_path(), &n, &items);
    for (size_t i = 0; i < n; ++i) {
        if (!kr_obj_is_str(items[i])) {
            continue; // only strings name places to look
        }
        size_t ent_len;
        const char *ent = kr_obj_str_get_data(items[i], &ent_len);
        vstr_reset(path);
        if (ent_len > 0) {
            vstr_add_strn(path, ent, ent_len);
            vstr_add_byte(path, '/');
        }
        vstr_add_strn(path, qstr_str(cmp), qstr_len(cmp));
        kr_import_stat_t kind = stat_module(path);
        if (kind != KR_IMPORT_STAT_NO_EXIST) {
            return kind;
        }
    }
    return KR_IMPORT_STAT_NO_EXIST;
}

[[noreturn]] void raise_not_found(qstr name) {
    kr_raise_msg_varg(&kr_type_ImportError, KR_ERROR_TEXT("no module named '%q'"), name);
}

kr_obj_t import_absolute(const char *name, size_t len, bool want_last) {
    kr_obj_t outer = KR_OBJ_NULL;
    kr_obj_t top = KR_OBJ_NULL;
    vstr_t path;
    vstr_init(&path, 32);
    size_t start = 0;
    while (start <= len) {
        size_t end = start;
        while (end < len && name[end] != '.') {
            ++end;
        }
        if (end == start) {
            kr_raise_ValueError(KR_ERROR_TEXT("empty module name component"));
        }
        qstr pfx = qstr_from_strn(name, end);
        qstr cmp = qstr_from_strn(name + start, end - start);
        kr_obj_t module = KR_OBJ_NULL;
        // An empty sys.path means built-ins only, whatever was loaded before.
        if (sys_path_len() > 0) {
            kr_map_elem_t *e =
                kr_map_lookup(&kr_state_ctx.vm.kr_loaded_modules_dict.map, kr_obj_new_qstr(pfx), KR_MAP_LOOKUP);
            if (e != nullptr) {
                module = e->value;
            }
        }
        if (module == KR_OBJ_NULL && outer == KR_OBJ_NULL) {
            module = kr_module_get_builtin(cmp, false);
            if (module == KR_OBJ_NULL) {
                kr_import_stat_t kind = search_sys_path(cmp, &path);
                if (kind != KR_IMPORT_STAT_NO_EXIST) {
                    module = load_found(pfx, cmp, KR_OBJ_NULL, &path, kind);
                } else {
                    module = kr_module_get_builtin(cmp, true);
                }
            }
        } else if (module == KR_OBJ_NULL && kr_obj_is_module(outer)) {
            kr_obj_dict_t *outer_globals = kr_obj_module_get_globals(outer);
            if (outer_globals->map.is_fixed) {
                kr_map_elem_t *e = kr_map_lookup(&outer_globals->map, kr_obj_new_qstr(cmp), KR_MAP_LOOKUP);
                if (e != nullptr && kr_obj_is_module(e->value)) {
                    module = e->value;
                }
            } else {
                kr_map_elem_t *e =
                    kr_map_lookup(&outer_globals->map, kr_obj_new_qstr(KR_QSTR___path__), KR_MAP_LOOKUP);
                if (e != nullptr && kr_obj_is_str(e->value)) {
                    size_t dir_len;
                    const char *dir = kr_obj_str_get_data(e->value, &dir_len);
                    vstr_reset(&path);
                    vstr_add_strn(&path, dir, dir_len);
                    vstr_add_byte(&path, '/');
                    vstr_add_strn(&path, qstr_str(cmp), qstr_len(cmp));
                    kr_import_stat_t kind = stat_module(&path);
                    if (kind != KR_IMPORT_STAT_NO_EXIST) {
                        module = load_found(pfx, cmp, outer, &path, kind);
                    }
                }
            }
        }
        if (module == KR_OBJ_NULL) {
            vstr_clear(&path);
            raise_not_found(pfx);
        }
        if (top == KR_OBJ_NULL) {
            top = module;
        }
        outer = module;
        start = end + 1;
    }
    vstr_clear(&path);
    return want_last ? outer : top;
}

kr_map_elem_t *globals_find(kr_obj_dict_t *globals, qstr name) {
    return kr_map_lookup(&globals->map, kr_obj_new_qstr(name), KR_MAP_LOOKUP);
}

kr_obj_t builtin___import__(size_t n_args, const kr_obj_t *args) {
    size_t name_len;
    if (!kr_obj_is_str(args[0])) {
        kr_raise_TypeError(KR_ERROR_TEXT("module name must be a string"));
    }
    const char *name = kr_obj_str_get_data(args[0], &name_len);
    kr_obj_t fromlist = n_args > 3 ? args[3] : kr_const_none;
    kr_int_t level = 0;
    if (n_args > 4) {
        level = kr_obj_get_int(args[4]);
    }
    if (level < 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("level must be >= 0"));
    }
    bool want_last = fromlist != kr_const_none && kr_obj_is_true(fromlist);
    if (level == 0) {
        if (name_len == 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("empty module name"));
        }
        return import_absolute(name, name_len, want_last);
    }

    kr_obj_dict_t *globals = kr_globals_get();
    if (n_args > 1 && args[1] != kr_const_none) {
        if (!kr_obj_is_exact_type(args[1], &kr_type_dict)) {
            kr_raise_TypeError(KR_ERROR_TEXT("globals must be a dict"));
        }
        globals = kr_obj_to_ptr<kr_obj_dict_t>(args[1]);
    }
    kr_map_elem_t *this_name = globals_find(globals, KR_QSTR___name__);
    if (this_name == nullptr || !kr_obj_is_str(this_name->value)) {
        kr_raise_msg(&kr_type_ImportError, KR_ERROR_TEXT("relative import outside a package"));
    }
    // A package's own __init__ counts as inside the package.
    if (globals_find(globals, KR_QSTR___path__) != nullptr) {
        --level;
    }
    size_t pkg_len;
    const char *pkg = kr_obj_str_get_data(this_name->value, &pkg_len);
    for (; level > 0; --level) {
        while (pkg_len > 0 && pkg[pkg_len - 1] != '.') {
            --pkg_len;
        }
        if (pkg_len == 0) {
            kr_raise_msg(&kr_type_ImportError, KR_ERROR_TEXT("no parent package for relative import"));
        }
        --pkg_len; // the dot
    }
    if (pkg_len == 0) {
        kr_raise_msg(&kr_type_ImportError, KR_ERROR_TEXT("no parent package for relative import"));
    }
    vstr_t full;
    vstr_init(&full, pkg_len + 1 + name_len);
    vstr_add_strn(&full, pkg, pkg_len);
    if (name_len > 0) {
        vstr_add_byte(&full, '.');
        vstr_add_strn(&full, name, name_len);
    }
    // Interned, so that the buffer can be freed before the import runs.
    qstr full_name = qstr_from_strn(vstr_str(&full), vstr_len(&full));
    vstr_clear(&full);
    return import_absolute(qstr_str(full_name), qstr_len(full_name), want_last);
}

} // namespace

KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin___import___obj, 1, 5, builtin___import__);

kr_obj_t kr_import_name(qstr name, kr_obj_t fromlist, kr_obj_t level) {
    // A program may replace builtins.__import__.
    kr_obj_t import_fun = kr_obj_from_ptr(&kr_builtin___import___obj);
    kr_obj_dict_t *over = kr_state_ctx.vm.kr_module_builtins_override_dict;
    if (over != nullptr) {
        kr_map_elem_t *e = globals_find(over, KR_QSTR___import__);
        if (e != nullptr) {
            import_fun = e->value;
        }
    }
    // The current globals are the importer's: relative imports start there.
    kr_obj_t args[5] = {kr_obj_new_qstr(name), kr_obj_from_ptr(kr_globals_get()), kr_const_none, fromlist, level};
    if (import_fun == kr_obj_from_ptr(&kr_builtin___import___obj)) {
        return builtin___import__(5, args);
    }
    return kr_call_function_n_kw(import_fun, 5, 0, args);
}

kr_obj_t kr_import_from(kr_obj_t module, qstr name) {
    kr_obj_t dest[2];
    kr_load_method_maybe(module, name, dest);
    if (dest[0] != KR_OBJ_NULL) {
        return dest[1] == KR_OBJ_NULL ? dest[0] : kr_load_attr(module, name);
    }
    // A submodule of a package that has not been imported yet.
    if (kr_obj_is_module(module) && !kr_obj_module_is_builtin(module)) {
        kr_obj_dict_t *globals = kr_obj_module_get_globals(module);
        kr_map_elem_t *pkg_name = globals_find(globals, KR_QSTR___name__);
        if (pkg_name != nullptr && globals_find(globals, KR_QSTR___path__) != nullptr) {
            size_t pkg_len;
            const char *pkg = kr_obj_str_get_data(pkg_name->value, &pkg_len);
            vstr_t full;
            vstr_init(&full, pkg_len + 1 + qstr_len(name));
            vstr_add_strn(&full, pkg, pkg_len);
            vstr_add_byte(&full, '.');
            vstr_add_str(&full, qstr_str(name));
            qstr full_name = qstr_from_strn(vstr_str(&full), vstr_len(&full));
            vstr_clear(&full);
            return import_absolute(qstr_str(full_name), qstr_len(full_name), true);
        }
    }
    kr_raise_msg_varg(&kr_type_ImportError, KR_ERROR_TEXT("can't import name %q"), name);
}

void kr_import_all(kr_obj_t module) {
    if (!kr_obj_is_module(module)) {
        kr_raise_TypeError(KR_ERROR_TEXT("import * needs a module"));
    }
    kr_map_t *map = &kr_obj_module_get_globals(module)->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!kr_map_slot_is_filled(map, i)) {
            continue;
        }
        kr_obj_t key = map->table[i].key;
        if (!kr_obj_is_str(key)) {
            kr_raise_TypeError(KR_ERROR_TEXT("import * of a key that is not a string"));
        }
        size_t len;
        const char *s = kr_obj_str_get_data(key, &len);
        if (len > 0 && s[0] == '_') {
            continue;
        }
        kr_store_name(qstr_from_strn(s, len), map->table[i].value);
    }
}
