// Operators of array, bytearray and memoryview: comparisons with any
// buffer, concatenation, repetition and substring search.
#include <cstring>

#include "py/objarray.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Carries out the operators of the array-like types. The dispatcher at the end of the file picks a
// helper by operator, and the helpers that take another buffer read it through read_buffer, so a
// str works wherever a byte buffer does. KR_OBJ_NULL means the operator is not handled here and is
// left to the runtime; combinations that must not fall back raise instead. Concatenation and
// repetition build a new array with the left operand's type code, while the in-place forms change
// the object itself and are refused for views, which do not own their storage.
bool is_float_code(char c) { return c == 'f' || c == 'd' || c == 'e'; }

// The readable buffer of [o]; a str counts as its UTF-8 bytes.
bool read_buffer(kr_obj_t o, kr_buffer_info_t *info) {
    if (kr_obj_is_str(o)) {
        size_t len;
        info->buf = const_cast<char *>(kr_obj_str_get_data(o, &len));
        info->len = len;
        // An unsigned code, so compare accepts orderings between a str and a byte array of either
        // sign.
        info->typecode = 'B';
        return true;
    }
    return kr_get_buffer(o, info, KR_BUFFER_READ);
}

// Compares [a] with [b] element by element, each of [size] bytes read as an
// unsigned number (storage is little-endian), then by length; <0, 0, >0.
int compare_elements(const byte *a, size_t na, const byte *b, size_t nb, size_t size) {
    size_t n = na < nb ? na : nb;
    // memcmp already orders single bytes as unsigned numbers. It needs valid pointers even for a
    // zero length, hence the test of n.
    if (size == 1) {
        int r = n == 0 ? 0 : memcmp(a, b, n);
        if (r != 0) {
            return r;
        }
    } else {
        // memcmp would order wider elements wrongly: 256 is stored as 00 01 and would sort below
        // 1, stored as 01 00.
        for (size_t i = 0; i < n; ++i) {
            unsigned long long x = static_cast<unsigned long long>(kr_binary_get_int(size, false, false, a + i * size));
            unsigned long long y = static_cast<unsigned long long>(kr_binary_get_int(size, false, false, b + i * size));
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
    }
    // The common part is equal here, so the shorter operand sorts first: [1, 2] is less than [1,
    // 2, 0].
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// ==, <, <=, >, >= against any buffer.
kr_obj_t compare(kr_binary_op_t op, const kr_obj_array_t *o, kr_obj_t rhs) {
    kr_buffer_info_t other;
    if (!read_buffer(rhs, &other)) {
        // Not equal, unless the other object says otherwise; an ordering is
        // left to the runtime, which refuses it.
        return KR_OBJ_NULL;
    }
    char a = kr_array_code(o);
    char b = char(other.typecode);
    bool is_unsigned = a == BYTEARRAY_TYPECODE || b == BYTEARRAY_TYPECODE || (a >= 'A' && a <= 'Z') ||
                       (b >= 'A' && b <= 'Z');
    // Setting bit 0x20 folds upper case to lower, so 'H' and 'h' count as the same element kind.
    // Signedness has to be worked out before this, because the fold loses it.
    a = a == BYTEARRAY_TYPECODE ? 'b' : char(a | 0x20);
    b = b == BYTEARRAY_TYPECODE ? 'b' : char(b | 0x20);
    // Equality compares raw bytes, which is wrong for floats: 0.0 and -0.0 are equal but differ in
    // their bits. Orderings read elements as unsigned, so two signed arrays are refused; otherwise
    // -1 (0xff in a byte) would sort above 1.
    if (a != b || is_float_code(a) || (op != KR_BINARY_OP_EQUAL && !is_unsigned)) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("comparison of these array types"));
    }
    size_t size = kr_array_item_size(o);
    const byte *pa = kr_array_start(o);
    size_t la = o->len;
    const byte *pb = static_cast<const byte *>(other.buf);
    // The buffer length is in bytes: 6 bytes against 2-byte elements make 3 elements.
    size_t lb = other.len / size;
    // Lengths are compared first, so memcmp stays inside both buffers.
    if (op == KR_BINARY_OP_EQUAL) {
        return kr_obj_new_bool(la == lb && (la == 0 || memcmp(pa, pb, la * size) == 0));
    }
    int r = compare_elements(pa, la, pb, lb, size);
    switch (op) {
    case KR_BINARY_OP_LESS:
        return kr_obj_new_bool(r < 0);
    case KR_BINARY_OP_LESS_EQUAL:
        return kr_obj_new_bool(r <= 0);
    case KR_BINARY_OP_MORE:
        return kr_obj_new_bool(r > 0);
    // Only >= is left: the dispatcher passes five operators, and == has returned above.
    default:
        return kr_obj_new_bool(r >= 0);
    }
}

// A new array of [o]'s code holding [o]'s bytes [k] times (none for k <= 0).
kr_obj_t repeat(const kr_obj_array_t *o, kr_int_t k) {
    size_t size = kr_array_item_size(o);
    // Negative counts become 0 before the cast, which would turn them into huge sizes.
    size_t n = k <= 0 ? 0 : kr_array_mul_size(o->len, size_t(k));
    kr_obj_array_t *r = kr_array_new(kr_array_code(o), n);
    size_t bytes = o->len * size;
    // An empty source skips the loop, however large k is. With 3 elements of 2 bytes and k = 2,
    // the copies land at byte offsets 0 and 6.
    for (kr_int_t i = 0; bytes != 0 && i < k; ++i) {
        memcpy(static_cast<byte *>(r->items) + size_t(i) * bytes, kr_array_start(o), bytes);
    }
    return kr_obj_from_ptr(r);
}

// [o] *= [k]: the object's own storage repeated.
void repeat_in_place(kr_obj_array_t *o, kr_int_t k) {
    if (k <= 0) {
        // The storage is kept and all items become spare room. This has to read len before it is
        // cleared.
        kr_array_set_free(o, o->free + o->len);
        o->len = 0;
        return;
    }
    size_t len = o->len;
    size_t total = kr_array_mul_size(len, size_t(k));
    kr_array_set_allocation(o, total);
    size_t bytes = len * kr_array_item_size(o);
    // Read only after the allocation call, since growing can replace the storage block.
    byte *items = static_cast<byte *>(o->items);
    // Starts at 1 because the first copy is already in place.
    for (kr_int_t i = 1; i < k && bytes != 0; ++i) {
        memcpy(items + size_t(i) * bytes, items, bytes);
    }
    o->len = total;
    // The added items come out of the spare room: 3 items times 4 make 12, so 9 slots leave the
    // free count.
    kr_array_set_free(o, o->free - (total - len));
}

kr_obj_t concat(const kr_obj_array_t *o, kr_obj_t rhs) {
    kr_buffer_info_t other;
    if (!read_buffer(rhs, &other)) {
        return KR_OBJ_NULL;
    }
    size_t size = kr_array_item_size(o);
    size_t n = other.len / size;
    // The result has storage of its own, so rhs may be the same object as o or a view of it.
    kr_obj_array_t *r = kr_array_new(kr_array_code(o), o->len + n);
    byte *items = static_cast<byte *>(r->items);
    if (o->len != 0) {
        memcpy(items, kr_array_start(o), o->len * size);
    }
    if (n != 0) {
        memcpy(items + o->len * size, other.buf, n * size);
    }
    return kr_obj_from_ptr(r);
}

kr_obj_t contains(const kr_obj_array_t *o, kr_obj_t needle) {
    if (kr_array_code(o) != BYTEARRAY_TYPECODE || kr_array_is_view(o)) {
        return KR_OBJ_NULL; // the runtime searches by iteration
    }
    // Numbers raise here because KR_OBJ_NULL would hand them to the runtime's search by iteration.
    if (kr_obj_is_int(needle) || kr_obj_is_float(needle) || kr_obj_is_bool(needle)) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("bytearray contains int"));
    }
    kr_buffer_info_t sub;
    if (!read_buffer(needle, &sub)) {
        return KR_OBJ_NULL;
    }
    const byte *hay = kr_array_start(o);
    size_t hl = o->len;
    // An empty needle is found in any bytearray, even an empty one.
    if (sub.len == 0) {
        return kr_const_true;
    }
    // Written as a sum because hl - sub.len would wrap around for a needle longer than the
    // bytearray. With 5 bytes and a needle of 3, i runs from 0 to 2.
    for (size_t i = 0; i + sub.len <= hl; ++i) {
        if (memcmp(hay + i, sub.buf, sub.len) == 0) {
            return kr_const_true;
        }
    }
    return kr_const_false;
}

// The repeat count of `*`: an int, not a bool.
bool repeat_count(kr_obj_t rhs, kr_int_t *k) {
    if (!kr_obj_is_int(rhs)) {
        return false;
    }
    *k = kr_obj_get_int(rhs);
    return true;
}

} // namespace

kr_obj_t kr_obj_array_unary_op(kr_unary_op_t op, kr_obj_t self_in) {
    return kr_obj_seq_unary_op(op, kr_obj_to_ptr<const kr_obj_array_t>(self_in)->len);
}

kr_obj_t kr_obj_array_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    kr_obj_array_t *o = kr_obj_to_ptr<kr_obj_array_t>(lhs);
    bool view = kr_array_is_view(o);
    kr_int_t k;
    switch (op) {
    case KR_BINARY_OP_EQUAL:
    case KR_BINARY_OP_LESS:
    case KR_BINARY_OP_LESS_EQUAL:
    case KR_BINARY_OP_MORE:
    case KR_BINARY_OP_MORE_EQUAL:
        return compare(op, o, rhs);
    case KR_BINARY_OP_ADD:
        return view ? KR_OBJ_NULL : concat(o, rhs);
    case KR_BINARY_OP_INPLACE_ADD:
        if (view) {
            kr_raise_TypeError(KR_ERROR_TEXT("unsupported operation on a memoryview"));
        }
        // The object is changed in place and returned itself, so other references to it see the
        // new items.
        kr_array_extend(o, rhs);
        return lhs;
    case KR_BINARY_OP_MULTIPLY:
    case KR_BINARY_OP_REVERSE_MULTIPLY:
        return repeat_count(rhs, &k) ? repeat(o, k) : KR_OBJ_NULL;
    case KR_BINARY_OP_INPLACE_MULTIPLY:
        // The count is tested before the view, so a view times a non-int gives KR_OBJ_NULL rather
        // than this TypeError.
        if (!repeat_count(rhs, &k)) {
            return KR_OBJ_NULL;
        }
        if (view) {
            // The storage belongs to the viewed object.
            kr_raise_TypeError(KR_ERROR_TEXT("unsupported operation on a memoryview"));
        }
        repeat_in_place(o, k);
        return lhs;
    case KR_BINARY_OP_CONTAINS:
        return contains(o, rhs);
    default:
        return KR_OBJ_NULL;
    }
}
