// The object handle and type records: every Python value is one 32-bit word,
// and every value that is not held in the word itself is a pointer to a
// record whose first word points at its constant type record. All behaviour
// of a value is found through the slots of that type record.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/qstr.h"

// ---------------------------------------------------------------------------
// The handle word. The tests are applied in this order:
//
//   bit pattern of o                 holds                 value
//   ---------------------------      --------------------  -------------------------------
//   xxxx...xxx1                      small int             (int32)o >> 1, -2^30 .. 2^30-1
//   xxxx...xx00                      pointer to a record   the address (4-byte aligned)
//   0000 0000 0qqq ... qqqq 0110     interned string       o >> 4 (at most 19 bits)
//   0000 0000 0000 ... iiii 1110     immediate             o >> 4: 0 None, 1 False, 3 True
//   anything else (low bits 10)      float in the word     see below
//
// Floats: the IEEE-754 single bits b are stored as ((b & ~3) | 2) + 0x80800000
// (wrapping), losing the two lowest mantissa bits, which decoding refills from
// the next two. Every NaN is first made the one quiet NaN whose word is
// 0x00400002. Only +inf (word 0x00000002) and that NaN land in the range whose
// top nine bits are zero, and both have bit 2 clear, so a float word never
// passes the qstr or immediate test.
//
// Special words that are never objects: KR_OBJ_NULL (0: no object / "not
// supported" from a slot), KR_OBJ_STOP_ITERATION (also 0: an exhausted
// iterator) and KR_OBJ_SENTINEL (4: load request of the subscript protocol,
// "go on to the locals dict" in the attribute protocol).
// ---------------------------------------------------------------------------
typedef kr_uint_t kr_obj_t;
typedef float kr_float_t;

inline constexpr kr_obj_t KR_OBJ_NULL = 0;
inline constexpr kr_obj_t KR_OBJ_STOP_ITERATION = 0;
inline constexpr kr_obj_t KR_OBJ_SENTINEL = 4;

inline constexpr kr_obj_t kr_const_none = 0x0e;
inline constexpr kr_obj_t kr_const_false = 0x1e;
inline constexpr kr_obj_t kr_const_true = 0x3e;

inline constexpr kr_int_t KR_SMALL_INT_MIN = -(kr_int_t(1) << 30);
inline constexpr kr_int_t KR_SMALL_INT_MAX = (kr_int_t(1) << 30) - 1;
inline constexpr kr_obj_t KR_FLOAT_CANONICAL_NAN = 0x00400002;

static_assert(sizeof(kr_obj_t) == 4 && sizeof(kr_float_t) == 4, "one handle is one 32-bit word");

constexpr bool kr_obj_is_small_int(kr_obj_t o) { return (o & 1) != 0; }
constexpr bool kr_obj_is_obj(kr_obj_t o) { return (o & 3) == 0; }
constexpr bool kr_obj_is_qstr(kr_obj_t o) { return (o & 0xff80000f) == 0x6; }
constexpr bool kr_obj_is_immediate_obj(kr_obj_t o) { return (o & 0xff80000f) == 0xe; }
constexpr bool kr_obj_is_float(kr_obj_t o) { return (o & 3) == 2 && (o & 0xff800007) != 6; }

// Small ints. kr_small_int_fits(v): v survives the shift by one.
constexpr bool kr_small_int_fits(kr_int_t v) { return v >= KR_SMALL_INT_MIN && v <= KR_SMALL_INT_MAX; }
constexpr kr_obj_t kr_obj_new_small_int(kr_int_t v) { return (kr_obj_t(v) << 1) | 1; }
constexpr kr_int_t kr_obj_small_int_value(kr_obj_t o) { return kr_int_t(o) >> 1; }

// Interned strings and immediates.
constexpr kr_obj_t kr_obj_new_qstr(qstr q) { return (kr_obj_t(q) << 4) | 6; }
constexpr qstr kr_obj_qstr_value(kr_obj_t o) { return o >> 4; }
constexpr kr_obj_t kr_obj_new_bool(bool b) { return b ? kr_const_true : kr_const_false; }

// Floats in the word.
constexpr kr_obj_t kr_obj_new_float(kr_float_t f) {
    if (f != f) {
        return KR_FLOAT_CANONICAL_NAN;
    }
    uint32_t b = std::bit_cast<uint32_t>(f);
    return kr_obj_t(((b & ~uint32_t(3)) | 2) + 0x80800000u);
}
constexpr kr_float_t kr_obj_float_get(kr_obj_t o) {
    uint32_t u = uint32_t(o - 0x80800000u) & ~uint32_t(3);
    u |= (u >> 2) & 3;
    return std::bit_cast<kr_float_t>(u);
}

static_assert(kr_obj_new_float(1.0f) == 0xc0000002u);
static_assert(kr_obj_float_get(kr_obj_new_float(1.0f)) == 1.0f);
static_assert(kr_obj_new_float(__builtin_inff()) == 0x00000002);
static_assert(kr_obj_is_float(0x00000002) && kr_obj_is_float(KR_FLOAT_CANONICAL_NAN));
static_assert(!kr_obj_is_qstr(0x00000002) && !kr_obj_is_immediate_obj(KR_FLOAT_CANONICAL_NAN));
static_assert(kr_obj_is_qstr(kr_obj_new_qstr(0x7ffff)) && !kr_obj_is_float(kr_obj_new_qstr(5)));
static_assert(kr_obj_is_immediate_obj(kr_const_none) && kr_obj_is_immediate_obj(kr_const_true));
static_assert(!kr_obj_is_float(kr_const_false) && !kr_obj_is_obj(KR_OBJ_SENTINEL + 1));
static_assert(kr_obj_small_int_value(kr_obj_new_small_int(KR_SMALL_INT_MIN)) == KR_SMALL_INT_MIN);

// Pointers. Records are at least 4-byte aligned, so the low bits are clear.
template <typename T = void> inline T *kr_obj_to_ptr(kr_obj_t o) { return reinterpret_cast<T *>(o); }
inline kr_obj_t kr_obj_from_ptr(const void *p) { return reinterpret_cast<kr_obj_t>(p); }
#define KR_OBJ_FROM_PTR(p) (kr_obj_from_ptr(p))
#define KR_OBJ_TO_PTR(o) (kr_obj_to_ptr(o))

// ---------------------------------------------------------------------------
// Records, slot function types and type records.
// ---------------------------------------------------------------------------
struct kr_obj_type_t;
struct kr_obj_dict_t;
struct kr_print_t;

struct kr_obj_base_t {
    const kr_obj_type_t *type;
};

// How an object is printed. PRINT_EXC_SUBCLASS may be or-ed onto PRINT_EXC.
enum kr_print_kind_t : uint8_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum kr_unary_op_t : uint8_t {
    KR_UNARY_OP_POSITIVE = 0,
    KR_UNARY_OP_NEGATIVE = 1,
    KR_UNARY_OP_INVERT = 2,
    KR_UNARY_OP_NOT = 3,
    KR_UNARY_OP_BOOL = 4,
    KR_UNARY_OP_LEN = 5,
    KR_UNARY_OP_HASH = 6,
    KR_UNARY_OP_ABS = 7,
    KR_UNARY_OP_INT_MAYBE = 8,
    KR_UNARY_OP_FLOAT_MAYBE = 9,
    KR_UNARY_OP_COMPLEX_MAYBE = 10,
    KR_UNARY_OP_SIZEOF = 11,
};

// The numbers are also the operands of the binary-operation opcodes. The
// in-place forms are the plain forms minus 13, the reflected forms the plain
// forms plus 15.
enum kr_binary_op_t : uint8_t {
    KR_BINARY_OP_LESS = 0,
    KR_BINARY_OP_MORE = 1,
    KR_BINARY_OP_EQUAL = 2,
    KR_BINARY_OP_LESS_EQUAL = 3,
    KR_BINARY_OP_MORE_EQUAL = 4,
    KR_BINARY_OP_NOT_EQUAL = 5,
    KR_BINARY_OP_IN = 6,
    KR_BINARY_OP_IS = 7,
    KR_BINARY_OP_EXCEPTION_MATCH = 8,
    KR_BINARY_OP_INPLACE_OR = 9,
    KR_BINARY_OP_INPLACE_XOR = 10,
    KR_BINARY_OP_INPLACE_AND = 11,
    KR_BINARY_OP_INPLACE_LSHIFT = 12,
    KR_BINARY_OP_INPLACE_RSHIFT = 13,
    KR_BINARY_OP_INPLACE_ADD = 14,
    KR_BINARY_OP_INPLACE_SUBTRACT = 15,
    KR_BINARY_OP_INPLACE_MULTIPLY = 16,
    KR_BINARY_OP_INPLACE_MAT_MULTIPLY = 17,
    KR_BINARY_OP_INPLACE_FLOOR_DIVIDE = 18,
    KR_BINARY_OP_INPLACE_TRUE_DIVIDE = 19,
    KR_BINARY_OP_INPLACE_MODULO = 20,
    KR_BINARY_OP_INPLACE_POWER = 21,
    KR_BINARY_OP_OR = 22,
    KR_BINARY_OP_XOR = 23,
    KR_BINARY_OP_AND = 24,
    KR_BINARY_OP_LSHIFT = 25,
    KR_BINARY_OP_RSHIFT = 26,
    KR_BINARY_OP_ADD = 27,
    KR_BINARY_OP_SUBTRACT = 28,
    KR_BINARY_OP_MULTIPLY = 29,
    KR_BINARY_OP_MAT_MULTIPLY = 30,
    KR_BINARY_OP_FLOOR_DIVIDE = 31,
    KR_BINARY_OP_TRUE_DIVIDE = 32,
    KR_BINARY_OP_MODULO = 33,
    KR_BINARY_OP_POWER = 34,
    KR_BINARY_OP_DIVMOD = 35,
    KR_BINARY_OP_CONTAINS = 36,
    KR_BINARY_OP_REVERSE_OR = 37,
    KR_BINARY_OP_REVERSE_XOR = 38,
    KR_BINARY_OP_REVERSE_AND = 39,
    KR_BINARY_OP_REVERSE_LSHIFT = 40,
    KR_BINARY_OP_REVERSE_RSHIFT = 41,
    KR_BINARY_OP_REVERSE_ADD = 42,
    KR_BINARY_OP_REVERSE_SUBTRACT = 43,
    KR_BINARY_OP_REVERSE_MULTIPLY = 44,
    KR_BINARY_OP_REVERSE_MAT_MULTIPLY = 45,
    KR_BINARY_OP_REVERSE_FLOOR_DIVIDE = 46,
    KR_BINARY_OP_REVERSE_TRUE_DIVIDE = 47,
    KR_BINARY_OP_REVERSE_MODULO = 48,
    KR_BINARY_OP_REVERSE_POWER = 49,
    KR_BINARY_OP_NOT_IN = 50,
    KR_BINARY_OP_IS_NOT = 51,
};
static_assert(KR_BINARY_OP_INPLACE_ADD == KR_BINARY_OP_ADD - 13);
static_assert(KR_BINARY_OP_REVERSE_ADD == KR_BINARY_OP_ADD + 15);
static_assert(KR_BINARY_OP_REVERSE_POWER == KR_BINARY_OP_POWER + 15);

// Caller-provided room (machine stack or value stack) in which a getiter
// function may build a small iterator instead of allocating one.
struct kr_obj_iter_buf_t {
    kr_obj_base_t base;
    kr_obj_t buf[3];
};

// Result of the buffer protocol. Request flags: read 1, write 2, raise 4.
struct kr_buffer_info_t {
    void *buf;
    size_t len;      // bytes
    int typecode;    // array typecode of the elements, 'B' for raw bytes
};
inline constexpr kr_uint_t KR_BUFFER_READ = 1;
inline constexpr kr_uint_t KR_BUFFER_WRITE = 2;
inline constexpr kr_uint_t KR_BUFFER_RW = 3;
inline constexpr kr_uint_t KR_BUFFER_RAISE_IF_UNSUPPORTED = 4;

// Slot contracts. make_new and call get n_args positional values followed by
// n_kw (key qstr word, value) pairs. Operation slots return KR_OBJ_NULL for
// "not supported" so that callers can try their fallbacks.
typedef kr_obj_t (*kr_make_new_fun_t)(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args);
typedef void (*kr_print_fun_t)(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind);
typedef kr_obj_t (*kr_call_fun_t)(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args);
typedef kr_obj_t (*kr_unary_op_fun_t)(kr_unary_op_t op, kr_obj_t o);
typedef kr_obj_t (*kr_binary_op_fun_t)(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs);
// Load: dest[0] null on entry. Store: dest = {SENTINEL, value}. Delete:
// dest = {SENTINEL, NULL}. A handled store or delete sets dest[0] to null.
typedef void (*kr_attr_fun_t)(kr_obj_t self_in, qstr attr, kr_obj_t *dest);
// value: SENTINEL loads, NULL deletes, anything else stores.
typedef kr_obj_t (*kr_subscr_fun_t)(kr_obj_t self_in, kr_obj_t index, kr_obj_t value);
typedef kr_obj_t (*kr_getiter_fun_t)(kr_obj_t self_in, kr_obj_iter_buf_t *iter_buf);
typedef kr_obj_t (*kr_iternext_fun_t)(kr_obj_t self_in);
typedef kr_int_t (*kr_buffer_fun_t)(kr_obj_t obj, kr_buffer_info_t *bufinfo, kr_uint_t flags);

struct kr_getiter_iternext_custom_t {
    kr_getiter_fun_t getiter;
    kr_iternext_fun_t iternext;
};

// Type flags.
inline constexpr uint16_t KR_TYPE_FLAG_NONE = 0x0000;
inline constexpr uint16_t KR_TYPE_FLAG_HAS_SUBCLASSES = 0x0001;
inline constexpr uint16_t KR_TYPE_FLAG_SPECIAL_ACCESSORS = 0x0002;
inline constexpr uint16_t KR_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004;
inline constexpr uint16_t KR_TYPE_FLAG_EQ_OTHER_TYPES = 0x0008;
inline constexpr uint16_t KR_TYPE_FLAG_EQ_HAS_NE = 0x0010;
inline constexpr uint16_t KR_TYPE_FLAG_BINDS_INSTANCE = 0x0020;
inline constexpr uint16_t KR_TYPE_FLAG_NATIVE_FUN = 0x0040;
inline constexpr uint16_t KR_TYPE_FLAG_ITER_NEXT = 0x0080;
inline constexpr uint16_t KR_TYPE_FLAG_ITER_PAIR = 0x0100;
inline constexpr uint16_t KR_TYPE_FLAG_ITER_STREAM = 0x0180;
inline constexpr uint16_t KR_TYPE_FLAG_PY_CLASS = 0x0200;
inline constexpr uint16_t KR_TYPE_FLAG_STACK_SLICE = 0x0400;
inline constexpr uint16_t KR_TYPE_FLAG_JSON = 0x0800;

// The twelve slots, in index-byte order.
enum kr_type_slot_kind_t : uint8_t {
    KR_SLOT_MAKE_NEW,
    KR_SLOT_PRINT,
    KR_SLOT_CALL,
    KR_SLOT_UNARY_OP,
    KR_SLOT_BINARY_OP,
    KR_SLOT_ATTR,
    KR_SLOT_SUBSCR,
    KR_SLOT_ITER,
    KR_SLOT_BUFFER,
    KR_SLOT_PROTOCOL,
    KR_SLOT_PARENT,
    KR_SLOT_LOCALS_DICT,
    KR_SLOT_COUNT,
};

// Wrappers that tell the three plain-pointer slots apart when a type record
// is declared; the function slots are told apart by their signatures.
struct kr_slot_protocol {
    const void *p;
};
struct kr_slot_parent {
    const void *p; // a type, or a tuple of types
};

// One packed slot. The constructors let a type declaration list bare
// functions and pointers; which member is set follows from the argument type.
union kr_type_slot_t {
    kr_make_new_fun_t make_new;
    kr_print_fun_t print;
    kr_call_fun_t call;
    kr_unary_op_fun_t unary_op;
    kr_binary_op_fun_t binary_op;
    kr_attr_fun_t attr;
    kr_subscr_fun_t subscr;
    kr_getiter_fun_t getiter;                       // iter slot, no iteration flag
    kr_iternext_fun_t iternext;                     // iter slot, KR_TYPE_FLAG_ITER_NEXT (or stream)
    const kr_getiter_iternext_custom_t *iter_pair;  // iter slot, KR_TYPE_FLAG_ITER_PAIR
    kr_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;
    kr_obj_dict_t *locals_dict;

    constexpr kr_type_slot_t() : protocol(nullptr) {}
    constexpr kr_type_slot_t(kr_make_new_fun_t f) : make_new(f) {}
    constexpr kr_type_slot_t(kr_print_fun_t f) : print(f) {}
    constexpr kr_type_slot_t(kr_call_fun_t f) : call(f) {}
    constexpr kr_type_slot_t(kr_unary_op_fun_t f) : unary_op(f) {}
    constexpr kr_type_slot_t(kr_binary_op_fun_t f) : binary_op(f) {}
    constexpr kr_type_slot_t(kr_attr_fun_t f) : attr(f) {}
    constexpr kr_type_slot_t(kr_subscr_fun_t f) : subscr(f) {}
    constexpr kr_type_slot_t(kr_getiter_fun_t f) : getiter(f) {}
    constexpr kr_type_slot_t(kr_iternext_fun_t f) : iternext(f) {}
    constexpr kr_type_slot_t(const kr_getiter_iternext_custom_t *p) : iter_pair(p) {}
    constexpr kr_type_slot_t(kr_buffer_fun_t f) : buffer(f) {}
    constexpr kr_type_slot_t(kr_slot_protocol p) : protocol(p.p) {}
    constexpr kr_type_slot_t(kr_slot_parent p) : parent(p.p) {}
    constexpr kr_type_slot_t(const kr_obj_dict_t *d) : locals_dict(const_cast<kr_obj_dict_t *>(d)) {}
};
static_assert(sizeof(kr_type_slot_t) == sizeof(void *));

// The type record. Slot k (kr_type_slot_kind_t) is absent when its index byte
// is 0, else it is slots[index - 1]: a lookup is two byte reads and one word
// read, and absent slots take no room. Constant types are declared with
// KR_TYPE_SLOTS (below); a Python class is allocated with room for all twelve
// (KR_TYPE_FULL_SIZE).
struct kr_obj_type_t {
    kr_obj_base_t base; // always &kr_type_type
    uint16_t flags;
    uint16_t name;      // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    kr_type_slot_t slots[];
};
static_assert(offsetof(kr_obj_type_t, flags) == 4 && offsetof(kr_obj_type_t, name) == 6);
static_assert(offsetof(kr_obj_type_t, slot_index_make_new) == 8);
static_assert(offsetof(kr_obj_type_t, slot_index_locals_dict) == 19);
static_assert(offsetof(kr_obj_type_t, slots) == 20 && sizeof(kr_obj_type_t) == 20);
inline constexpr size_t KR_TYPE_FULL_SIZE = sizeof(kr_obj_type_t) + KR_SLOT_COUNT * sizeof(kr_type_slot_t);

// Which slot a declared slot value fills, from its type.
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_make_new_fun_t) { return KR_SLOT_MAKE_NEW; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_print_fun_t) { return KR_SLOT_PRINT; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_call_fun_t) { return KR_SLOT_CALL; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_unary_op_fun_t) { return KR_SLOT_UNARY_OP; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_binary_op_fun_t) { return KR_SLOT_BINARY_OP; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_attr_fun_t) { return KR_SLOT_ATTR; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_subscr_fun_t) { return KR_SLOT_SUBSCR; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_getiter_fun_t) { return KR_SLOT_ITER; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_iternext_fun_t) { return KR_SLOT_ITER; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(const kr_getiter_iternext_custom_t *) { return KR_SLOT_ITER; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_buffer_fun_t) { return KR_SLOT_BUFFER; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_slot_protocol) { return KR_SLOT_PROTOCOL; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(kr_slot_parent) { return KR_SLOT_PARENT; }
constexpr kr_type_slot_kind_t kr_slot_kind_of(const kr_obj_dict_t *) { return KR_SLOT_LOCALS_DICT; }

// Deliberately not constexpr: reaching it while evaluating a type declaration
// makes the declaration ill-formed (slots out of order or given twice).
void kr_type_slots_must_be_in_slot_order_and_unique();

template <typename... Slots>
constexpr std::array<uint8_t, KR_SLOT_COUNT> kr_type_slot_index(Slots... slots) {
    std::array<uint8_t, KR_SLOT_COUNT> index{};
    int prev = -1;
    uint8_t pos = 0;
    ((index[kr_slot_kind_of(slots)] = ++pos,
      kr_slot_kind_of(slots) <= prev ? kr_type_slots_must_be_in_slot_order_and_unique() : void(),
      prev = kr_slot_kind_of(slots)), ...);
    (void)prev;
    (void)pos;
    return index;
}

// Declares the index bytes and the packed slots of a constant type from its
// slot values, given in slot order:
//   constinit const kr_obj_type_t kr_type_bool = {
//       {&kr_type_type}, flags, KR_QSTR_bool,
//       KR_TYPE_SLOTS(bool_make_new, bool_print, bool_unary_op, bool_binary_op)};
// Declare such records constinit so that a mistake is a compile error.
#define KR_TYPE_SLOTS(...) KR_TYPE_SLOT_INDEX_BYTES_(kr_type_slot_index(__VA_ARGS__)), { __VA_ARGS__ }
#define KR_TYPE_SLOT_INDEX_BYTES_(ix) \
    ix[0], ix[1], ix[2], ix[3], ix[4], ix[5], ix[6], ix[7], ix[8], ix[9], ix[10], ix[11]

// Slot access by slot name (make_new, print, call, unary_op, binary_op, attr,
// subscr, iter, buffer, protocol, parent, locals_dict); `member` picks the
// union member (for iter: getiter, iternext or iter_pair).
#define KR_TYPE_HAS_SLOT(t, slot) ((t)->slot_index_##slot != 0)
#define KR_TYPE_GET_SLOT_AS(t, slot, member) ((t)->slots[(t)->slot_index_##slot - 1].member)
#define KR_TYPE_GET_SLOT(t, slot) KR_TYPE_GET_SLOT_AS(t, slot, slot)
#define KR_TYPE_GET_SLOT_OR_NULL(t, slot) (KR_TYPE_HAS_SLOT(t, slot) ? KR_TYPE_GET_SLOT(t, slot) : nullptr)
// For a type with room for every slot (a Python class): slot k is slots[k].
#define KR_TYPE_SET_SLOT_AS(t, slot, member, kind, value) \
    ((t)->slot_index_##slot = uint8_t((kind) + 1), (t)->slots[kind].member = (value))
#define KR_TYPE_SET_SLOT(t, slot, kind, value) KR_TYPE_SET_SLOT_AS(t, slot, slot, kind, value)

// ---------------------------------------------------------------------------
// Core records.
// ---------------------------------------------------------------------------

// Ellipsis and NotImplemented.
struct kr_obj_singleton_t {
    kr_obj_base_t base;
    qstr name;
};

// What object() returns.
struct kr_obj_object_t {
    kr_obj_base_t base;
};

// Built-in functions of fixed arity 0..3 and of variable arity. `sig` packs:
// bit 0 takes keywords, bits 1-16 maximum positional count (0xffff: no
// limit), bits 17-31 minimum positional count.
struct kr_map_t;
typedef kr_obj_t (*kr_fun_0_t)();
typedef kr_obj_t (*kr_fun_1_t)(kr_obj_t);
typedef kr_obj_t (*kr_fun_2_t)(kr_obj_t, kr_obj_t);
typedef kr_obj_t (*kr_fun_3_t)(kr_obj_t, kr_obj_t, kr_obj_t);
typedef kr_obj_t (*kr_fun_var_t)(size_t n_args, const kr_obj_t *args);
typedef kr_obj_t (*kr_fun_kw_t)(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args);
struct kr_obj_fun_builtin_fixed_t {
    kr_obj_base_t base;
    union {
        kr_fun_0_t _0;
        kr_fun_1_t _1;
        kr_fun_2_t _2;
        kr_fun_3_t _3;
    } fun;
};
struct kr_obj_fun_builtin_var_t {
    kr_obj_base_t base;
    uint32_t sig;
    union {
        kr_fun_var_t var;
        kr_fun_kw_t kw;
    } fun;
};
constexpr uint32_t kr_fun_builtin_sig(size_t n_args_min, size_t n_args_max, bool takes_kw) {
    return uint32_t(n_args_min) << 17 | uint32_t(n_args_max) << 1 | (takes_kw ? 1 : 0);
}
static_assert(kr_fun_builtin_sig(0, 0xffff, true) == 0x1ffff);
static_assert(kr_fun_builtin_sig(2, 3, false) == 0x40006);

// Protocol records start with the qstr naming the protocol.
struct kr_protocol_base_t {
    uint16_t name;
};

// ---------------------------------------------------------------------------
// The types of this layer.
// ---------------------------------------------------------------------------
extern const kr_obj_type_t kr_type_type;
extern const kr_obj_type_t kr_type_object;
extern const kr_obj_type_t kr_type_NoneType;
extern const kr_obj_type_t kr_type_bool;
extern const kr_obj_type_t kr_type_singleton;
// Defined by their own facilities; declared here because the general
// operations below dispatch on them.
extern const kr_obj_type_t kr_type_int;
extern const kr_obj_type_t kr_type_str;
extern const kr_obj_type_t kr_type_bytes;
extern const kr_obj_type_t kr_type_float;
extern const kr_obj_type_t kr_type_complex;
extern const kr_obj_type_t kr_type_tuple;
extern const kr_obj_type_t kr_type_list;
extern const kr_obj_type_t kr_type_dict;
extern const kr_obj_type_t kr_type_set;

extern const kr_obj_singleton_t kr_const_ellipsis_obj;
extern const kr_obj_singleton_t kr_const_notimplemented_obj;
#define KR_CONST_ELLIPSIS (kr_obj_from_ptr(&kr_const_ellipsis_obj))
#define KR_CONST_NOTIMPLEMENTED (kr_obj_from_ptr(&kr_const_notimplemented_obj))

// Handles of constant records in read-only tables. The casts are folded by the
// compiler into link-time constants, so such tables stay in flash.
#define KR_ROM_PTR(p) (reinterpret_cast<kr_obj_t>(p))
#define KR_ROM_QSTR(q) (kr_obj_new_qstr(q))
#define KR_ROM_INT(i) (kr_obj_new_small_int(i))
#define KR_ROM_NONE (kr_const_none)
#define KR_ROM_TRUE (kr_const_true)
#define KR_ROM_FALSE (kr_const_false)

// ---------------------------------------------------------------------------
// Type tests: an exact compare of the record's type pointer (no subclass
// check). A string is a qstr word or a record of exactly kr_type_str.
// ---------------------------------------------------------------------------
inline bool kr_obj_is_exact_type(kr_obj_t o, const kr_obj_type_t *t) {
    return kr_obj_is_obj(o) && o != KR_OBJ_NULL && kr_obj_to_ptr<kr_obj_base_t>(o)->type == t;
}
inline bool kr_obj_is_type(kr_obj_t o, const kr_obj_type_t *t) { return kr_obj_is_exact_type(o, t); }
inline bool kr_obj_is_str(kr_obj_t o) { return kr_obj_is_qstr(o) || kr_obj_is_exact_type(o, &kr_type_str); }
inline bool kr_obj_is_bool(kr_obj_t o) { return o == kr_const_false || o == kr_const_true; }
inline bool kr_obj_is_int(kr_obj_t o) { return kr_obj_is_small_int(o) || kr_obj_is_exact_type(o, &kr_type_int); }

// ---------------------------------------------------------------------------
// Allocation of records (contents scanned by the collector; MemoryError on failure).
// ---------------------------------------------------------------------------
void *kr_obj_malloc_helper(size_t num_bytes, const kr_obj_type_t *type);
void *kr_obj_malloc_with_finaliser_helper(size_t num_bytes, const kr_obj_type_t *type);
template <typename T> inline T *kr_obj_malloc(const kr_obj_type_t *type) {
    return static_cast<T *>(kr_obj_malloc_helper(sizeof(T), type));
}
template <typename T> inline T *kr_obj_malloc_var(size_t n_extra_words, const kr_obj_type_t *type) {
    return static_cast<T *>(kr_obj_malloc_helper(sizeof(T) + n_extra_words * sizeof(kr_obj_t), type));
}

// ---------------------------------------------------------------------------
// General operations. All may raise, except the _maybe forms which report
// failure by returning false or null.
// ---------------------------------------------------------------------------
// The type of a word that is not a pointer (small ints, floats, qstrs and
// immediates); kr_obj_get_type reads a record's own type inline.
const kr_obj_type_t *kr_obj_get_type_of_word(kr_obj_t o);
inline const kr_obj_type_t *kr_obj_get_type(kr_obj_t o) {
    if (kr_obj_is_obj(o)) {
        return kr_obj_to_ptr<const kr_obj_base_t>(o)->type;
    }
    return kr_obj_get_type_of_word(o);
}
const char *kr_obj_get_type_str(kr_obj_t o);
qstr kr_obj_get_type_qstr(kr_obj_t o);

void kr_obj_print_helper(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind);
void kr_obj_print(kr_obj_t o, kr_print_kind_t kind);

bool kr_obj_is_true(kr_obj_t o);
bool kr_obj_is_callable(kr_obj_t o);
kr_obj_t kr_obj_equal_not_equal(kr_binary_op_t op, kr_obj_t o1, kr_obj_t o2);
bool kr_obj_equal(kr_obj_t o1, kr_obj_t o2);

kr_obj_t kr_obj_len_maybe(kr_obj_t o); // small int or KR_OBJ_NULL
kr_obj_t kr_obj_len(kr_obj_t o);
kr_obj_t kr_obj_subscr(kr_obj_t base, kr_obj_t index, kr_obj_t value);

bool kr_obj_get_int_maybe(kr_obj_t o, kr_int_t *value);
kr_int_t kr_obj_get_int(kr_obj_t o);
kr_int_t kr_obj_get_int_truncated(kr_obj_t o);
bool kr_obj_get_float_maybe(kr_obj_t o, kr_float_t *value);
kr_float_t kr_obj_get_float(kr_obj_t o);
bool kr_obj_get_complex_maybe(kr_obj_t o, kr_float_t *real, kr_float_t *imag);
void kr_obj_get_complex(kr_obj_t o, kr_float_t *real, kr_float_t *imag);
void kr_obj_get_array(kr_obj_t o, size_t *len, kr_obj_t **items);
void kr_obj_get_array_fixed_n(kr_obj_t o, size_t len, kr_obj_t **items);

size_t kr_get_index(const kr_obj_type_t *type, size_t len, kr_obj_t index, bool is_slice);
kr_obj_t kr_obj_id(kr_obj_t o);

bool kr_get_buffer(kr_obj_t o, kr_buffer_info_t *bufinfo, kr_uint_t flags);
void kr_get_buffer_raise(kr_obj_t o, kr_buffer_info_t *bufinfo, kr_uint_t flags);

const void *kr_proto_get(uint16_t name, kr_obj_t o);
const void *kr_proto_get_or_throw(uint16_t name, kr_obj_t o);

kr_obj_t kr_identity(kr_obj_t o);

// An iterator over o[0], o[1], ... built in [iter_buf] (allocated when null):
// each step asks o's length again and stops at the first index not below it.
// For types whose items are reached by subscript, as their iter slot.
kr_obj_t kr_obj_generic_subscript_getiter(kr_obj_t o, kr_obj_iter_buf_t *iter_buf);
