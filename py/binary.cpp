// The binary value codec. Native storage is little-endian (the board's
// order), so the arrays and the '@' layout share the little-endian paths.
#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Converts between Python values and fixed-width bytes, for typed-array elements and for values
// laid out one after another through a moving pointer. The array calls index native storage and
// handle common codes directly; the rest, like all pointer-based calls, goes through read_value
// and write_value. Those pick a conversion by type code and leave the byte order to the integer
// routines, with floats travelling as their bit patterns. The pointer-based calls first let place
// validate the code and align the pointer, and advance it only after the transfer.
[[noreturn]] void raise_bad_typecode() { kr_raise_ValueError(KR_ERROR_TEXT("bad typecode")); }

// Native element size of [code]; 0 for codes that are not elements.
size_t native_size(char code) {
    // The zero for an unknown code is what callers test before they raise or fall back. The pad
    // code 'x' counts as one byte.
    switch (code) {
    case BYTEARRAY_TYPECODE:
    case 'b':
    case 'B':
    case 'x':
        return 1;
    case 'h':
    case 'H':
    case 'e':
        return 2;
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'f':
        return 4;
    case 'q':
    case 'Q':
    case 'd':
        return 8;
    default:
        return 0;
    }
}

// Lower-case letters are the signed codes. BYTEARRAY_TYPECODE is 1, outside that range, so it
// counts as unsigned. The float codes are lower case too, but are handled before this is asked.
bool is_signed_code(char code) { return code >= 'a' && code <= 'z'; }

uint32_t float_bits(float f) {
    // Copying the bytes keeps the exact bit pattern and avoids reading a float through an integer
    // pointer.
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}
float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

kr_obj_t int_result(long long v, bool is_signed) {
    if (is_signed) {
        return kr_obj_new_int_from_ll(v);
    }
    // An unsigned 8-byte value arrives in a signed type, so eight 0xff bytes come in as -1; the
    // cast turns that back into 2^64 - 1.
    return kr_obj_new_int_from_ull(static_cast<unsigned long long>(v));
}

// Reads one [code] element at [p].
kr_obj_t read_value(char code, const byte *p, bool big_endian) {
    size_t size = native_size(code);
    switch (code) {
    case 'f':
        return kr_obj_new_float(bits_float(uint32_t(kr_binary_get_int(4, false, big_endian, p))));
    case 'd': {
        unsigned long long u = static_cast<unsigned long long>(kr_binary_get_int(8, false, big_endian, p));
        double d;
        memcpy(&d, &u, sizeof d);
        return kr_obj_new_float(kr_float_t(d));
    }
    case 'e':
        return kr_obj_new_float(kr_binary_half_to_float(uint16_t(kr_binary_get_int(2, false, big_endian, p))));
    case 'x':
        return kr_const_none;
    default:
        // An unlisted code yields 0 without reading memory.
        if (size == 0) {
            return kr_obj_new_small_int(0);
        }
        return int_result(kr_binary_get_int(size, is_signed_code(code), big_endian, p), is_signed_code(code));
    }
}

[[noreturn]] void raise_overflow(size_t size) {
    kr_raise_OverflowError_varg(KR_ERROR_TEXT("value must fit in %d byte(s)"), int(size));
}

// Writes [value] as one [code] element at [p].
void write_value(char code, kr_obj_t value, byte *p, bool big_endian) {
    size_t size = native_size(code);
    switch (code) {
    case 'f':
        kr_binary_set_int(4, big_endian, p, float_bits(kr_obj_get_float(value)));
        return;
    case 'e':
        kr_binary_set_int(2, big_endian, p, kr_binary_float_to_half(kr_obj_get_float(value)));
        return;
    case 'd': {
        double d = kr_obj_get_float(value);
        unsigned long long u;
        memcpy(&u, &d, sizeof u);
        // Written byte by byte because kr_binary_set_int handles at most 4 bytes.
        for (size_t i = 0; i < 8; ++i) {
            p[big_endian ? 7 - i : i] = byte(u >> (8 * i));
        }
        return;
    }
    case 'x':
        *p = 0;
        return;
    default:
        break;
    }
    if (size == 0) {
        raise_bad_typecode();
    }
    bool is_signed = is_signed_code(code);
    if (!kr_obj_is_small_int(value) && !kr_obj_is_int(value)) {
        // A bool, or another value the integer conversion accepts; the
        // conversion raises TypeError for the rest (floats included).
        value = kr_obj_new_int(kr_obj_get_int(value));
    }
    // An integer too large for a small int is written by the integer object itself, which returns
    // false when it does not fit in size bytes.
    if (!kr_obj_is_small_int(value)) {
        if (!kr_obj_int_to_bytes_impl(value, big_endian, size, p, is_signed)) {
            raise_overflow(size);
        }
        return;
    }
    kr_int_t v = kr_obj_small_int_value(value);
    // The upper bound is exclusive: 'h' accepts -32768 to 32767 and 'H' 0 to 65535. For 4- and
    // 8-byte codes only a negative value under an unsigned code is refused here.
    if (size < 4) {
        kr_int_t lo = is_signed ? -(kr_int_t(1) << (8 * size - 1)) : 0;
        kr_int_t hi = is_signed ? (kr_int_t(1) << (8 * size - 1)) : (kr_int_t(1) << (8 * size));
        if (v < lo || v >= hi) {
            raise_overflow(size);
        }
    } else if (!is_signed && v < 0) {
        raise_overflow(size);
    }
    // The upper half is pure sign extension, so all eight bytes are filled first and the low four
    // then overwritten. Big-endian keeps the low half at p + 4: -2 under 'q' becomes seven 0xff
    // bytes and 0xfe.
    if (size == 8) {
        memset(p, v < 0 ? 0xff : 0, 8);
        kr_binary_set_int(4, big_endian, big_endian ? p + 4 : p, kr_uint_t(v));
        return;
    }
    kr_binary_set_int(size, big_endian, p, kr_uint_t(v));
}

// Aligns *p under '@' and returns the element's size.
size_t place(char struct_type, char val_type, byte *p_base, byte **p) {
    size_t align;
    size_t size = kr_binary_get_size(struct_type, val_type, &align);
    // Rounds the offset from p_base, not the address itself, up to a multiple of align: offset 5
    // with a 4-byte element moves to 8.
    if (struct_type == '@' && align > 1) {
        size_t off = size_t(*p - p_base);
        *p = p_base + (off + align - 1) / align * align;
    }
    return size;
}

} // namespace

size_t kr_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = native_size(val_type);
    size_t align = 1;
    switch (struct_type) {
    case '@':
        align = size;
        break;
    case '<':
    case '>':
    case '!':
        if (val_type == BYTEARRAY_TYPECODE) {
            size = 0;
        }
        break;
    default:
        size = 0;
        break;
    }
    // Catches both an unknown value code and an unknown struct type, since each leaves size at 0.
    if (size == 0) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = align;
    }
    return size;
}

kr_obj_t kr_binary_get_val_array(char typecode, const void *items, size_t index) {
    // Elements that always make a small int, read directly (memcpy: a view
    // may start at any byte).
    const byte *p = static_cast<const byte *>(items);
    switch (typecode) {
    case BYTEARRAY_TYPECODE:
    case 'B':
        return kr_obj_new_small_int(p[index]);
    case 'b':
        return kr_obj_new_small_int(int8_t(p[index]));
    case 'h': {
        int16_t v;
        memcpy(&v, p + 2 * index, 2);
        return kr_obj_new_small_int(v);
    }
    case 'H': {
        uint16_t v;
        memcpy(&v, p + 2 * index, 2);
        return kr_obj_new_small_int(v);
    }
    // A 32-bit element may exceed the small-int range, so it goes through the general integer
    // constructors.
    case 'i':
    case 'l': {
        int32_t v;
        memcpy(&v, p + 4 * index, 4);
        return kr_obj_new_int(v);
    }
    case 'I':
    case 'L': {
        uint32_t v;
        memcpy(&v, p + 4 * index, 4);
        return kr_obj_new_int_from_uint(v);
    }
    default:
        return read_value(typecode, p + index * native_size(typecode), false);
    }
}

void kr_binary_set_val_array(char typecode, void *items, size_t index, kr_obj_t value) {
    byte *p = static_cast<byte *>(items);
    // Out-of-range values fall through to write_value, which raises the OverflowError.
    if (kr_obj_is_small_int(value) && (typecode == BYTEARRAY_TYPECODE || typecode == 'B')) {
        kr_int_t v = kr_obj_small_int_value(value);
        if (v >= 0 && v <= 255) {
            p[index] = byte(v);
            return;
        }
    }
    write_value(typecode, value, p + index * native_size(typecode), false);
}

long long kr_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    if (size <= 4) {
        // A machine word is enough, and the board has no 64-bit shifts.
        uint32_t v = 0;
        for (size_t i = 0; i < size; ++i) {
            v = v << 8 | (big_endian ? src[i] : src[size - 1 - i]);
        }
        // Without this return, spare would be 32, and shifting a 32-bit word by its full width is
        // undefined.
        if (size == 0) {
            return 0;
        }
        // Moves the value's top bit to bit 31, so the arithmetic shift back copies the sign: the
        // single byte 0xfe becomes 0xfe000000, then -2.
        const unsigned spare = 32 - 8 * unsigned(size);
        return is_signed ? (long long)(int32_t(v << spare) >> spare) : (long long)v;
    }
    unsigned long long v = 0;
    // Most significant byte first.
    for (size_t i = 0; i < size; ++i) {
        v = v << 8 | (big_endian ? src[i] : src[size - 1 - i]);
    }
    // Fills the bits above the value with ones when its top bit is set. Size 8 is left out because
    // it has no higher bits and a shift by 64 is undefined.
    if (is_signed && size < 8 && size > 0 && (v >> (8 * size - 1)) & 1) {
        v |= ~0ULL << (8 * size);
    }
    return static_cast<long long>(v);
}

void kr_binary_set_int(size_t size, bool big_endian, byte *dest, kr_uint_t val) {
    for (size_t i = 0; i < size; ++i) {
        dest[big_endian ? size - 1 - i : i] = byte(val >> (8 * i));
    }
}

kr_obj_t kr_binary_get_val(char struct_type, char val_type, byte *p_base, byte **p) {
    // Has to run before the read, since it may move *p forward to the aligned position.
    size_t size = place(struct_type, val_type, p_base, p);
    kr_obj_t v = read_value(val_type, *p, struct_type == '>' || struct_type == '!');
    *p += size;
    return v;
}

void kr_binary_set_val(char struct_type, char val_type, kr_obj_t value, byte *p_base, byte **p) {
    size_t size = place(struct_type, val_type, p_base, p);
    write_value(val_type, value, *p, struct_type == '>' || struct_type == '!');
    *p += size;
}

float kr_binary_half_to_float(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    if (exp == 31) {
        return bits_float(sign | 0x7f800000 | mant << 13);
    }
    if (exp == 0) {
        if (mant == 0) {
            return bits_float(sign);
        }
        // A subnormal half has no implicit leading 1, so the mantissa is shifted until bit 10 is
        // set, lowering the exponent each time. For 0x0001 that takes ten shifts, giving e = -9
        // and exponent field 103, which is 2^-24.
        int e = 1;
        while (!(mant & 0x400)) {
            mant <<= 1;
            --e;
        }
        mant &= 0x3ff;
        return bits_float(sign | uint32_t(e + 112) << 23 | mant << 13);
    }
    // 112 is the difference between the exponent biases, 127 - 15: 0x3c00 has exponent 15, becomes
    // 127 and reads as 1.0.
    return bits_float(sign | (exp + 112) << 23 | mant << 13);
}

uint16_t kr_binary_float_to_half(float f) {
    uint32_t b = float_bits(f);
    uint16_t sign = uint16_t((b >> 16) & 0x8000);
    int exp = int((b >> 23) & 0xff);
    uint32_t mant = b & 0x7fffff;
    if (exp == 255) {
        uint32_t m = mant >> 13;
        if (mant != 0 && m == 0) {
            m = 1; // a NaN stays a NaN
        }
        return uint16_t(sign | 0x7c00 | m);
    }
    int e = exp - 127 + 15;
    // Magnitudes from 65536 up become infinity.
    if (e >= 31) {
        return uint16_t(sign | 0x7c00);
    }
    if (e <= 0) {
        // Anything below 2^-25 becomes a zero that keeps its sign. At e = -10 the shift is 24, and
        // the rounding bit is the implicit 1, so 2^-25 itself rounds up to the smallest subnormal.
        if (e < -10) {
            return sign;
        }
        uint32_t m = mant | 0x800000;
        int shift = 14 - e;
        uint32_t h = m >> shift;
        if ((m >> (shift - 1)) & 1) {
            ++h; // may carry into the smallest normal exponent
        }
        return uint16_t(sign | h);
    }
    uint32_t h = uint32_t(e) << 10 | mant >> 13;
    // Rounding looks only at the first dropped bit, so exact halves go away from zero. For 65520
    // the pattern 0x7bff carries to 0x7c00, infinity.
    if ((mant >> 12) & 1) {
        ++h; // a carry may reach the exponent, up to infinity
    }
    return uint16_t(sign | h);
}
