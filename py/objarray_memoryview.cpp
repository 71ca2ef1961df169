// What only memoryview has: construction from any buffer, cast, hex, and the
// keep-alive word of views whose storage pointer is not a heap block start.
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Whether the collector keeps [items] alive through a pointer to it: true
// for a heap block start and for memory outside the heap (which the
// collector never frees).
bool kept_alive_by_pointer(const void *items) {
    return items == nullptr || !gc_ptr_on_heap(items) || gc_nbytes(items) != 0;
}

char code_of_arg(kr_obj_t code_in) {
    if (!kr_obj_is_str(code_in)) {
        kr_raise_TypeError(KR_ERROR_TEXT("memoryview: format argument must be a string"));
    }
    size_t len;
    const char *s = kr_obj_str_get_data(code_in, &len);
    char code = len > 0 ? s[0] : 0;
    if (code == 'x' || code == 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("bad typecode"));
    }
    kr_binary_get_size('@', code, nullptr); // raises for unknown codes
    return code;
}

kr_obj_t memoryview_cast(kr_obj_t self_in, kr_obj_t code_in) {
    if (!kr_obj_is_exact_type(self_in, &kr_type_memoryview)) {
        kr_raise_TypeError(KR_ERROR_TEXT("descriptor needs a 'memoryview' object"));
    }
    kr_obj_array_t *o = kr_obj_to_ptr<kr_obj_array_t>(self_in);
    char code = code_of_arg(code_in);
    size_t old_size = kr_array_item_size(o);
    size_t new_size = kr_binary_get_size('@', code, nullptr);
    size_t bytes = o->len * old_size;
    if (bytes % new_size != 0) {
        kr_raise_TypeError(KR_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    byte flags = byte(o->typecode & KR_MEMORYVIEW_WRITABLE);
    size_t byte_offset = o->free * old_size;
    if (byte_offset % new_size == 0) {
        return kr_obj_from_ptr(
            kr_memoryview_new(byte(code) | flags, bytes / new_size, byte_offset / new_size, o->items,
                              kr_memoryview_owner(o)));
    }
    // The view does not start on a whole new element: the new view starts at
    // its first byte and keeps the old one, which keeps the storage.
    return kr_obj_from_ptr(
        kr_memoryview_new(byte(code) | flags, bytes / new_size, 0, kr_array_start(o), self_in));
}
KR_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

KR_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, kr_obj_bytes_hex);

constinit const kr_rom_map_elem_t memoryview_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_cast), KR_ROM_PTR(&memoryview_cast_obj)},
    {KR_ROM_QSTR(KR_QSTR_hex), KR_ROM_PTR(&memoryview_hex_obj)},
};

} // namespace

constinit const kr_obj_dict_t kr_obj_memoryview_locals_dict = KR_CONST_DICT(memoryview_locals_table);

kr_obj_array_t *kr_memoryview_new(byte typecode, size_t len, size_t offset, void *items, kr_obj_t owner) {
    if (offset > KR_ARRAY_FREE_MAX) {
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("memoryview offset too large"));
    }
    kr_obj_array_t *v;
    if (owner != KR_OBJ_NULL) {
        kr_obj_memoryview_owned_t *w = kr_obj_malloc<kr_obj_memoryview_owned_t>(&kr_type_memoryview);
        w->owner = owner;
        v = &w->view;
    } else {
        v = kr_obj_malloc<kr_obj_array_t>(&kr_type_memoryview);
    }
    v->typecode = typecode;
    v->free = offset;
    v->len = len;
    v->items = items;
    return v;
}

kr_obj_t kr_memoryview_owner(const kr_obj_array_t *view) {
    // Only the longer record has the word; a record of one heap block (or
    // one outside the heap) has none.
    if (gc_nbytes(view) < sizeof(kr_obj_memoryview_owned_t)) {
        return KR_OBJ_NULL;
    }
    return reinterpret_cast<const kr_obj_memoryview_owned_t *>(view)->owner;
}

kr_obj_t kr_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    return kr_obj_from_ptr(kr_memoryview_new(typecode, nitems, 0, items, KR_OBJ_NULL));
}

kr_obj_t kr_obj_memoryview_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    kr_arg_check_num(n_args, n_kw, 1, 1, false);
    kr_obj_t obj = args[0];
    if (kr_obj_is_exact_type(obj, &kr_type_memoryview)) {
        const kr_obj_array_t *src = kr_obj_to_ptr<const kr_obj_array_t>(obj);
        return kr_obj_from_ptr(kr_memoryview_new(byte(src->typecode), src->len, src->free, src->items,
                                                 kr_memoryview_owner(src)));
    }
    kr_buffer_info_t info;
    kr_get_buffer_raise(obj, &info, KR_BUFFER_READ);
    kr_buffer_info_t winfo;
    byte writable = kr_get_buffer(obj, &winfo, KR_BUFFER_WRITE) ? KR_MEMORYVIEW_WRITABLE : 0;
    char code = char(info.typecode);
    size_t size = kr_binary_get_size('@', code, nullptr);
    kr_obj_t owner = kept_alive_by_pointer(info.buf) ? KR_OBJ_NULL : obj;
    return kr_obj_from_ptr(kr_memoryview_new(byte(code) | writable, info.len / size, 0, info.buf, owner));
}
