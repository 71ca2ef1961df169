// Module objects: creation and registration in sys.modules, attribute rules
// (a module-level __getattr__, sys's mutable path, stores into builtins), the
// printed form, and the tables of modules built into the firmware.
#include "py/objmodule.h"

#include "py/map.h"
#include "py/map_qstr_find.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

namespace {

// Reads, writes and prints module attributes through each module's globals dict, creates modules
// at run time and finds the built-in ones by name. Attribute access enters at module_attr, which
// passes a load or a store on; success is reported through dest[0], and a dest[0] left as it came
// means failure. Stores into builtins land in an override dict held in the VM state, which loads
// from builtins read first. Built-in modules come from two constant tables, and a module's
// __init__ hook is called each time it is fetched from them.
kr_map_elem_t *dict_find(kr_obj_dict_t *dict, qstr name) {
    return kr_map_find_qstr_hinted(&dict->map, dict, name);
}

// Prints <module 'm' from 'm.py'> when the globals hold __file__, and <module 'm'> when they
// don't. A module whose __name__ was deleted prints with nothing between the quotes.
void module_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind) {
    kr_obj_dict_t *globals = kr_obj_module_get_globals(self_in);
    kr_map_elem_t *name = dict_find(globals, KR_QSTR___name__);
    kr_map_elem_t *file = dict_find(globals, KR_QSTR___file__);
    kr_printf(print, "<module '");
    if (name != nullptr) {
        kr_obj_print_helper(print, name->value, PRINT_STR);
    }
    // The text printed here closes the quote around the name and opens one around the file, so the
    // final print closes whichever of the two is still open.
    if (file != nullptr) {
        kr_printf(print, "' from '");
        kr_obj_print_helper(print, file->value, PRINT_STR);
    }
    kr_printf(print, "'>");
}

// The builtins module keeps what programs store into it in the override
// dict, which name lookup consults before the fixed table.
kr_obj_dict_t *builtins_override_dict() {
    // A reference to the pointer in the VM state, not a copy of it: the dict made on the first use
    // is thereby kept for later stores and for module_load.
    kr_obj_dict_t *&d = kr_state_ctx.vm.kr_module_builtins_override_dict;
    if (d == nullptr) {
        d = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(1));
    }
    return d;
}

// Tries the sources in a fixed order, and the first that knows the name wins. When none does,
// dest[0] stays null, which tells the caller that the attribute is missing.
void module_load(kr_obj_t self_in, kr_obj_dict_t *globals, qstr attr, kr_obj_t *dest) {
    kr_map_elem_t *e;
    if (self_in == kr_obj_from_ptr(&kr_module_builtins)) {
        // What a program stored shadows the fixed table, as in name lookup.
        kr_obj_dict_t *over = kr_state_ctx.vm.kr_module_builtins_override_dict;
        // The pointer is null until module_store first needs the dict, so loads must test it and
        // don't create the dict themselves.
        if (over != nullptr && (e = dict_find(over, attr)) != nullptr) {
            dest[0] = e->value;
            return;
        }
    }
    e = dict_find(globals, attr);
    if (e != nullptr) {
        dest[0] = e->value;
        return;
    }
    // Tested after the globals, so an entry stored under this very name wins. For builtins this
    // gives the fixed table, without what programs have stored over it.
    if (attr == KR_QSTR___dict__) {
        dest[0] = kr_obj_from_ptr(globals);
        return;
    }
    // The search for builtins ends here with dest[0] still null; the hook and the sys path below
    // are for other modules.
    if (self_in == kr_obj_from_ptr(&kr_module_builtins)) {
        return;
    }
    // A request for __getattr__ itself gets this far only if the globals lack it, so a second
    // lookup could only fail again.
    if (attr != KR_QSTR___getattr__) {
        kr_map_elem_t *hook = dict_find(globals, KR_QSTR___getattr__);
        if (hook != nullptr) {
            // The hook's result is final: for sys, the path below is not tried after it. An
            // exception raised in the hook passes through to whoever asked for the attribute.
            dest[0] = kr_call_function_1(hook->value, kr_obj_new_qstr(attr));
            return;
        }
    }
    // Comes last, so an entry in the globals of sys hides an attribute of the same name served
    // here.
    if (self_in == kr_obj_from_ptr(&kr_module_sys)) {
        kr_module_sys_attr_load(attr, dest);
    }
}

// Stores dest[1] under the name, or deletes the name when dest[1] is null. dest[0] is cleared only
// on success; each early return that leaves it alone reports a failure.
void module_store(kr_obj_t self_in, kr_obj_dict_t *globals, qstr attr, kr_obj_t *dest) {
    kr_obj_t value = dest[1];
    if (globals->map.is_fixed) {
        if (self_in == kr_obj_from_ptr(&kr_module_builtins)) {
            // Deletions are redirected too, so they reach only what a program stored. After
            // builtins.len = f, the first del builtins.len brings the fixed entry back into view,
            // and a second one fails because the override dict no longer has the name.
            globals = builtins_override_dict();
        } else if (self_in == kr_obj_from_ptr(&kr_module_sys) && value != KR_OBJ_NULL) {
            // sys accepts or refuses each name itself, and a refusal leaves dest[0] as it was.
            // Deletions never get here: the condition above sends them to the refusing branch.
            if (kr_module_sys_attr_store(attr, value)) {
                dest[0] = KR_OBJ_NULL;
            }
            return;
        } else {
            return; // fixed table: the caller raises AttributeError
        }
    }
    if (value == KR_OBJ_NULL) {
        // The lookup removes the entry and returns null when there was none, in which case the
        // deletion has to be reported as failed.
        if (kr_map_lookup(&globals->map, kr_obj_new_qstr(attr), KR_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
            return;
        }
    } else {
        kr_obj_dict_store(kr_obj_from_ptr(globals), kr_obj_new_qstr(attr), value);
    }
    // Reached only after a completed store or an actual removal.
    dest[0] = KR_OBJ_NULL;
}

// On entry dest[0] says what is wanted: null for a load, the sentinel for a store or deletion with
// its value in dest[1]. With anything else there, nothing happens.
void module_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    kr_obj_dict_t *globals = kr_obj_module_get_globals(self_in);
    if (dest[0] == KR_OBJ_NULL) {
        module_load(self_in, globals, attr, dest);
    } else if (dest[0] == KR_OBJ_SENTINEL) {
        module_store(self_in, globals, attr, dest);
    }
}

} // namespace

constinit const kr_obj_type_t kr_type_module = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_module, KR_TYPE_SLOTS(module_print, module_attr)};

// The cast is needed because the globals field is a pointer to a writable dict, as modules made at
// run time require. module_store tests is_fixed before it writes through such a pointer.
constinit const kr_obj_module_t kr_module_builtins = {{&kr_type_module},
                                                     const_cast<kr_obj_dict_t *>(&kr_module_builtins_globals)};

// Returns the registered module if the name is already in sys.modules, with its globals untouched,
// so callers can't count on getting an empty one.
kr_obj_t kr_obj_new_module(qstr module_name) {
    kr_map_t *modules = &kr_state_ctx.vm.kr_loaded_modules_dict.map;
    kr_obj_t key = kr_obj_new_qstr(module_name);
    kr_map_elem_t *e = kr_map_lookup(modules, key, KR_MAP_LOOKUP);
    if (e != nullptr) {
        return e->value;
    }
    // Made in full before it is registered: an allocation that fails leaves
    // sys.modules as it was.
    kr_obj_module_t *module = static_cast<kr_obj_module_t *>(m_malloc(sizeof(kr_obj_module_t)));
    module->base.type = &kr_type_module;
    module->globals = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(1));
    // The key used in sys.modules also becomes __name__, so the two agree from the start.
    kr_obj_dict_store(kr_obj_from_ptr(module->globals), kr_obj_new_qstr(KR_QSTR___name__), key);
    // From here on the name leads to this object, even while its globals hold nothing but
    // __name__. An import of the same name made while the module is being filled finds it instead
    // of making a second one.
    kr_obj_dict_store(kr_obj_from_ptr(&kr_state_ctx.vm.kr_loaded_modules_dict), key, kr_obj_from_ptr(module));
    return kr_obj_from_ptr(module);
}

// ---------------------------------------------------------------------------
// The built-in tables. Modules that other parts of the firmware provide are
// referenced weakly: an image that leaves one out simply lacks that module.
// ---------------------------------------------------------------------------
#define KR_MODULE_WEAK(name) extern const kr_obj_module_t kr_module_##name __attribute__((weak));
// A weak symbol that nothing defines has a null address, which then stands as the value in the
// tables below. A further optional module needs both a line here and an entry in one of those
// tables.
KR_MODULE_WEAK(aesio)
KR_MODULE_WEAK(bitmapfilter)
KR_MODULE_WEAK(bitmaptools)
KR_MODULE_WEAK(board)
KR_MODULE_WEAK(busdisplay)
KR_MODULE_WEAK(busio)
KR_MODULE_WEAK(digitalio)
KR_MODULE_WEAK(displayio)
KR_MODULE_WEAK(epaperdisplay)
KR_MODULE_WEAK(fontio)
KR_MODULE_WEAK(fourwire)
KR_MODULE_WEAK(framebufferio)
KR_MODULE_WEAK(getpass)
KR_MODULE_WEAK(gifio)
KR_MODULE_WEAK(hashlib)
KR_MODULE_WEAK(i2cdisplaybus)
KR_MODULE_WEAK(jpegio)
KR_MODULE_WEAK(lvfontio)
KR_MODULE_WEAK(math)
KR_MODULE_WEAK(microcontroller)
KR_MODULE_WEAK(msgpack)
KR_MODULE_WEAK(nvm)
KR_MODULE_WEAK(os)
KR_MODULE_WEAK(quembly_bus_device)
KR_MODULE_WEAK(rainbowio)
KR_MODULE_WEAK(random)
KR_MODULE_WEAK(rotaryio)
KR_MODULE_WEAK(sdcardio)
KR_MODULE_WEAK(sharpdisplay)
KR_MODULE_WEAK(storage)
KR_MODULE_WEAK(struct)
KR_MODULE_WEAK(supervisor)
KR_MODULE_WEAK(terminalio)
KR_MODULE_WEAK(tilepalettemapper)
KR_MODULE_WEAK(time)
KR_MODULE_WEAK(traceback)
KR_MODULE_WEAK(usb_cdc)
KR_MODULE_WEAK(vectorio)
KR_MODULE_WEAK(warnings)
KR_MODULE_WEAK(zlib)
KR_MODULE_WEAK(array)
KR_MODULE_WEAK(collections)
KR_MODULE_WEAK(errno)
KR_MODULE_WEAK(io)
KR_MODULE_WEAK(json)
#undef KR_MODULE_WEAK

namespace {

// `from __future__ import x` needs a module with nothing in it but its name.
constinit const kr_rom_map_elem_t future_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR___future__)},
};
constinit const kr_obj_dict_t future_globals = KR_CONST_DICT(future_globals_table);
// Neither builtins nor sys, so with a fixed table as its globals module_store refuses every store
// and deletion.
constinit const kr_obj_module_t module_future = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&future_globals)};

// __main__ is the module whose dict is the state's dict_main.
constinit const kr_obj_module_t module_main = {{&kr_type_module}, &kr_state_ctx.vm.dict_main};

// Searched from the top by table_find, so the order of entries matters only if a name appears
// twice. Modules listed here are found when kr_module_get_builtin is called with extensible false.
constinit const kr_rom_map_elem_t builtin_modules_table[] = {
    {KR_ROM_QSTR(KR_QSTR_quembly_bus_device), KR_ROM_PTR(&kr_module_quembly_bus_device)},
    {KR_ROM_QSTR(KR_QSTR_aesio), KR_ROM_PTR(&kr_module_aesio)},
    {KR_ROM_QSTR(KR_QSTR_bitmapfilter), KR_ROM_PTR(&kr_module_bitmapfilter)},
    {KR_ROM_QSTR(KR_QSTR_bitmaptools), KR_ROM_PTR(&kr_module_bitmaptools)},
    {KR_ROM_QSTR(KR_QSTR_board), KR_ROM_PTR(&kr_module_board)},
    {KR_ROM_QSTR(KR_QSTR_builtins), KR_ROM_PTR(&kr_module_builtins)},
    {KR_ROM_QSTR(KR_QSTR_busdisplay), KR_ROM_PTR(&kr_module_busdisplay)},
    {KR_ROM_QSTR(KR_QSTR_busio), KR_ROM_PTR(&kr_module_busio)},
    {KR_ROM_QSTR(KR_QSTR_digitalio), KR_ROM_PTR(&kr_module_digitalio)},
    {KR_ROM_QSTR(KR_QSTR_displayio), KR_ROM_PTR(&kr_module_displayio)},
    {KR_ROM_QSTR(KR_QSTR_epaperdisplay), KR_ROM_PTR(&kr_module_epaperdisplay)},
    {KR_ROM_QSTR(KR_QSTR_fontio), KR_ROM_PTR(&kr_module_fontio)},
    {KR_ROM_QSTR(KR_QSTR_fourwire), KR_ROM_PTR(&kr_module_fourwire)},
    {KR_ROM_QSTR(KR_QSTR_framebufferio), KR_ROM_PTR(&kr_module_framebufferio)},
    {KR_ROM_QSTR(KR_QSTR_gc), KR_ROM_PTR(&kr_module_gc)},
    {KR_ROM_QSTR(KR_QSTR_getpass), KR_ROM_PTR(&kr_module_getpass)},
    {KR_ROM_QSTR(KR_QSTR_gifio), KR_ROM_PTR(&kr_module_gifio)},
    {KR_ROM_QSTR(KR_QSTR_hashlib), KR_ROM_PTR(&kr_module_hashlib)},
    {KR_ROM_QSTR(KR_QSTR_i2cdisplaybus), KR_ROM_PTR(&kr_module_i2cdisplaybus)},
    {KR_ROM_QSTR(KR_QSTR_jpegio), KR_ROM_PTR(&kr_module_jpegio)},
    {KR_ROM_QSTR(KR_QSTR_lvfontio), KR_ROM_PTR(&kr_module_lvfontio)},
    {KR_ROM_QSTR(KR_QSTR_math), KR_ROM_PTR(&kr_module_math)},
    {KR_ROM_QSTR(KR_QSTR_microcontroller), KR_ROM_PTR(&kr_module_microcontroller)},
    {KR_ROM_QSTR(KR_QSTR_korvane), KR_ROM_PTR(&kr_module_korvane)},
    {KR_ROM_QSTR(KR_QSTR_msgpack), KR_ROM_PTR(&kr_module_msgpack)},
    {KR_ROM_QSTR(KR_QSTR_nvm), KR_ROM_PTR(&kr_module_nvm)},
    {KR_ROM_QSTR(KR_QSTR_os), KR_ROM_PTR(&kr_module_os)},
    {KR_ROM_QSTR(KR_QSTR_rainbowio), KR_ROM_PTR(&kr_module_rainbowio)},
    {KR_ROM_QSTR(KR_QSTR_random), KR_ROM_PTR(&kr_module_random)},
    {KR_ROM_QSTR(KR_QSTR_rotaryio), KR_ROM_PTR(&kr_module_rotaryio)},
    {KR_ROM_QSTR(KR_QSTR_sdcardio), KR_ROM_PTR(&kr_module_sdcardio)},
    {KR_ROM_QSTR(KR_QSTR_sharpdisplay), KR_ROM_PTR(&kr_module_sharpdisplay)},
    {KR_ROM_QSTR(KR_QSTR_storage), KR_ROM_PTR(&kr_module_storage)},
    {KR_ROM_QSTR(KR_QSTR_struct), KR_ROM_PTR(&kr_module_struct)},
    {KR_ROM_QSTR(KR_QSTR_supervisor), KR_ROM_PTR(&kr_module_supervisor)},
    {KR_ROM_QSTR(KR_QSTR_sys), KR_ROM_PTR(&kr_module_sys)},
    {KR_ROM_QSTR(KR_QSTR_terminalio), KR_ROM_PTR(&kr_module_terminalio)},
    {KR_ROM_QSTR(KR_QSTR_tilepalettemapper), KR_ROM_PTR(&kr_module_tilepalettemapper)},
    {KR_ROM_QSTR(KR_QSTR_time), KR_ROM_PTR(&kr_module_time)},
    {KR_ROM_QSTR(KR_QSTR_traceback), KR_ROM_PTR(&kr_module_traceback)},
    {KR_ROM_QSTR(KR_QSTR_usb_cdc), KR_ROM_PTR(&kr_module_usb_cdc)},
    {KR_ROM_QSTR(KR_QSTR_vectorio), KR_ROM_PTR(&kr_module_vectorio)},
    {KR_ROM_QSTR(KR_QSTR_warnings), KR_ROM_PTR(&kr_module_warnings)},
    {KR_ROM_QSTR(KR_QSTR_zlib), KR_ROM_PTR(&kr_module_zlib)},
    {KR_ROM_QSTR(KR_QSTR___future__), KR_ROM_PTR(&module_future)},
    {KR_ROM_QSTR(KR_QSTR___main__), KR_ROM_PTR(&module_main)},
};

// Used only when no file of the same name is found along sys.path.
constinit const kr_rom_map_elem_t extensible_modules_table[] = {
    {KR_ROM_QSTR(KR_QSTR_array), KR_ROM_PTR(&kr_module_array)}, {KR_ROM_QSTR(KR_QSTR_collections), KR_ROM_PTR(&kr_module_collections)}, {KR_ROM_QSTR(KR_QSTR_errno), KR_ROM_PTR(&kr_module_errno)},
    {KR_ROM_QSTR(KR_QSTR_io), KR_ROM_PTR(&kr_module_io)},    {KR_ROM_QSTR(KR_QSTR_json), KR_ROM_PTR(&kr_module_json)},
};

// Compares key words directly, which works because equal names share one interned qstr. The result
// is null both for an unlisted name and for a listed module the image lacks, so callers need a
// single test.
template <size_t N> kr_obj_t table_find(const kr_rom_map_elem_t (&table)[N], qstr name) {
    kr_obj_t key = kr_obj_new_qstr(name);
    for (const kr_rom_map_elem_t &e : table) {
        if (e.key == key) {
            return e.value; // null for a module this image leaves out
        }
    }
    return KR_OBJ_NULL;
}

} // namespace

// Searches just the table that the flag selects: json is found with extensible true, but gives
// null with false. A caller that wants both tables has to call twice.
kr_obj_t kr_module_get_builtin(qstr module_name, bool extensible) {
    kr_obj_t module;
    if (extensible) {
        module = table_find(extensible_modules_table, module_name);
    } else if (module_name == KR_QSTR_usys) {
        // A second name for sys, resolved here and not through the table, so
        // kr_module_builtin_names doesn't report it.
        module = kr_obj_from_ptr(&kr_module_sys);
    } else {
        module = table_find(builtin_modules_table, module_name);
    }
    if (module == KR_OBJ_NULL) {
        return KR_OBJ_NULL;
    }
    if (!kr_obj_is_module(module)) {
        return module; // a stand-in record without a dict of its own
    }
    // Initialisers run on every import and must tolerate that.
    kr_map_elem_t *init = dict_find(kr_obj_module_get_globals(module), KR_QSTR___init__);
    // Most modules need no such hook to be returned. Its result is dropped, but an exception it
    // raises prevents the module from being returned.
    if (init != nullptr) {
        kr_call_function_0(init->value);
    }
    return module;
}

// Hands out pointers to the constant tables themselves, so nothing is to be freed. The counts
// cover every entry, including those whose value is null because the image lacks the module; a
// caller that lists usable modules must check the values.
size_t kr_module_builtin_names(const kr_rom_map_elem_t **builtin, const kr_rom_map_elem_t **extensible,
                               size_t *n_extensible) {
    *builtin = builtin_modules_table;
    *extensible = extensible_modules_table;
    *n_extensible = sizeof(extensible_modules_table) / sizeof(extensible_modules_table[0]);
    return sizeof(builtin_modules_table) / sizeof(builtin_modules_table[0]);
}
