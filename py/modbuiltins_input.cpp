// input([prompt]): the prompt on sys.stdout, then one line from sys.stdin
// without its newline. The console's interrupt character ends the wait with
// KeyboardInterrupt, as Ctrl-C does anywhere else; end of input before any
// character of the line is EOFError.
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stream.h"
#include "py/vstr.h"

// sys.stdout once the console streams provide it, the console before.
extern const kr_print_t kr_sys_stdout_print __attribute__((weak));

namespace {

const kr_print_t *stdout_print() { return &kr_sys_stdout_print != nullptr ? &kr_sys_stdout_print : &kr_plat_print; }

constexpr byte CHAR_CTRL_C = 0x03;

kr_obj_t builtin_input(size_t n_args, const kr_obj_t *args) {
    if (n_args == 1) {
        kr_obj_print_helper(stdout_print(), args[0], PRINT_STR);
    }
    kr_obj_t stdin_dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
    if (!kr_module_sys_attr_load(KR_QSTR_stdin, stdin_dest)) {
        // Nothing to read from: no input will ever come.
        kr_raise_msg(&kr_type_EOFError, KR_ERROR_TEXT("EOF when reading a line"));
    }
    kr_obj_t in = stdin_dest[0];
    const kr_stream_p_t *stream = kr_get_stream_raise(in, KR_STREAM_OP_READ);
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        byte c;
        int errcode = 0;
        size_t n = stream->read(in, &c, 1, &errcode);
        if (n == KR_STREAM_ERROR) {
            if (errcode == KR_STREAM_EAGAIN) {
                // Nothing yet: let background work and a pending
                // interrupt in, then ask again.
                kr_handle_pending();
                continue;
            }
            kr_raise_OSError(errcode);
        }
        if (n == 0) {
            if (line.len == 0) {
                kr_raise_msg(&kr_type_EOFError, KR_ERROR_TEXT("EOF when reading a line"));
            }
            break;
        }
        if (c == CHAR_CTRL_C) {
            kr_raise_type(&kr_type_KeyboardInterrupt);
        }
        if (c == '\n') {
            break;
        }
        vstr_add_byte(&line, c);
    }
    return kr_obj_new_str_from_vstr(&line);
}

} // namespace

extern const kr_obj_fun_builtin_var_t kr_builtin_input_obj;
KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kr_builtin_input_obj, 0, 1, builtin_input);
