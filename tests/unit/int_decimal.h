// Int objects from decimal text ("-" first for a negative) and their value
// back as decimal text, for tables of expected values as CPython prints them.
#pragma once
#include <string>

#include "py/malloc.h"
#include "py/objint.h"

inline kr_obj_t decimal_int(const std::string &dec) {
    const bool neg = dec[0] == '-';
    const char *p = dec.c_str() + neg;
    return kr_obj_new_int_from_str_len(&p, dec.size() - neg, neg, 10);
}

inline std::string int_decimal(kr_obj_t v) {
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf, len = 0;
    const char *s = kr_obj_int_formatted(&buf, &size, &len, v, 10, nullptr, 'a', 0);
    std::string out(s, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return out;
}
