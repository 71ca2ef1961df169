// The binary value codec: Python values to and from fixed-width machine
// representations (integers of 1-8 bytes, half, single and double
// precision floats) in either byte order. Shared by the typed arrays and the
// struct module.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The element typecode of bytearray (unsigned bytes).
inline constexpr char BYTEARRAY_TYPECODE = 1;

// Size of one [val_type] element under [struct_type] ('@' native sizes and
// alignment; '<', '>', '!' the same sizes, alignment 1, no byte-array code).
// Any other struct type or code raises ValueError. [palign] may be null.
size_t kr_binary_get_size(char struct_type, char val_type, size_t *palign);

// Element [index] of native storage [items]; an unlisted code gives 0.
kr_obj_t kr_binary_get_val_array(char typecode, const void *items, size_t index);
// Stores [value] as element [index]: float codes take any number, integer
// codes an int that fits (OverflowError otherwise, TypeError for non-ints).
void kr_binary_set_val_array(char typecode, void *items, size_t index, kr_obj_t value);

// Up to 8 bytes at [src] as a value, sign-extended when [is_signed].
long long kr_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
// The low [size] (at most 4) bytes of [val] at [dest].
void kr_binary_set_int(size_t size, bool big_endian, byte *dest, kr_uint_t val);

// Reads one value at *p and advances *p past it; under '@' *p is first
// aligned, measured from [p_base].
kr_obj_t kr_binary_get_val(char struct_type, char val_type, byte *p_base, byte **p);
// The writing counterpart.
void kr_binary_set_val(char struct_type, char val_type, kr_obj_t value, byte *p_base, byte **p);

// Half-precision bit patterns to and from single precision.
float kr_binary_half_to_float(uint16_t h);
uint16_t kr_binary_float_to_half(float f);
