// Weak stand-ins for facilities that other parts of the core provide: the
// type of types, the int type of small ints, and making functions from raw
// codes. Each is overridden by the real definition as soon as that is
// linked; until then they are just enough for the interpreter to run
// programs on small ints.
#include <cstring>

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/state.h"

#define KR_STANDIN __attribute__((weak))

extern const kr_obj_type_t kr_type_module KR_STANDIN;

namespace {

kr_obj_t type_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    if (n_args != 1 || n_kw != 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("type takes 1 argument"));
    }
    return kr_obj_from_ptr(kr_obj_get_type(args[0]));
}

void type_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "<class '%q'>", qstr(kr_obj_to_ptr<kr_obj_type_t>(o)->name));
}

kr_obj_t type_call(kr_obj_t self_in, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    const kr_obj_type_t *t = kr_obj_to_ptr<const kr_obj_type_t>(self_in);
    if (!KR_TYPE_HAS_SLOT(t, make_new)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("cannot create '%q' instances"), qstr(t->name));
    }
    return KR_TYPE_GET_SLOT(t, make_new)(t, n_args, n_kw, args);
}

void type_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {
    const kr_obj_type_t *t = kr_obj_to_ptr<const kr_obj_type_t>(self_in);
    if (dest[0] != KR_OBJ_NULL) {
        return;
    }
    if (attr == KR_QSTR___name__) {
        dest[0] = kr_obj_new_qstr(t->name);
        return;
    }
    if (KR_TYPE_HAS_SLOT(t, locals_dict)) {
        kr_map_elem_t *e = kr_map_lookup(&KR_TYPE_GET_SLOT(t, locals_dict)->map, kr_obj_new_qstr(attr), KR_MAP_LOOKUP);
        if (e != nullptr) {
            kr_convert_member_lookup(KR_OBJ_NULL, t, e->value, dest);
        }
    }
}

void int_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_print_kr_int(print, o, 10, 'a', 0, ' ', 0, 0);
}

kr_obj_t int_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return kr_obj_new_small_int(0);
    }
    kr_int_t v;
    if (kr_obj_get_int_maybe(args[0], &v)) {
        return kr_obj_new_small_int(v);
    }
    if (kr_obj_is_float(args[0])) {
        return kr_obj_new_small_int(kr_int_t(kr_obj_float_get(args[0])));
    }
    if (kr_obj_is_str(args[0])) {
        size_t len;
        const char *s = kr_obj_str_get_data(args[0], &len);
        size_t i = 0;
        while (i < len && s[i] == ' ') {
            ++i;
        }
        bool neg = i < len && s[i] == '-';
        if (i < len && (s[i] == '-' || s[i] == '+')) {
            ++i;
        }
        size_t digits = 0;
        kr_int_t value = 0;
        for (; i < len && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
            value = value * 10 + (s[i] - '0');
            if (!kr_small_int_fits(value)) {
                kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("small int overflow"));
            }
        }
        while (i < len && s[i] == ' ') {
            ++i;
        }
        if (digits == 0 || i != len) {
            kr_raise_ValueError_varg(KR_ERROR_TEXT("invalid syntax for integer with base %d"), 10);
        }
        return kr_obj_new_small_int(neg ? -value : value);
    }
    kr_raise_TypeError_int_conversion(args[0]);
}

} // namespace

extern const kr_obj_type_t kr_type_type;
extern const kr_obj_type_t kr_type_int;

extern KR_STANDIN constinit const kr_obj_type_t kr_type_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_type, KR_TYPE_SLOTS(type_make_new, type_print, type_call, type_attr)};

extern KR_STANDIN constinit const kr_obj_type_t kr_type_int = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON, KR_QSTR_int, KR_TYPE_SLOTS(int_make_new, int_print)};

KR_STANDIN kr_obj_t kr_make_function_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                                    const kr_obj_t *def_args) {
    kr_obj_t fun = kr_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    if (rc->is_async) {
        kr_obj_to_ptr<kr_obj_base_t>(fun)->type = &kr_type_coro_wrap;
    } else if (rc->is_generator) {
        kr_obj_to_ptr<kr_obj_base_t>(fun)->type = &kr_type_gen_wrap;
    }
    return fun;
}

KR_STANDIN kr_obj_t kr_make_closure_from_proto_fun(const kr_raw_code_t *rc, const kr_module_context_t *context,
                                                   size_t n, const kr_obj_t *args) {
    kr_obj_t fun;
    if (n & 0x100) {
        fun = kr_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = kr_make_function_from_proto_fun(rc, context, nullptr);
    }
    return kr_obj_new_closure(fun, n & 0xff, args);
}

KR_STANDIN kr_obj_t kr_compile(kr_parse_tree_t *tree, qstr source_file, bool is_repl) {
    kr_module_context_t *context = static_cast<kr_module_context_t *>(m_malloc(sizeof(kr_module_context_t)));
    context->module.base.type = &kr_type_module;
    context->module.globals = kr_obj_from_ptr(kr_globals_get());
    kr_raw_code_t *rc = kr_compile_to_raw_code(tree, source_file, is_repl, context);
    return kr_make_function_from_proto_fun(rc, context, nullptr);
}

// ---------------------------------------------------------------------------
// What the parser builds constants with: number literals, bytes, the
// constant errno module, the complex type it tests folded results against.
// ---------------------------------------------------------------------------
struct kr_lexer_t;

struct kr_standin_module_t {
    kr_obj_base_t base;
    kr_obj_t globals;
};

namespace {

void standin_module_attr(kr_obj_t self_in, qstr attr, kr_obj_t *dest) {}

constinit const kr_obj_type_t standin_module_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_module, KR_TYPE_SLOTS(standin_module_attr)};

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

[[noreturn]] void bad_number(kr_lexer_t *lex) {
    kr_raise_msg(lex != nullptr ? &kr_type_SyntaxError : &kr_type_ValueError, KR_ERROR_TEXT("invalid syntax for number"));
}

} // namespace

extern const kr_standin_module_t kr_module_errno;
extern KR_STANDIN constinit const kr_standin_module_t kr_module_errno = {{&standin_module_type}, KR_OBJ_NULL};

extern const kr_obj_type_t kr_type_complex;
extern KR_STANDIN constinit const kr_obj_type_t kr_type_complex = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_EQ_NOT_REFLEXIVE, KR_QSTR_complex, KR_TYPE_SLOTS()};

KR_STANDIN kr_obj_t kr_parse_num_integer(const char *str, size_t len, kr_int_t base, kr_lexer_t *lex) {
    size_t i = 0;
    bool neg = false;
    if (i < len && (str[i] == '-' || str[i] == '+')) {
        neg = str[i] == '-';
        ++i;
    }
    if (base == 0) {
        base = 10;
        if (i + 1 < len && str[i] == '0') {
            char p = char(str[i + 1] | 0x20);
            base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
            if (base != 10) {
                i += 2;
            }
        }
    }
    kr_int_t value = 0;
    size_t digits = 0;
    for (; i < len; ++i) {
        if (str[i] == '_') {
            continue;
        }
        int d = digit_value(str[i]);
        if (d >= base) {
            bad_number(lex);
        }
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, d, &value) ||
            !kr_small_int_fits(value)) {
            kr_raise_msg(&kr_type_OverflowError, KR_ERROR_TEXT("small int overflow"));
        }
        ++digits;
    }
    if (digits == 0) {
        bad_number(lex);
    }
    return kr_obj_new_small_int(neg ? -value : value);
}

KR_STANDIN kr_obj_t kr_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                                         kr_lexer_t *lex) {
    kr_raise_NotImplementedError(KR_ERROR_TEXT("float literals are not supported yet"));
}

KR_STANDIN kr_obj_t kr_obj_new_bytes(const byte *data, size_t len) {
    kr_raise_NotImplementedError(KR_ERROR_TEXT("bytes literals are not supported yet"));
}
