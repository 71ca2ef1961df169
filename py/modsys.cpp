// The sys module: a fixed table for what never changes, the state record
// for argv and modules, and the state's mutable slot for path.
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

// The console streams, where the streams facility provides them.
extern const kr_obj_base_t kr_sys_stdin_obj __attribute__((weak));
extern const kr_obj_base_t kr_sys_stdout_obj __attribute__((weak));
extern const kr_obj_base_t kr_sys_stderr_obj __attribute__((weak));

namespace {

// A constant tuple with the layout of kr_obj_tuple_t.
template <size_t N> struct const_tuple_t {
    // impl_print, impl_attr and impl_subscr read these objects through a kr_obj_tuple_t pointer,
    // so the order and types of the fields must follow that struct.
    kr_obj_base_t base;
    size_t len;
    kr_obj_t items[N];
};

// The 3 after the type is the len field, written by hand. It must equal the template argument,
// because code that walks the tuple trusts len.
constinit const const_tuple_t<3> version_info = {
    {&kr_type_tuple}, 3, {KR_ROM_INT(3), KR_ROM_INT(4), KR_ROM_INT(0)}};

constinit const const_tuple_t<4> impl_version = {
    {&kr_type_tuple}, 4, {KR_ROM_INT(1), KR_ROM_INT(0), KR_ROM_INT(0), KR_ROM_QSTR(KR_QSTR_)}};

// The compiled-module version word: format 6, sub-version 3, as the loader
// accepts it.
constexpr kr_int_t KRV_VERSION_WORD = 6 | (3 << 8);
// 3 << 8 is 768, and with 6 that makes 774. The build stops here if the loader's word changes, so
// sys.implementation cannot announce a format the loader does not use.
static_assert(KRV_VERSION_WORD == 774 && KRV_VERSION_WORD == KR_PERSISTENT_VERSION_WORD);

// sys.implementation: a tuple of four whose items are also reachable by
// field name, printed with the names as a named tuple is.
constexpr qstr impl_fields[] = {KR_QSTR_name, KR_QSTR_version, KR_QSTR__machine, KR_QSTR__krv};

// Item i is labelled with impl_fields[i], so the names and the tuple's items must keep the same
// order and number. The text starts as (name='varnisk', version=( and ends with _krv=774).
void impl_print(const kr_print_t *print, kr_obj_t self_in, kr_print_kind_t kind) {
    const kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(self_in);
    kr_printf(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        kr_printf(print, "%s%q=", i > 0 ? ", " : "", impl_fields[i]);
        kr_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    kr_printf(print, ")");
}

// A null dest[0] on entry asks for a load, and anything else is a store or delete, which is left
// unhandled. An unknown name leaves dest[0] null, which is how the failed lookup is reported.
void impl_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    if (dest[0] != KR_OBJ_NULL) {
        return; // read-only
    }
    const kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(self_in);
    for (size_t i = 0; i < t->len; ++i) {
        if (impl_fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

// The sentinel as value means a read. Assignment and deletion get KR_OBJ_NULL back, so the tuple
// cannot be changed through indexing.
kr_obj_t impl_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    const kr_obj_tuple_t *t = kr_obj_to_ptr<kr_obj_tuple_t>(self_in);
    kr_int_t i = kr_obj_get_int(index);
    if (i < 0) {
        i += kr_int_t(t->len);
    }
    // Checked after the length is added to a negative index: with four items, -1 becomes 3 and is
    // valid, while -5 becomes -1 and raises.
    if (i < 0 || i >= kr_int_t(t->len)) {
        kr_raise_IndexError(KR_ERROR_TEXT("tuple index out of range"));
    }
    return t->items[i];
}

constinit const kr_obj_type_t impl_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_implementation, KR_TYPE_SLOTS(impl_print, impl_attr, impl_subscr)};

constinit const const_tuple_t<4> implementation = {
    {&impl_type},
    4,
    {KR_ROM_QSTR(KR_QSTR_varnisk), KR_ROM_PTR(&impl_version),
     KR_ROM_QSTR(KR_QSTR_Raspberry_0x20_Pi_0x20_Pico_0x20_with_0x20_rp2040), KR_ROM_INT(KRV_VERSION_WORD)}};

// Both paths leave by raising, so nothing is returned. The argument travels in the exception as it
// was given, with no check of its type here.
kr_obj_t sys_exit(size_t n_args, const kr_obj_t *args) {
    if (n_args == 0) {
        kr_raise_type(&kr_type_SystemExit);
    }
    kr_raise_type_arg(&kr_type_SystemExit, args[0]);
}
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// The table itself is constant, yet argv and modules can change: their rows hold the addresses of
// objects inside kr_state_ctx, which stay put while the contents vary. An attribute whose object
// gets replaced, such as path, cannot live here and goes through kr_module_sys_attr_load.
constinit const kr_rom_map_elem_t sys_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_sys)},
    {KR_ROM_QSTR(KR_QSTR_argv), KR_ROM_PTR(&kr_state_ctx.vm.kr_sys_argv_obj)},
    {KR_ROM_QSTR(KR_QSTR_version),
     KR_ROM_QSTR(KR_QSTR_3_0x2e_4_0x2e_0_0x3b__0x20_varnisk_0x20_1_0x2e_0_0x2e_0_0x20_on_0x20_2026_0x2d_12_0x2d_20)},
    {KR_ROM_QSTR(KR_QSTR_version_info), KR_ROM_PTR(&version_info)},
    {KR_ROM_QSTR(KR_QSTR_implementation), KR_ROM_PTR(&implementation)},
    {KR_ROM_QSTR(KR_QSTR_platform), KR_ROM_QSTR(KR_QSTR_Zephyr)},
    {KR_ROM_QSTR(KR_QSTR_byteorder), KR_ROM_QSTR(KR_QSTR_little)},
    {KR_ROM_QSTR(KR_QSTR_exit), KR_ROM_PTR(&sys_exit_obj)},
    {KR_ROM_QSTR(KR_QSTR_modules), KR_ROM_PTR(&kr_state_ctx.vm.kr_loaded_modules_dict)},
};

constinit const kr_obj_dict_t sys_globals = KR_CONST_DICT(sys_globals_table);

} // namespace

constinit const kr_obj_module_t kr_module_sys = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&sys_globals)};

// Handles names that sys_globals does not hold. True means dest[0] has been filled in, and false
// means the name was not found.
bool kr_module_sys_attr_load(qstr attr, kr_obj_t *dest) {
    switch (attr) {
    case KR_QSTR_path:
        // This is the stored list itself, so appending to sys.path from a program takes effect
        // without an assignment.
        dest[0] = kr_state_ctx.vm.sys_mutable[KR_SYS_MUTABLE_PATH];
        return true;
    case KR_QSTR_maxsize:
        // One past the small ints: made on demand as a long integer.
        dest[0] = kr_obj_new_int_from_ll(2147483647LL);
        return true;
    case KR_QSTR_stdin:
        // A weak symbol that nothing defines has a null address, so this test tells whether the
        // stream is linked in. Without it the attribute counts as missing.
        dest[0] = &kr_sys_stdin_obj != nullptr ? kr_obj_from_ptr(&kr_sys_stdin_obj) : KR_OBJ_NULL;
        return dest[0] != KR_OBJ_NULL;
    case KR_QSTR_stdout:
        dest[0] = &kr_sys_stdout_obj != nullptr ? kr_obj_from_ptr(&kr_sys_stdout_obj) : KR_OBJ_NULL;
        return dest[0] != KR_OBJ_NULL;
    case KR_QSTR_stderr:
        dest[0] = &kr_sys_stderr_obj != nullptr ? kr_obj_from_ptr(&kr_sys_stderr_obj) : KR_OBJ_NULL;
        return dest[0] != KR_OBJ_NULL;
    default:
        return false;
    }
}

// False means the name cannot be stored here; path is the one name accepted.
bool kr_module_sys_attr_store(qstr attr, kr_obj_t value) {
    if (attr != KR_QSTR_path) {
        return false;
    }
    // Import reads sys.path as a list of strings; anything else would be
    // read as one later, so it is refused here.
    if (!kr_obj_is_exact_type(value, &kr_type_list)) {
        kr_raise_TypeError(KR_ERROR_TEXT("sys.path must be a list"));
    }
    kr_state_ctx.vm.sys_mutable[KR_SYS_MUTABLE_PATH] = value;
    return true;
}

// Puts the program's directory first on sys.path. The path must be a non-null, terminated string.
// "/lib/app/main.py" has its last slash at index 8 and gives "/lib/app".
void kr_sys_path_add_program_dir(const char *program_path) {
    size_t len = 0;
    for (size_t i = 0; program_path[i] != '\0'; ++i) {
        if (program_path[i] == '/') {
            len = i;
        }
    }
    // Here len is 0 either because there is no slash or because the only one is at index 0.
    // "main.py" leaves sys.path as it is, while "/main.py" goes on and takes one character, giving
    // "/".
    if (len == 0 && program_path[0] != '/') {
        return;
    }
    kr_obj_t dir = kr_obj_new_qstr(qstr_from_strn(program_path, len == 0 ? 1 : len));
    kr_obj_t old = kr_state_ctx.vm.sys_mutable[KR_SYS_MUTABLE_PATH];
    size_t n;
    kr_obj_t *items;
    kr_obj_list_get(old, &n, &items);
    // A new list is built instead of inserting into the old one, so a reference to the old list
    // does not see the change. The slot is set last, so if an append raises, the previous path
    // stays in place.
    kr_obj_t path = kr_obj_new_list(0, nullptr);
    kr_obj_list_append(path, dir);
    for (size_t i = 0; i < n; ++i) {
        kr_obj_list_append(path, items[i]);
    }
    kr_state_ctx.vm.sys_mutable[KR_SYS_MUTABLE_PATH] = path;
}
