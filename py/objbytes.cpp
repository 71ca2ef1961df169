// The bytes type: immutable byte strings with the str record layout. The
// operators and methods are shared with str (objstr.cpp, objstr_methods.cpp);
// what differs is construction, indexing to integers and the b'' repr.
#include <cstring>

#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/vstr.h"

namespace {

// Supplies the slots in which bytes differs from str. Construction tries the kinds of source in a
// fixed order and either copies existing bytes or collects them in a vstr that becomes the object.
// Indexing yields small ints, and iteration goes through that same subscript slot. Since the
// contents never change, an existing object can be handed out again and its data lent to readers
// without a copy.
void bytes_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    const kr_obj_str_t *b = kr_obj_to_ptr<const kr_obj_str_t>(o);
    if (kind == PRINT_RAW) {
        kr_print_strn(print, reinterpret_cast<const char *>(b->data), b->len, 0, ' ', 0);
        return;
    }
    kr_obj_str_print_quoted(print, b->data, b->len, true);
}

// The range is checked before narrowing, since the cast alone would turn 256 into 0.
byte byte_value(kr_obj_t o) {
    kr_int_t v = kr_obj_get_int(o);
    if (v < 0 || v > 255) {
        kr_raise_ValueError(KR_ERROR_TEXT("bytes must be in range(0, 256)"));
    }
    return byte(v);
}

// bytes(), bytes(n), bytes(str, encoding), bytes(buffer), bytes(iterable).
kr_obj_t bytes_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    kr_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return kr_obj_new_bytes(nullptr, 0);
    }
    kr_obj_t x = args[0];
    if (kr_obj_is_str(x)) {
        if (n_args < 2) {
            kr_raise_TypeError(KR_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *s = kr_obj_str_get_data(x, &len);
        return kr_obj_new_bytes(reinterpret_cast<const byte *>(s), len);
    }
    if (n_args > 1) {
        kr_raise_TypeError(KR_ERROR_TEXT("encoding without a string argument"));
    }
    if (kr_obj_is_bytes(x)) {
        // Immutable, so the same object serves as its own copy.
        return x;
    }
    // A number is a count, not content: bytes(3) is three zero bytes and bytes(True) is one.
    if (kr_obj_is_int(x) || kr_obj_is_bool(x)) {
        kr_int_t n = kr_obj_get_int(x);
        if (n < 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("negative count"));
        }
        vstr_t v;
        vstr_init_len(&v, size_t(n));
        memset(v.buf, 0, size_t(n));
        return kr_obj_new_bytes_from_vstr(&v);
    }
    kr_buffer_info_t info;
    // The non-raising request lets objects without a buffer fall through to iteration. A buffer is
    // copied as raw bytes, so an array of two 2-byte items gives 4 bytes, not 2.
    if (kr_get_buffer(x, &info, KR_BUFFER_READ)) {
        return kr_obj_new_bytes(static_cast<const byte *>(info.buf), info.len);
    }
    // 16 is only the starting capacity; the vstr grows as items arrive.
    vstr_t v;
    vstr_init(&v, 16);
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(x, &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        vstr_add_byte(&v, byte_value(item));
    }
    return kr_obj_new_bytes_from_vstr(&v);
}

kr_obj_t bytes_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    // The sentinel marks a load. Stores and deletions carry other values and are refused.
    if (value != KR_OBJ_SENTINEL) {
        return KR_OBJ_NULL;
    }
    const kr_obj_str_t *b = kr_obj_to_ptr<const kr_obj_str_t>(self_in);
    if (kr_obj_is_slice(index)) {
        return kr_obj_str_slice(&kr_type_bytes, b->data, b->len, index);
    }
    size_t i = kr_get_index(&kr_type_bytes, b->len, index, false);
    return kr_obj_new_small_int(b->data[i]);
}

kr_obj_t bytes_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf) { return kr_obj_generic_subscript_getiter(o, iter_buf); }

// Returns 0 when the buffer is granted and 1 when it is refused; a write request raises instead if
// the caller set the raise flag.
kr_int_t bytes_get_buffer(kr_obj_t o, kr_buffer_info_t *info, kr_uint_t flags) {
    if ((flags & KR_BUFFER_WRITE) != 0) {
        if ((flags & KR_BUFFER_RAISE_IF_UNSUPPORTED) != 0) {
            kr_raise_TypeError(KR_ERROR_TEXT("bytes object is read-only"));
        }
        return 1;
    }
    const kr_obj_str_t *b = kr_obj_to_ptr<const kr_obj_str_t>(o);
    // Dropping const is acceptable only because write requests have already been turned away
    // above.
    info->buf = const_cast<byte *>(b->data);
    info->len = b->len;
    info->typecode = 'B';
    return 0;
}

} // namespace

constinit const kr_obj_type_t kr_type_bytes = {
    {&kr_type_type}, KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_bytes,
    KR_TYPE_SLOTS(bytes_make_new, bytes_print, kr_obj_str_unary_op, kr_obj_str_binary_op, bytes_subscr, bytes_getiter,
                  bytes_get_buffer, &kr_obj_bytes_locals_dict)};
