// The str type, first cut: what the interpreter needs to run programs that
// build, compare, index and print strings. Text is UTF-8; lengths and
// indices count bytes until the full string type arrives.
#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

namespace {

kr_obj_t new_str_taking(char *buf, size_t len) {
    kr_obj_str_t *s = kr_obj_malloc<kr_obj_str_t>(&kr_type_str);
    s->len = len;
    s->data = reinterpret_cast<const byte *>(buf);
    s->hash = 0;
    return kr_obj_from_ptr(s);
}

// Repr of a text: single quotes unless the text holds a single quote and no
// double quote; the usual escapes for quotes, backslash and control bytes.
void print_quoted(const kr_print_t *print, const char *s, size_t len) {
    bool has_single = memchr(s, '\'', len) != nullptr;
    bool has_double = memchr(s, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    kr_printf(print, "%c", quote);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == static_cast<unsigned char>(quote) || c == '\\') {
            kr_printf(print, "\\%c", c);
        } else if (c == '\n') {
            kr_print_str(print, "\\n");
        } else if (c == '\r') {
            kr_print_str(print, "\\r");
        } else if (c == '\t') {
            kr_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7f) {
            kr_printf(print, "\\x%02x", c);
        } else {
            kr_print_strn(print, s + i, 1, 0, ' ', 0);
        }
    }
    kr_printf(print, "%c", quote);
}

void str_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    size_t len;
    const char *s = kr_obj_str_get_data(o, &len);
    if (kind == PRINT_REPR) {
        print_quoted(print, s, len);
    } else {
        kr_print_strn(print, s, len, 0, ' ', 0);
    }
}

kr_obj_t str_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    kr_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return kr_obj_new_qstr(KR_QSTR_);
    }
    if (kr_obj_is_str(args[0])) {
        return args[0];
    }
    return kr_obj_str_of(args[0], PRINT_STR);
}

kr_obj_t str_unary_op(kr_unary_op_t op, kr_obj_t o) {
    size_t len;
    kr_obj_str_get_data(o, &len);
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(len != 0);
    case KR_UNARY_OP_LEN:
        return kr_obj_new_small_int(kr_int_t(len));
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t str_concat(const char *a, size_t la, const char *b, size_t lb) {
    char *buf = static_cast<char *>(m_malloc(la + lb + 1));
    memcpy(buf, a, la);
    memcpy(buf + la, b, lb);
    buf[la + lb] = 0;
    return new_str_taking(buf, la + lb);
}

kr_obj_t str_repeat(const char *a, size_t la, kr_int_t n) {
    if (n <= 0 || la == 0) {
        return kr_obj_new_qstr(KR_QSTR_);
    }
    size_t total;
    if (__builtin_mul_overflow(la, size_t(n), &total) || total + 1 == 0) {
        kr_raise_MemoryError_emergency();
    }
    char *buf = static_cast<char *>(m_malloc(total + 1));
    for (kr_int_t i = 0; i < n; ++i) {
        memcpy(buf + size_t(i) * la, a, la);
    }
    buf[total] = 0;
    return new_str_taking(buf, total);
}

int compare(const char *a, size_t la, const char *b, size_t lb) {
    int c = memcmp(a, b, la < lb ? la : lb);
    if (c != 0) {
        return c;
    }
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

kr_obj_t str_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    size_t la;
    const char *a = kr_obj_str_get_data(lhs, &la);
    if (op == KR_BINARY_OP_MULTIPLY || op == KR_BINARY_OP_INPLACE_MULTIPLY || op == KR_BINARY_OP_REVERSE_MULTIPLY) {
        kr_int_t n;
        if (!kr_obj_get_int_maybe(rhs, &n)) {
            return KR_OBJ_NULL;
        }
        return str_repeat(a, la, n);
    }
    if (!kr_obj_is_str(rhs)) {
        return KR_OBJ_NULL;
    }
    size_t lb;
    const char *b = kr_obj_str_get_data(rhs, &lb);
    switch (op) {
    case KR_BINARY_OP_ADD:
    case KR_BINARY_OP_INPLACE_ADD:
        return str_concat(a, la, b, lb);
    case KR_BINARY_OP_EQUAL:
        return kr_obj_new_bool(la == lb && memcmp(a, b, la) == 0);
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(compare(a, la, b, lb) < 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(compare(a, la, b, lb) <= 0);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(compare(a, la, b, lb) > 0);
    case KR_BINARY_OP_MORE_EQUAL:
        return kr_obj_new_bool(compare(a, la, b, lb) >= 0);
    case KR_BINARY_OP_CONTAINS:
        if (lb == 0) {
            return kr_const_true;
        }
        for (size_t i = 0; i + lb <= la; ++i) {
            if (memcmp(a + i, b, lb) == 0) {
                return kr_const_true;
            }
        }
        return kr_const_false;
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_t str_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    size_t len;
    const char *s = kr_obj_str_get_data(self_in, &len);
    size_t i = kr_get_index(&kr_type_str, len, index, false);
    return kr_obj_new_str(s + i, 1);
}

kr_obj_t str_join(kr_obj_t self_in, kr_obj_t iterable) {
    size_t sep_len;
    const char *sep = kr_obj_str_get_data(self_in, &sep_len);
    vstr_t out;
    vstr_init(&out, 16);
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(iterable, &buf);
    bool first = true;
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        if (!kr_obj_is_str(item)) {
            kr_raise_TypeError(KR_ERROR_TEXT("join expects a list of str/bytes objects consistent with self"));
        }
        if (!first) {
            vstr_add_strn(&out, sep, sep_len);
        }
        first = false;
        size_t l;
        const char *d = kr_obj_str_get_data(item, &l);
        vstr_add_strn(&out, d, l);
    }
    return kr_obj_new_str(out.buf, out.len);
}
KR_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

constinit const kr_rom_map_elem_t str_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_join), KR_ROM_PTR(&str_join_obj)},
};
constinit const kr_obj_dict_t str_locals = KR_CONST_DICT(str_locals_table);

kr_obj_t str_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) { return kr_obj_generic_subscript_getiter(o, iter_buf); }

} // namespace

constinit const kr_obj_type_t kr_type_str = {
    {&kr_type_type}, KR_TYPE_FLAG_JSON, KR_QSTR_str,
    KR_TYPE_SLOTS(str_make_new, str_print, str_unary_op, str_binary_op, str_subscr, str_getiter, &str_locals)};

const char *kr_obj_str_get_data(kr_obj_t self_in, size_t *len) {
    if (kr_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(kr_obj_qstr_value(self_in), len));
    }
    const kr_obj_str_t *s = kr_obj_to_ptr<const kr_obj_str_t>(self_in);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}

kr_obj_t kr_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != 0) {
        return kr_obj_new_qstr(q);
    }
    char *buf = static_cast<char *>(m_malloc(len + 1));
    memcpy(buf, data, len);
    buf[len] = 0;
    return new_str_taking(buf, len);
}

kr_obj_t kr_obj_str_of(kr_obj_t o, kr_print_kind_t kind) {
    vstr_t v;
    vstr_init(&v, 16);
    kr_print_t print = {&v, vstr_print_strn};
    kr_obj_print_helper(&print, o, kind);
    return kr_obj_new_str(v.buf, v.len);
}
