// The warnings module: warn() prints "Category: message" on the console, or
// raises it, or stays silent, as the one filter action in the state record
// says; simplefilter() chooses that action.
#include <cstring>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

// sys.stdout once the console streams provide it, the console before.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

// The address of a weak symbol is null when nothing defines it, so this picks the console printer
// in a build without the streams.
const kr_print_t *stdout_print() { return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print; }

// Both arguments are checked before the filter action is looked at, so a wrong category or message
// raises TypeError even while warnings are ignored.
kr_obj_t warnings_warn(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    // The rows must stay in the order of the enum above, which indexes vals. Leaving out category
    // selects Warning itself.
    static constinit const kr_arg_t allowed[] = {
        {KR_QSTR_message, KR_ARG_OBJ | KR_ARG_REQUIRED, {.u_obj = KR_OBJ_NULL}},
        {KR_QSTR_category, KR_ARG_OBJ, {.u_rom_obj = &kr_type_Warning}},
    };
    kr_arg_val_t vals[2];
    kr_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    kr_obj_t message = vals[ARG_message].u_obj;
    kr_obj_t category = vals[ARG_category].u_obj;
    // The first test makes sure category is an exception class before the subclass test is given
    // it, so the order matters.
    if (!kr_obj_is_exception_type(category) ||
        !kr_obj_is_subclass_fast(category, kr_obj_from_ptr(&kr_type_Warning))) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be a %q subclass, not '%q'"), qstr(KR_QSTR_category),
                                qstr(KR_QSTR_Warning), kr_obj_get_type_qstr(category));
    }
    if (!kr_obj_is_str(message)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be of type %q, not %q"), qstr(KR_QSTR_message),
                                qstr(KR_QSTR_str), kr_obj_get_type_qstr(message));
    }
    const kr_obj_type_t *type = kr_obj_to_ptr<const kr_obj_type_t>(category);
    // The action is whatever warnings_simplefilter stored last. Any value other than ignore and
    // error, including WARNINGS_ALWAYS, reaches the default case and prints.
    switch (kr_state_ctx.thread.warnings_action) {
    case WARNINGS_IGNORE:
        return kr_const_none;
    case WARNINGS_ERROR:
        // The message object itself becomes the argument: nothing to copy,
        // and a text with a NUL in it stays whole. A Python subclass of
        // Warning is made by calling it, as `raise Category(message)` would.
        if (kr_obj_is_native_exception_type(type)) {
            kr_raise_type_arg(type, message);
        }
        // If the constructor itself raises, that exception leaves instead of the warning.
        kr_raise_obj(kr_call_function_1(category, message));
    default: {
        // The message goes out by length, not as a terminated string, so a NUL inside it does not
        // cut it short. No record is kept of texts already shown, so a repeated warning prints
        // again each time. With the default category, "low" comes out as "Warning: low" and a
        // newline.
        size_t len;
        const char *text = kr_obj_str_get_data(message, &len);
        const kr_print_t *print = stdout_print();
        kr_printf(print, "%q: ", qstr(type->name));
        kr_print_strn(print, text, len, 0, ' ', 0);
        kr_print_str(print, "\n");
        return kr_const_none;
    }
    }
}
// The minimum is 0 so that message can be given by keyword; the argument table still requires it.
KR_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

// Sets one action for every category and message, replacing the previous one. A refused argument
// raises before the store, so the old action stays in force.
kr_obj_t warnings_simplefilter(kr_obj_t action_in) {
    if (!kr_obj_is_str(action_in)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("%q must be of type %q, not %q"), qstr(KR_QSTR_action),
                                qstr(KR_QSTR_str), kr_obj_get_type_qstr(action_in));
    }
    size_t len;
    const char *action = kr_obj_str_get_data(action_in, &len);
    struct choice_t {
        const char *name;
        warnings_action_t action;
    };
    // These are the only names accepted. Other names known from Python, such as "once", run
    // through the loop and end in the ValueError.
    static constexpr choice_t choices[] = {
        {"error", WARNINGS_ERROR},
        {"ignore", WARNINGS_IGNORE},
        {"always", WARNINGS_ALWAYS},
    };
    for (const choice_t &c : choices) {
        // The lengths are compared first, which keeps memcmp inside both texts and stops a prefix
        // such as "err" from matching "error".
        if (std::strlen(c.name) == len && std::memcmp(c.name, action, len) == 0) {
            kr_state_ctx.thread.warnings_action = c.action;
            return kr_const_none;
        }
    }
    // Reached only when no choice matched. It raises without a message text and does not return,
    // which is why no value follows.
    kr_raise_ValueError(nullptr);
}
KR_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

constinit const kr_rom_map_elem_t warnings_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_warnings)},
    {KR_ROM_QSTR(KR_QSTR_simplefilter), KR_ROM_PTR(&warnings_simplefilter_obj)},
    {KR_ROM_QSTR(KR_QSTR_warn), KR_ROM_PTR(&warnings_warn_obj)},
};

constinit const kr_obj_dict_t warnings_globals = KR_CONST_DICT(warnings_globals_table);

} // namespace

extern const kr_obj_module_t kr_module_warnings;
// The cast only satisfies the field's type. The dict is a const object, so nothing may write to it
// through this pointer.
constinit const kr_obj_module_t kr_module_warnings = {{&kr_type_module},
                                                      const_cast<kr_obj_dict_t *>(&warnings_globals)};
