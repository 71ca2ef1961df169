// The int type: construction from Python values, printing, the unary
// operators of int objects and the methods to_bytes, from_bytes and
// bit_length. The arithmetic lives in objint_mpz.cpp.
#include "py/objint.h"

#include <cstring>

#include "py/gc.h"
#include "py/malloc.h"
#include "py/mpz_digits.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// The number parser of literals and int(); its own facility.
struct kr_lexer_t;
kr_obj_t kr_parse_num_integer(const char *str, size_t len, kr_int_t base, kr_lexer_t *lex);

kr_obj_t kr_obj_new_bytes(const byte *data, size_t len);
// Being weak, this lets the program link without a definition of the classmethod type. The address
// is then null, and so is the type pointer in int_from_bytes_obj.
extern const kr_obj_type_t kr_type_classmethod __attribute__((weak));

namespace {

// Text or bytes of [o] when it has them.
const char *text_of(kr_obj_t o, size_t *len) {
    // A str is tried first, then whatever offers a readable buffer, such as bytes. On a null
    // return *len is not set, so callers must test the pointer before using the length.
    if (kr_obj_is_str(o)) {
        return kr_obj_str_get_data(o, len);
    }
    kr_buffer_info_t info;
    if (kr_get_buffer(o, &info, KR_BUFFER_READ)) {
        *len = info.len;
        return static_cast<const char *>(info.buf);
    }
    return nullptr;
}

// The conversions are tried in a fixed order: int, bool, float, the object's own conversion, then
// text. The first that applies decides, and TypeError is raised when none does.
kr_obj_t int_make_new(const kr_obj_type_t *type, size_t n_args, size_t n_kw, const kr_obj_t *args) {
    (void)type;
    kr_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return kr_obj_new_small_int(0);
    }
    kr_obj_t x = args[0];
    size_t len;
    // An explicit base makes sense only for text, so int(5, 10) is a TypeError although int(5)
    // works.
    if (n_args == 2) {
        const char *s = text_of(x, &len);
        if (s == nullptr) {
            kr_raise_TypeError(KR_ERROR_TEXT("can't convert non-string with explicit base"));
        }
        return kr_parse_num_integer(s, len, kr_obj_get_int(args[1]), nullptr);
    }
    // Ints are immutable, so the same object can be returned without a copy.
    if (kr_obj_is_int(x)) {
        return x;
    }
    if (kr_obj_is_bool(x)) {
        return kr_obj_new_small_int(x == kr_const_true);
    }
    if (kr_obj_is_float(x)) {
        return kr_obj_new_int_from_float(kr_obj_float_get(x));
    }
    // Asks the object for its own int conversion. A null or non-int answer is no error yet,
    // because strings and buffers are still to be tried below.
    kr_obj_t r = kr_unary_op(KR_UNARY_OP_INT_MAYBE, x);
    if (r != KR_OBJ_NULL && kr_obj_is_int(r)) {
        return r;
    }
    const char *s = text_of(x, &len);
    if (s != nullptr) {
        return kr_parse_num_integer(s, len, 10, nullptr);
    }
    kr_raise_TypeError_int_conversion(x);
}

void int_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    (void)kind;
    // Most ints fit the stack buffer; longer text is allocated and freed.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof stack_buf;
    size_t fmt_size = 0;
    // The formatter may point buf at a larger allocation. The text need not begin at the start of
    // the buffer, so s is what gets printed while buf is what is compared and freed.
    const char *s = kr_obj_int_formatted(&buf, &buf_size, &fmt_size, o, 10, nullptr, 'a', '\0');
    print->print_strn(print->data, s, fmt_size);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- methods ------------------------------------------------------------------

bool byteorder_is_big(kr_obj_t order) {
    // The match is exact, including case. An order that is not a str leaves s null and ends in the
    // same ValueError as an unknown word. The length test comes first, so memcmp never reads
    // beyond a shorter string.
    size_t len = 0;
    const char *s = kr_obj_is_str(order) ? kr_obj_str_get_data(order, &len) : nullptr;
    if (s != nullptr && len == 3 && memcmp(s, "big", 3) == 0) {
        return true;
    }
    if (s != nullptr && len == 6 && memcmp(s, "little", 6) == 0) {
        return false;
    }
    kr_raise_ValueError_varg(KR_ERROR_TEXT("%q must be either 'little' or 'big'"), qstr(KR_QSTR_byteorder));
}

kr_obj_t int_to_bytes(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    // These constants index vals and must stay in the order of the rows in allowed.
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_length, KR_ARG_INT, {.u_int = 1}},
        {KR_QSTR_byteorder, KR_ARG_OBJ, {.u_obj = kr_obj_new_qstr(KR_QSTR_big)}},
        {KR_QSTR_signed, KR_ARG_BOOL | KR_ARG_KW_ONLY, {.u_bool = false}},
    };
    kr_arg_val_t vals[3];
    // The int itself is args[0] and is skipped, so the parser sees just the method's own
    // arguments.
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    kr_int_t length = vals[ARG_length].u_int;
    // Must precede the casts to size_t, where -1 would turn into a huge length.
    if (length < 0) {
        kr_raise_ValueError(KR_ERROR_TEXT("length must be non-negative"));
    }
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    // The extra byte keeps the request above zero when length is 0.
    byte *data = static_cast<byte *>(m_malloc_without_collect(size_t(length) + 1));
    // With length 1, 255 fits and gives one byte, while 256 needs nine bits and ends in
    // OverflowError. The scratch buffer is freed before the raise because control does not come
    // back here.
    if (!kr_obj_int_to_bytes_impl(args[0], big, size_t(length), data, vals[ARG_signed].u_bool)) {
        m_free(data);
        kr_raise_OverflowError_varg(KR_ERROR_TEXT("int doesn't fit in %d bytes"), int(length));
    }
    kr_obj_t result = kr_obj_new_bytes(data, size_t(length));
    m_free(data);
    return result;
}
KR_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

kr_obj_t int_from_bytes(size_t n_args, const kr_obj_t *args, kr_map_t *kw_args) {
    // args[0] is the class.
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_bytes, KR_ARG_OBJ | KR_ARG_REQUIRED, {.u_obj = kr_const_none}},
        {KR_QSTR_byteorder, KR_ARG_OBJ, {.u_obj = kr_obj_new_qstr(KR_QSTR_big)}},
        {KR_QSTR_signed, KR_ARG_BOOL | KR_ARG_KW_ONLY, {.u_bool = false}},
    };
    kr_arg_val_t vals[3];
    kr_arg_parse_all(n_args - 1, args + 1, kw_args, 3, allowed, vals);
    // The order is validated before signed is looked at, so a bad byteorder is reported even when
    // signed=True is also given.
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    if (vals[ARG_signed].u_bool) {
        kr_raise_NotImplementedError(KR_ERROR_TEXT("signed=True is not supported"));
    }
    kr_buffer_info_t info;
    kr_get_buffer_raise(vals[ARG_bytes].u_obj, &info, KR_BUFFER_READ);
    // The bytes are read as an unsigned number: 01 00 gives 256 in big order and 1 in little
    // order.
    return kr_obj_int_from_bytes_impl(big, info.len, static_cast<const byte *>(info.buf), false);
}
KR_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);

// {base, fun}: the classmethod record of from_bytes.
struct int_classmethod_t {
    kr_obj_base_t base;
    kr_obj_t fun;
};
constinit const int_classmethod_t int_from_bytes_obj = {{&kr_type_classmethod}, KR_ROM_PTR(&int_from_bytes_fun_obj)};

// The sign does not count: 5 is binary 101, so both 5 and -5 give 3.
kr_obj_t int_bit_length(kr_obj_t self) { return kr_obj_new_small_int(kr_int_t(kr_obj_int_bit_length(self))); }
KR_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// from_bytes is listed through its classmethod record, unlike the other two, because
// int_from_bytes expects the class in args[0].
constinit const kr_rom_map_elem_t int_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR_bit_length), KR_ROM_PTR(&int_bit_length_obj)},
    {KR_ROM_QSTR(KR_QSTR_from_bytes), KR_ROM_PTR(&int_from_bytes_obj)},
    {KR_ROM_QSTR(KR_QSTR_to_bytes), KR_ROM_PTR(&int_to_bytes_obj)},
};
constinit const kr_obj_dict_t int_locals = KR_CONST_DICT(int_locals_table);

} // namespace

// Returns null for an operator it does not handle. Past the small-int branch, o must be a
// kr_obj_int_t, as its mpz is read without a further check.
kr_obj_t kr_obj_int_unary_op(kr_unary_op_t op, kr_obj_t o) {
    if (kr_obj_is_small_int(o)) {
        // The runtime does the rest of the small-int operators inline.
        if (op == KR_UNARY_OP_FLOAT_MAYBE) {
            return kr_obj_new_float(kr_float_t(kr_obj_small_int_value(o)));
        }
        return KR_OBJ_NULL;
    }
    const mpz_t *z = &kr_obj_to_ptr<kr_obj_int_t>(o)->mpz;
    switch (op) {
    case KR_UNARY_OP_BOOL:
        return kr_obj_new_bool(z->len != 0);
    case KR_UNARY_OP_HASH:
        // The word is stored as a small int: its top bit is dropped.
        return kr_obj_new_small_int(mpz_hash(z));
    case KR_UNARY_OP_POSITIVE:
    case KR_UNARY_OP_INT_MAYBE:
        return o;
    // Subtracting from zero, rather than flipping the sign in a copy, gives a properly normalised
    // result. If the small-int range reaches one further below zero than above, negating the
    // smallest positive int object gives a small int.
    case KR_UNARY_OP_NEGATIVE:
        return kr_obj_int_binary_op(KR_BINARY_OP_SUBTRACT, kr_obj_new_small_int(0), o);
    case KR_UNARY_OP_INVERT:
        // ~x = -x - 1
        return kr_obj_int_binary_op(KR_BINARY_OP_SUBTRACT, kr_obj_new_small_int(-1), o);
    case KR_UNARY_OP_ABS:
        // A value that is not negative is returned as the same object, so only negative ones cost
        // an allocation.
        return z->neg ? kr_obj_int_binary_op(KR_BINARY_OP_SUBTRACT, kr_obj_new_small_int(0), o) : o;
    case KR_UNARY_OP_FLOAT_MAYBE:
        return kr_obj_new_float(kr_obj_int_as_float(o));
    default:
        return KR_OBJ_NULL;
    }
}

kr_obj_int_t *kr_obj_new_int_mpz() {
    kr_obj_int_t *o = kr_obj_malloc<kr_obj_int_t>(&kr_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

kr_obj_int_t *kr_obj_new_int_mpz_room(size_t ndig) {
    // The two branches differ in who owns the digits. Here they are a separate allocation that the
    // mpz may regrow; in the larger case they share the object's block.
    if (ndig * sizeof(mpz_dig_t) <= GC_BYTES_PER_BLOCK) {
        // Digits that fit one block: the same two blocks either way, and
        // two one-block allocations are cheaper for the heap than one of
        // two blocks.
        kr_obj_int_t *o = kr_obj_malloc<kr_obj_int_t>(&kr_type_int);
        // Requests for 0 or 1 digits are raised to 2. The count stored in alloc below is n, not
        // ndig, so that it matches the room really allocated.
        const size_t n = ndig < 2 ? 2 : ndig;
        mpz_dig_t *dig = static_cast<mpz_dig_t *>(m_malloc_without_collect(n * sizeof(mpz_dig_t)));
        mpz_t *z = &o->mpz;
        z->neg = 0;
        z->fixed_dig = 0;
        z->alloc = static_cast<uint32_t>(n);
        z->len = 0;
        z->dig = dig;
        return o;
    }
    if (ndig >= (size_t(1) << 29)) {
        m_malloc_fail(ndig * sizeof(mpz_dig_t)); // beyond the 30-bit count (and any heap)
    }
    // The type record is static and the digit pointer points into the
    // block itself: nothing here leads the collector anywhere.
    auto *o = static_cast<kr_obj_int_t *>(m_malloc_without_collect(sizeof(kr_obj_int_t) + ndig * sizeof(mpz_dig_t)));
    // This block comes from the plain allocator, which is told no type, so the type pointer has to
    // be set by hand.
    o->base.type = &kr_type_int;
    o->mpz.neg = 0;
    // The digits are not an allocation of their own, so they must never be freed or regrown
    // through the dig pointer. This flag marks them as such.
    o->mpz.fixed_dig = 1;
    o->mpz.alloc = static_cast<uint32_t>(ndig);
    o->mpz.len = 0;
    // The digits begin right behind the record, which is 16 bytes into the block on the board.
    o->mpz.dig = reinterpret_cast<mpz_dig_t *>(o + 1);
    return o;
}

constinit const kr_obj_type_t kr_type_int = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_JSON, KR_QSTR_int,
    KR_TYPE_SLOTS(int_make_new, int_print, kr_obj_int_unary_op, kr_obj_int_binary_op, &int_locals)};
