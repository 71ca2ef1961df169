// Subscripts of array, bytearray and memoryview: items by index, and slices
// of step 1 (copies for arrays, views sharing the memory for memoryview).
// Slice assignment resizes an array or bytearray; a view keeps its size.
#include <cstring>

#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

[[noreturn]] void raise_incompatible() {
    kr_raise_ValueError(KR_ERROR_TEXT("lhs and rhs should be compatible"));
}

kr_bound_slice_t step1_bounds(const kr_obj_array_t *o, kr_obj_t slice) {
    kr_bound_slice_t b;
    if (!kr_seq_get_fast_slice_indexes(o->len, slice, &b)) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    return b;
}

kr_obj_t load_slice(kr_obj_array_t *o, kr_obj_t slice) {
    kr_bound_slice_t b = step1_bounds(o, slice);
    size_t start = size_t(b.start);
    size_t n = size_t(b.stop - b.start);
    if (kr_array_is_view(o)) {
        size_t offset = o->free + start;
        if (offset > KR_ARRAY_FREE_MAX) {
            kr_raise_OverflowError_varg(KR_ERROR_TEXT("memoryview offset too large"));
        }
        return kr_obj_from_ptr(
            kr_memoryview_new(byte(o->typecode), n, offset, o->items, kr_memoryview_owner(o)));
    }
    size_t size = kr_array_item_size(o);
    kr_obj_array_t *copy = kr_array_new(kr_array_code(o), n);
    if (n != 0) {
        memcpy(copy->items, static_cast<byte *>(o->items) + start * size, n * size);
    }
    return kr_obj_from_ptr(copy);
}

// Stores [value] into the slice [start, stop) of [o], resizing an array.
// False when [o] is a view that cannot be written.
bool store_slice(kr_obj_array_t *o, kr_obj_t slice, kr_obj_t value) {
    kr_bound_slice_t b = step1_bounds(o, slice);
    size_t size = kr_array_item_size(o);
    const byte *src;
    size_t n;
    if (kr_obj_is_array_like(value)) {
        const kr_obj_array_t *s = kr_obj_to_ptr<const kr_obj_array_t>(value);
        if (kr_array_item_size(s) != size) {
            raise_incompatible();
        }
        src = kr_array_start(s);
        n = s->len;
    } else if (kr_obj_is_bytes(value)) {
        if (size != 1) {
            raise_incompatible();
        }
        size_t len;
        src = reinterpret_cast<const byte *>(kr_obj_str_get_data(value, &len));
        n = len;
    } else {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t start = size_t(b.start);
    size_t replaced = size_t(b.stop - b.start);
    if (kr_array_is_view(o)) {
        if ((o->typecode & KR_MEMORYVIEW_WRITABLE) == 0) {
            return false;
        }
        if (n != replaced) {
            raise_incompatible();
        }
        if (n != 0) {
            memmove(kr_array_start(o) + start * size, src, n * size);
        }
        return true;
    }
    size_t src_bytes = n * size;
    const byte *room = static_cast<const byte *>(o->items);
    size_t room_bytes = (o->len + o->free) * size;
    if (src_bytes != 0 && room != nullptr && src < room + room_bytes && src + src_bytes > room) {
        // The source lies in this object's own storage (the object itself or a
        // view of it), which the moves below overwrite: take a copy first.
        byte *copy = static_cast<byte *>(m_malloc_without_collect(src_bytes));
        memcpy(copy, src, src_bytes);
        src = copy;
    }
    size_t tail = o->len - size_t(b.stop);
    if (n > replaced) {
        size_t grow = n - replaced;
        if (grow > o->free) {
            kr_array_set_allocation(o, o->len + grow);
        }
        byte *items = static_cast<byte *>(o->items);
        memmove(items + (start + n) * size, items + size_t(b.stop) * size, tail * size);
        memcpy(items + start * size, src, src_bytes);
        o->len += grow;
        o->free -= grow;
    } else {
        byte *items = static_cast<byte *>(o->items);
        if (src_bytes != 0) {
            memcpy(items + start * size, src, src_bytes);
        }
        if (tail != 0) {
            memmove(items + (start + n) * size, items + size_t(b.stop) * size, tail * size);
        }
        size_t shrink = replaced - n;
        o->len -= shrink;
        kr_array_set_free(o, o->free + shrink);
    }
    return true;
}

// Slices, and indexes other than a small int in range (which raise or
// convert): apart, so the common case below needs no stack frame.
__attribute__((noinline)) kr_obj_t subscr_general(kr_obj_array_t *o, kr_obj_t index, kr_obj_t value) {
    if (kr_obj_is_slice(index)) {
        if (value == KR_OBJ_SENTINEL) {
            return load_slice(o, index);
        }
        return store_slice(o, index, value) ? kr_const_none : KR_OBJ_NULL;
    }
    if (value != KR_OBJ_SENTINEL && kr_array_is_view(o) && (o->typecode & KR_MEMORYVIEW_WRITABLE) == 0) {
        return KR_OBJ_NULL; // refused whatever the index
    }
    size_t i = kr_get_index(o->base.type, o->len, index, false);
    char code = kr_array_code(o);
    size_t offset = kr_array_is_view(o) ? o->free : 0;
    if (value == KR_OBJ_SENTINEL) {
        return kr_binary_get_val_array(code, o->items, offset + i);
    }
    kr_binary_set_val_array(code, o->items, offset + i, value);
    return kr_const_none;
}

} // namespace

kr_obj_t kr_obj_array_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value) {
    if (value == KR_OBJ_NULL) {
        return KR_OBJ_NULL; // no deletion of items or slices
    }
    kr_obj_array_t *o = kr_obj_to_ptr<kr_obj_array_t>(self_in);
    if (kr_obj_is_small_int(index)) {
        kr_int_t i = kr_obj_small_int_value(index);
        const kr_int_t n = kr_int_t(o->len);
        if (i < 0) {
            i += n;
        }
        const bool view = kr_array_is_view(o);
        if (i >= 0 && i < n && (value == KR_OBJ_SENTINEL || !view || (o->typecode & KR_MEMORYVIEW_WRITABLE))) {
            const size_t at = size_t(i) + (view ? o->free : 0);
            if (value == KR_OBJ_SENTINEL) {
                return kr_binary_get_val_array(kr_array_code(o), o->items, at);
            }
            kr_binary_set_val_array(kr_array_code(o), o->items, at, value);
            return kr_const_none;
        }
    }
    return subscr_general(o, index, value);
}
