// An mpz over heap digits from decimal text ("-" for a negative), released
// at the end of its scope, and its value back as decimal text.
#pragma once
#include <string>

#include "py/mpz.h"

struct Z {
    mpz_t z;
    explicit Z(const std::string &dec) {
        mpz_init_zero(&z);
        bool neg = dec[0] == '-';
        mpz_set_from_str(&z, dec.c_str() + neg, dec.size() - neg, neg, 10);
    }
    Z(const Z &other) : Z(other.str()) {}
    ~Z() { mpz_deinit(&z); }
    std::string str() const {
        std::string s(mpz_as_str_size(&z, 10, nullptr, 0), '\0');
        s.resize(mpz_as_str_inpl(&z, 10, nullptr, 'a', 0, s.data()));
        return s;
    }
};
