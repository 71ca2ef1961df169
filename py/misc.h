// Small helpers shared by the whole language core: fixed-width types and
// the machine-word integer types of the handle.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t byte;
typedef intptr_t kr_int_t;   // signed machine word
typedef uintptr_t kr_uint_t; // unsigned machine word

static_assert(sizeof(void *) == 4, "the firmware has the board's 32-bit layout");
