// array and bytearray: construction, storage growth, append and extend,
// printing, the buffer protocol and iteration, shared with memoryview. The
// subscripts live in objarray_subscr.cpp, the operators in objarray_ops.cpp,
// what only memoryview has in objarray_memoryview.cpp.
#include "py/objarray.h"

#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"

namespace {

const kr_obj_type_t *type_for(char typecode) {
    return typecode == BYTEARRAY_TYPECODE ? &kr_type_bytearray : &kr_type_array;
}

kr_obj_array_t *checked_array(kr_obj_t self_in) {
    // Reached through the type (bytearray.append(x, 1)), self may be anything.
    if (!kr_obj_is_exact_type(self_in, &kr_type_array) && !kr_obj_is_bytearray(self_in)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("descriptor needs an 'array' or 'bytearray' object, not '%s'"),
                                kr_obj_get_type_str(self_in));
    }
    return kr_obj_to_ptr<kr_obj_array_t>(self_in);
}

// The element code of an array() typecode argument: its first character,
// which must name an element type (not the pad byte, not bytearray's code).
char array_typecode_of(kr_obj_t arg) {
    if (!kr_obj_is_str(arg)) {
        kr_raise_TypeError_varg(KR_ERROR_TEXT("array() argument 1 must be a unicode character, not %s"),
                                kr_obj_get_type_str(arg));
    }
    size_t len;
    const char *s = kr_obj_str_get_data(arg, &len);
    char code = len > 0 ? s[0] : 0;
    if (code == 'x' || code == BYTEARRAY_TYPECODE || code == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("bad typecode"));
    }
    kr_binary_get_size('@', code, nullptr); // raises for unknown codes
    return code;
}

// array(typecode, init) and bytearray(init).
kr_obj_t construct(char typecode, kr_obj_t init) {
    size_t size = kr_binary_get_size('@', typecode, nullptr);
    kr_buffer_info_t info;
    if ((typecode == BYTEARRAY_TYPECODE || kr_obj_is_bytes(init) || kr_obj_is_bytearray(init)) &&
        kr_get_buffer(init, &info, KR_BUFFER_READ)) {
        // A raw copy of the bytes.
        if (info.len % size != 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        kr_obj_array_t *o = kr_array_new(typecode, info.len / size);
        if (info.len != 0) {
            memcpy(o->items, info.buf, info.len);
        }
        return kr_obj_from_ptr(o);
    }
    kr_obj_t len_in = kr_obj_len_maybe(init);
    size_t n = len_in == KR_OBJ_NULL ? 0 : size_t(kr_obj_get_int(len_in));
    kr_obj_array_t *o = kr_array_new(typecode, n);
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(init, &buf);
    size_t i = 0;
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION; ++i) {
        if (i < n) {
            kr_binary_set_val_array(typecode, o->items, i, item);
        } else {
            // More items than the reported length.
            kr_array_append(o, item);
        }
    }
    if (i < n) {
        // Fewer: the slots never stored become free room.
        kr_array_set_free(o, o->free + (n - i));
        o->len = i;
    }
    return kr_obj_from_ptr(o);
}

kr_obj_t array_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    kr_arg_check_num(n_args, n_kw, 1, 2, false);
    char typecode = array_typecode_of(args[0]);
    if (n_args == 1) {
        return kr_obj_from_ptr(kr_array_new(typecode, 0));
    }
    return construct(typecode, args[1]);
}

kr_obj_t bytearray_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    kr_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return kr_obj_from_ptr(kr_array_new(BYTEARRAY_TYPECODE, 0));
    }
    kr_obj_t x = args[0];
    if (kr_obj_is_int(x) || kr_obj_is_bool(x)) {
        if (n_args > 1) {
            kr_raise_TypeError(KR_ERROR_TEXT("encoding without a string argument"));
        }
        kr_int_t n = kr_obj_get_int(x);
        if (n < 0) {
            kr_raise_ValueError(KR_ERROR_TEXT("negative count"));
        }
        return kr_obj_new_bytearray_of_zeros(size_t(n));
    }
    if (kr_obj_is_str(x)) {
        if (n_args < 2) {
            kr_raise_TypeError(KR_ERROR_TEXT("string argument without an encoding"));
        }
        // The encoding is not examined: the text is UTF-8 already.
        size_t len;
        const char *s = kr_obj_str_get_data(x, &len);
        return kr_obj_new_bytearray(len, s);
    }
    return construct(BYTEARRAY_TYPECODE, x);
}

void array_print(const kr_print_t *print, kr_obj_t o_in, kr_print_kind_t kind) {
    (void)kind;
    const kr_obj_array_t *o = kr_obj_to_ptr<const kr_obj_array_t>(o_in);
    char code = kr_array_code(o);
    if (code == BYTEARRAY_TYPECODE) {
        kr_print_str(print, "bytearray(");
        kr_obj_str_print_quoted(print, kr_array_start(o), o->len, true);
        kr_print_str(print, ")");
        return;
    }
    kr_printf(print, "array('%c'", code);
    for (size_t i = 0; i < o->len; ++i) {
        kr_print_str(print, i == 0 ? ", [" : ", ");
        kr_obj_print_helper(print, kr_binary_get_val_array(code, o->items, i), PRINT_REPR);
    }
    kr_print_str(print, o->len > 0 ? "])" : ")");
}

kr_int_t array_get_buffer(kr_obj_t o_in, kr_buffer_info_t *info, kr_uint_t flags) {
    const kr_obj_array_t *o = kr_obj_to_ptr<const kr_obj_array_t>(o_in);
    if (kr_array_is_view(o) && (flags & KR_BUFFER_WRITE) != 0 && (o->typecode & KR_MEMORYVIEW_WRITABLE) == 0) {
        return 1;
    }
    info->buf = kr_array_start(o);
    info->len = o->len * kr_array_item_size(o);
    info->typecode = kr_array_code(o);
    return 0;
}

kr_obj_t array_getiter(kr_obj_t o_in, kr_obj_iter_buf_t *iter_buf) {
    const kr_obj_array_t *o = kr_obj_to_ptr<const kr_obj_array_t>(o_in);
    kr_obj_array_it_t *it = iter_buf != nullptr ? reinterpret_cast<kr_obj_array_it_t *>(iter_buf)
                                                : kr_obj_malloc<kr_obj_array_it_t>(&kr_type_array_it);
    it->base.type = &kr_type_array_it;
    it->array = o_in;
    it->offset = kr_array_is_view(o) ? o->free : 0;
    it->cur = 0;
    return kr_obj_from_ptr(it);
}

kr_obj_t array_it_iternext(kr_obj_t self_in) {
    kr_obj_array_it_t *it = kr_obj_to_ptr<kr_obj_array_it_t>(self_in);
    const kr_obj_array_t *o = kr_obj_to_ptr<const kr_obj_array_t>(it->array);
    if (it->cur >= o->len) {
        return KR_OBJ_STOP_ITERATION;
    }
    return kr_binary_get_val_array(kr_array_code(o), o->items, it->offset + it->cur++);
}

kr_obj_t array_append(kr_obj_t self_in, kr_obj_t item) {
    kr_array_append(checked_array(self_in), item);
    return kr_const_none;
}

kr_obj_t array_extend(kr_obj_t self_in, kr_obj_t arg) {
    kr_array_extend(checked_array(self_in), arg);
    return kr_const_none;
}

// Bytes of the heap block that holds a request of [bytes].
size_t block_bytes(size_t bytes) { return (bytes + GC_BYTES_PER_BLOCK - 1) / GC_BYTES_PER_BLOCK * GC_BYTES_PER_BLOCK; }

// Allocates [o]'s storage for [n] elements: a block marked as holding no
// pointers, of which every element slot after `len` counts as free room.
void allocate_storage(kr_obj_array_t *o, size_t n) {
    size_t bytes = kr_array_mul_size(n, kr_array_item_size(o));
    o->items = m_malloc_without_collect(bytes);
    kr_array_set_free(o, block_bytes(bytes) / kr_array_item_size(o) - o->len);
}

} // namespace

byte kr_array_empty_storage[4];

KR_DEFINE_CONST_FUN_OBJ_2(kr_obj_array_append_obj, array_append);
KR_DEFINE_CONST_FUN_OBJ_2(kr_obj_array_extend_obj, array_extend);

size_t kr_array_mul_size(size_t a, size_t b) {
    if (b != 0 && a > size_t(-1) / b) {
        m_malloc_fail(size_t(-1));
    }
    return a * b;
}

size_t kr_array_item_size(const kr_obj_array_t *o) { return kr_binary_get_size('@', kr_array_code(o), nullptr); }

bool kr_obj_is_array_like(kr_obj_t o) {
    return kr_obj_is_exact_type(o, &kr_type_array) || kr_obj_is_exact_type(o, &kr_type_bytearray) ||
           kr_obj_is_exact_type(o, &kr_type_memoryview);
}

void kr_array_set_free(kr_obj_array_t *o, size_t free) {
    if (free > KR_ARRAY_FREE_MAX) {
        // Counting less room than there is only costs an early reallocation,
        // but the block is then larger than counted: treat it as lent so
        // that it is never resized in place.
        free = KR_ARRAY_FREE_MAX;
        o->typecode = o->typecode | KR_ARRAY_LENT;
    }
    o->free = free;
}

kr_obj_array_t *kr_array_new(char typecode, size_t n) {
    kr_obj_array_t *o = kr_obj_malloc<kr_obj_array_t>(type_for(typecode));
    o->typecode = byte(typecode);
    o->free = 0;
    o->len = n;
    o->items = nullptr;
    if (n > 0) {
        allocate_storage(o, n);
    }
    return o;
}

void kr_array_set_allocation(kr_obj_array_t *o, size_t total) {
    if (total <= o->len + o->free) {
        return;
    }
    size_t size = kr_array_item_size(o);
    size_t bytes = kr_array_mul_size(total, size);
    size_t used = o->len * size;
    void *old = o->items;
    void *grown = nullptr;
    // Growing in place is only for storage allocated here, whose whole block
    // is counted as room (so the request is beyond the block): lent storage
    // may be part of a larger buffer, or not on the heap at all.
    bool own = old != nullptr && (o->typecode & KR_ARRAY_LENT) == 0 &&
               (o->len + o->free) * size == block_bytes((o->len + o->free) * size);
    if (own) {
        grown = m_realloc_maybe(old, bytes, false);
    }
    if (grown == nullptr) {
        void *fresh = m_malloc_without_collect(bytes);
        if (used != 0) {
            memcpy(fresh, old, used);
        }
        grown = fresh;
    }
    o->items = grown;
    o->typecode = o->typecode & ~size_t(KR_ARRAY_LENT);
    kr_array_set_free(o, block_bytes(bytes) / size - o->len);
}

void kr_array_append(kr_obj_array_t *o, kr_obj_t item) {
    char code = kr_array_code(o);
    if (o->free == 0) {
        // A fixed step of 8 elements, not a geometric one.
        kr_array_set_allocation(o, o->len + 8);
    }
    kr_binary_set_val_array(code, o->items, o->len, item);
    o->len += 1;
    o->free -= 1;
}

void kr_array_extend(kr_obj_array_t *o, kr_obj_t arg) {
    kr_buffer_info_t info;
    if (kr_get_buffer(arg, &info, KR_BUFFER_READ)) {
        // Raw bytes; a remainder shorter than one element is dropped.
        size_t size = kr_array_item_size(o);
        size_t n = info.len / size;
        if (n > o->free) {
            kr_array_set_allocation(o, o->len + n);
            if (arg == kr_obj_from_ptr(o)) {
                info.buf = o->items;
            }
        }
        if (n != 0) {
            memmove(static_cast<byte *>(o->items) + o->len * size, info.buf, n * size);
        }
        o->len += n;
        kr_array_set_free(o, o->free - n);
        return;
    }
    kr_obj_iter_buf_t buf;
    kr_obj_t iter = kr_getiter(arg, &buf);
    for (kr_obj_t item; (item = kr_iternext(iter)) != KR_OBJ_STOP_ITERATION;) {
        kr_array_append(o, item);
    }
}

kr_obj_t kr_obj_new_bytearray(size_t n, const void *items) {
    kr_obj_array_t *o = kr_array_new(BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memcpy(o->items, items, n);
    }
    return kr_obj_from_ptr(o);
}

kr_obj_t kr_obj_new_bytearray_of_zeros(size_t n) { return kr_obj_from_ptr(kr_array_new(BYTEARRAY_TYPECODE, n)); }

kr_obj_t kr_obj_new_bytearray_by_ref(size_t n, void *items) {
    kr_obj_array_t *o = kr_obj_malloc<kr_obj_array_t>(&kr_type_bytearray);
    o->typecode = BYTEARRAY_TYPECODE | KR_ARRAY_LENT;
    o->free = 0;
    o->len = n;
    o->items = items;
    return kr_obj_from_ptr(o);
}

constinit const kr_obj_type_t kr_type_array = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_array,
    KR_TYPE_SLOTS(array_make_new, array_print, kr_obj_array_unary_op, kr_obj_array_binary_op, kr_obj_array_subscr,
                  array_getiter, array_get_buffer, &kr_obj_array_locals_dict)};

constinit const kr_obj_type_t kr_type_bytearray = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_bytearray,
    KR_TYPE_SLOTS(bytearray_make_new, array_print, kr_obj_array_unary_op, kr_obj_array_binary_op, kr_obj_array_subscr,
                  array_getiter, array_get_buffer, &kr_obj_bytearray_locals_dict)};

constinit const kr_obj_type_t kr_type_memoryview = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_STACK_SLICE, KR_QSTR_memoryview,
    KR_TYPE_SLOTS(kr_obj_memoryview_make_new, kr_obj_array_unary_op, kr_obj_array_binary_op, kr_obj_array_subscr,
                  array_getiter, array_get_buffer, &kr_obj_memoryview_locals_dict)};

constinit const kr_obj_type_t kr_type_array_it = {{&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator,
                                                  KR_TYPE_SLOTS(array_it_iternext)};
