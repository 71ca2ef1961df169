// Module objects and the table of modules built into the firmware.
// A built-in module's dict is a fixed table in flash; a module loaded from a
// file owns an ordinary dict that starts with __name__.
#pragma once
#include "py/obj.h"
#include "py/objdict.h"

// Same layout as the module record inside kr_module_context_t, so a
// compiled unit's context can stand for the module that runs it.
struct kr_obj_module_t {
    kr_obj_base_t base;
    kr_obj_dict_t *globals;
};
static_assert(sizeof(kr_obj_module_t) == 2 * sizeof(void *));

extern const kr_obj_type_t kr_type_module;

inline bool kr_obj_is_module(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_module); }
inline kr_obj_dict_t *kr_obj_module_get_globals(kr_obj_t module) {
    return kr_obj_to_ptr<kr_obj_module_t>(module)->globals;
}
// A built-in module: its dict is a fixed table that nothing may grow.
inline bool kr_obj_module_is_builtin(kr_obj_t module) { return kr_obj_module_get_globals(module)->map.is_fixed; }

// sys.modules[name] if present; else a new module whose dict holds only
// __name__, registered in sys.modules.
kr_obj_t kr_obj_new_module(qstr module_name);

// The built-in module [module_name] (from the extensible table when
// [extensible] is set), after calling its __init__ if it has one; `usys` is
// `sys`. Null when there is no such module.
kr_obj_t kr_module_get_builtin(qstr module_name, bool extensible);

// The names of every built-in and extensible built-in module, in table
// order, for help('modules'). Returns the count and points [names] at them.
size_t kr_module_builtin_names(const kr_rom_map_elem_t **builtin, const kr_rom_map_elem_t **extensible,
                               size_t *n_extensible);

// Puts the folder of the program file [program_path] in front of sys.path,
// so modules beside a program run from the host import as they would beside
// code.py. A name without a folder leaves sys.path as it is.
void kr_sys_path_add_program_dir(const char *program_path);

// The modules this area defines.
extern const kr_obj_module_t kr_module_builtins;
extern const kr_obj_module_t kr_module_sys;
extern const kr_obj_module_t kr_module_gc;
extern const kr_obj_module_t kr_module_korvane;

// sys's attributes outside its fixed table (path, maxsize, the console
// streams): sets dest[0]; false when [attr] is not one of them.
bool kr_module_sys_attr_load(qstr attr, kr_obj_t *dest);
// Stores [value] into sys attribute [attr]; false when it may not be stored.
bool kr_module_sys_attr_store(qstr attr, kr_obj_t value);
