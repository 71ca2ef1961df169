// The traceback module: print_exception and format_exception, the report of
// an uncaught exception on demand, to a stream or into a string.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stream.h"
#include "py/vstr.h"

// sys.stdout once the console streams provide it, the console before.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

const kr_print_t *stdout_print() { return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print; }

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// exc is positional only: no keyword is named by the null qstr.
constinit const kr_arg_t report_args[] = {
    {KR_QSTR_NULL, KR_ARG_OBJ | KR_ARG_REQUIRED, {.u_obj = KR_OBJ_NULL}},
    {KR_QSTR_value, KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
    {KR_QSTR_tb, KR_ARG_OBJ, {.u_obj = KR_OBJ_NULL}},
    {KR_QSTR_limit, KR_ARG_OBJ, {.u_obj = kr_const_none}},
    {KR_QSTR_file, KR_ARG_OBJ, {.u_obj = kr_const_none}},
    {KR_QSTR_chain, KR_ARG_BOOL, {.u_bool = true}},
};
constexpr size_t n_report_args = sizeof(report_args) / sizeof(report_args[0]);

// The exception's chain and traceback as they were before the report
// changed them for its own purposes; put back however the report ends (a
// stream that fails while being written raises through it).
struct saved_fields_t {
    nlr_jump_callback_node_t callback;
    kr_obj_exception_t *exc;
    kr_obj_traceback_t *traceback;
    kr_obj_exception_t *context;
    kr_obj_exception_t *cause;
};

void restore_fields(void *ctx) {
    saved_fields_t *s = static_cast<saved_fields_t *>(ctx);
    s->exc->traceback = s->traceback;
    s->exc->context = s->context;
    s->exc->cause = s->cause;
}

// Prints the report that the arguments ask for. The limit follows the
// module's rules: None shows every entry, 0 none (of the exception or its
// chain), a positive number that many outermost entries, a negative one
// that many innermost. A tb argument replaces the exception's own
// traceback for the report; None stands for no traceback.
void print_report(const kr_print_t *print, const kr_arg_val_t *vals) {
    kr_obj_t value = vals[ARG_value].u_obj == KR_OBJ_NULL ? vals[ARG_exc].u_obj : vals[ARG_value].u_obj;
    if (!kr_obj_is_exception_instance(value)) {
        kr_raise_TypeError(KR_ERROR_TEXT("invalid exception"));
    }
    kr_int_t limit = 0;
    bool show_tb = true;
    if (vals[ARG_limit].u_obj != kr_const_none) {
        limit = kr_obj_get_int(vals[ARG_limit].u_obj);
        show_tb = limit != 0;
    }
    kr_obj_exception_t *exc = kr_obj_exception_get_native(value);
    kr_obj_traceback_t *empty = const_cast<kr_obj_traceback_t *>(&kr_const_empty_traceback_obj);
    kr_obj_traceback_t *tb = exc->traceback;
    kr_obj_t tb_arg = vals[ARG_tb].u_obj;
    if (show_tb && tb_arg != KR_OBJ_NULL) {
        if (tb_arg == kr_const_none) {
            tb = empty;
        } else {
            kr_arg_validate_type(tb_arg, &kr_type_traceback, KR_QSTR_tb);
            tb = kr_obj_to_ptr<kr_obj_traceback_t>(tb_arg);
        }
    }

    saved_fields_t saved;
    saved.exc = exc;
    saved.traceback = exc->traceback;
    saved.context = exc->context;
    saved.cause = exc->cause;
    nlr_push_jump_callback(&saved.callback, restore_fields);
    if (!vals[ARG_chain].u_bool) {
        exc->context = nullptr;
        exc->cause = nullptr;
    }
    exc->traceback = tb;
    kr_obj_print_exception_report(print, value, limit, show_tb);
    nlr_pop_jump_callback(true);
}

kr_obj_t traceback_print_exception(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_arg_val_t vals[n_report_args];
    kr_arg_parse_all(n_args, args, kw_args, n_report_args, report_args, vals);
    kr_print_t stream_print;
    const kr_print_t *print = stdout_print();
    kr_obj_t file = vals[ARG_file].u_obj;
    if (file != kr_const_none) {
        kr_get_stream_raise(file, KR_STREAM_OP_WRITE);
        stream_print.data = kr_obj_to_ptr(file);
        stream_print.print_strn = kr_stream_write_adaptor;
        print = &stream_print;
    }
    print_report(print, vals);
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

kr_obj_t traceback_format_exception(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    kr_arg_val_t vals[n_report_args];
    kr_arg_parse_all(n_args, args, kw_args, n_report_args, report_args, vals);
    if (vals[ARG_file].u_obj != kr_const_none) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("unexpected keyword argument '%q'"), qstr(KR_QSTR_file));
    }
    vstr_t vstr;
    kr_print_t print;
    vstr_init_print(&vstr, 0, &print);
    print_report(&print, vals);
    kr_obj_t text = kr_obj_new_str_from_vstr(&vstr);
    return kr_obj_new_list(1, &text);
}
KR_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

constinit const kr_rom_map_elem_t traceback_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_traceback)},
    {KR_ROM_QSTR(KR_QSTR_format_exception), KR_ROM_PTR(&traceback_format_exception_obj)},
    {KR_ROM_QSTR(KR_QSTR_print_exception), KR_ROM_PTR(&traceback_print_exception_obj)},
};

constinit const kr_obj_dict_t traceback_globals = KR_CONST_DICT(traceback_globals_table);

} // namespace

extern const kr_obj_module_t kr_module_traceback;
constinit const kr_obj_module_t kr_module_traceback = {{&kr_type_module},
                                                       const_cast<kr_obj_dict_t *>(&traceback_globals)};
