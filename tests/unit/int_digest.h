// A 32-bit digest of an int's value for tables of expected results: FNV-1a
// over its hexadecimal text ('-' first when negative), so the expected
// digests can come from CPython.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/objint.h"

inline uint32_t int_digest(kr_obj_t v) {
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf, len = 0;
    const char *s = kr_obj_int_formatted(&buf, &size, &len, v, 16, nullptr, 'a', '\0');
    uint32_t h = 0x811c9dc5u;
    for (size_t i = 0; i < len; ++i) {
        h = (h ^ uint8_t(s[i])) * 0x01000193u;
    }
    return h;
}
