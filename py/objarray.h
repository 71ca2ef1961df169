// array, bytearray and memoryview: one record for a typed, contiguous element
// store. An array or bytearray owns its storage; a memoryview looks at the
// storage of another object.
//
// Storage is never freed while the object lives: when growing has to move
// it, the old block is left to the collector. A memoryview (or any native
// holder of a buffer pointer) taken before the move therefore keeps reading
// and writing valid memory, detached from the moved elements, instead of
// freed memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/binary.h"
#include "py/obj.h"

struct kr_obj_array_t {
    kr_obj_base_t base;
    // Element code (see py/binary.h) in bits 0-6. Bit 0x80: on a memoryview,
    // the view is writable; on an array or bytearray, the storage is lent by
    // its creator (kr_obj_new_bytearray_by_ref) and is never grown in place.
    size_t typecode : 8;
    // array/bytearray: unused element slots after the `len` used ones.
    // memoryview: the view's start in `items`, in elements.
    size_t free : 24;
    size_t len;  // elements
    void *items; // start of the storage (of the viewed storage, for a view)
};
static_assert(sizeof(kr_obj_array_t) == 4 * sizeof(void *), "one heap block on the board");

// A memoryview whose `items` is not the start of a heap block (a cast at an
// odd byte offset, a view of an interior buffer) is allocated one word
// longer: that word holds the object that keeps the storage alive.
struct kr_obj_memoryview_owned_t {
    kr_obj_array_t view;
    kr_obj_t owner;
};

inline constexpr uint8_t KR_MEMORYVIEW_WRITABLE = 0x80;
inline constexpr uint8_t KR_ARRAY_LENT = 0x80;
inline constexpr size_t KR_ARRAY_FREE_MAX = 0xffffff;

// The element iterator: re-reads the length at every step.
struct kr_obj_array_it_t {
    kr_obj_base_t base;
    kr_obj_t array;
    size_t offset; // the view's offset, 0 for arrays
    size_t cur;
};
static_assert(sizeof(kr_obj_array_it_t) <= sizeof(kr_obj_iter_buf_t));

extern const kr_obj_type_t kr_type_array;
extern const kr_obj_type_t kr_type_bytearray;
extern const kr_obj_type_t kr_type_memoryview;
extern const kr_obj_type_t kr_type_array_it;

// Creation for other facilities.
kr_obj_t kr_obj_new_bytearray(size_t n, const void *items); // a copy of n bytes
kr_obj_t kr_obj_new_bytearray_of_zeros(size_t n);
// A bytearray over the caller's storage (free 0); growing it later copies
// into heap storage and leaves [items] untouched.
kr_obj_t kr_obj_new_bytearray_by_ref(size_t n, void *items);
// A view of [nitems] elements at [items] (offset 0); [typecode] may carry
// KR_MEMORYVIEW_WRITABLE. The caller keeps [items] alive.
kr_obj_t kr_obj_new_memoryview(byte typecode, size_t nitems, void *items);

inline bool kr_obj_is_bytearray(kr_obj_t o) { return kr_obj_is_exact_type(o, &kr_type_bytearray); }
// array, bytearray or memoryview (exact types).
bool kr_obj_is_array_like(kr_obj_t o);

// ---- shared by the array sources (py/objarray*.cpp) ----

// The element code without the writable bit.
inline char kr_array_code(const kr_obj_array_t *o) { return char(o->typecode & 0x7f); }
inline bool kr_array_is_view(const kr_obj_array_t *o) { return o->base.type == &kr_type_memoryview; }
size_t kr_array_item_size(const kr_obj_array_t *o);
// A valid address for the zero elements of an object without storage.
extern byte kr_array_empty_storage[4];
// The first element of the object (past the view offset for a memoryview);
// never null, so that it may be handed to memcpy and friends.
inline byte *kr_array_start(const kr_obj_array_t *o) {
    if (o->items == nullptr) {
        return kr_array_empty_storage;
    }
    return static_cast<byte *>(o->items) + (kr_array_is_view(o) ? o->free * kr_array_item_size(o) : 0);
}
// An empty array (bytearray for the byte-array code) with room for [n]
// elements and `len` n; the storage holds zeros.
kr_obj_array_t *kr_array_new(char typecode, size_t n);
// Makes the storage hold [total] elements (total >= len); `free` becomes
// total - len. Never frees the old storage.
void kr_array_set_allocation(kr_obj_array_t *o, size_t total);
void kr_array_set_free(kr_obj_array_t *o, size_t free);
void kr_array_append(kr_obj_array_t *o, kr_obj_t item);
void kr_array_extend(kr_obj_array_t *o, kr_obj_t arg);
// [a] * [b] elements or bytes, MemoryError when it does not fit a size.
size_t kr_array_mul_size(size_t a, size_t b);

kr_obj_t kr_obj_array_subscr(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
kr_obj_t kr_obj_array_unary_op(kr_unary_op_t op, kr_obj_t self_in);
kr_obj_t kr_obj_array_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
kr_obj_t kr_obj_memoryview_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args);
// A view record of [typecode] (with the writable bit), [len] elements from
// element [offset] of [items]; [owner] (or null) keeps [items] alive.
kr_obj_array_t *kr_memoryview_new(byte typecode, size_t len, size_t offset, void *items, kr_obj_t owner);
// The keep-alive object of a view, or null.
kr_obj_t kr_memoryview_owner(const kr_obj_array_t *view);

// The method tables: array and bytearray see ranges of the byte-string
// method table (py/objstr_methods.cpp); memoryview has its own.
extern const kr_obj_dict_t kr_obj_array_locals_dict;
extern const kr_obj_dict_t kr_obj_bytearray_locals_dict;
extern const kr_obj_dict_t kr_obj_memoryview_locals_dict;
extern const kr_obj_fun_builtin_fixed_t kr_obj_array_append_obj;
extern const kr_obj_fun_builtin_fixed_t kr_obj_array_extend_obj;
