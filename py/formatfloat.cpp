// Float to text. The leading ten decimal digits of the value come from exact
// integer arithmetic (no double-precision library on the board); candidates
// of 1, 2, ... up to 9 digits are rounded half up from them and read back
// through the decimal parser, and the first that gives back the same object
// word is written. When the format asks for fewer digits than that needs,
// the nearest candidate of that many digits is written.
#include "py/formatfloat.h"

#include <cstring>

#include "py/float_bignum.h"
#include "py/parsenum.h"

namespace {

constexpr int MAX_SIG_DIGITS = 9;
constexpr int HEAD_DIGITS = MAX_SIG_DIGITS + 1;

struct text_out_t {
    char *buf;
    size_t size;
    size_t len;
    void put(char c) {
        if (len + 1 < size) {
            buf[len++] = c;
        }
    }
    void put(const char *s) {
        while (*s != 0) {
            put(*s++);
        }
    }
};

// floor(|f| x 10^k) for a finite non-zero f, by integer arithmetic:
// |f| = m 2^e, so the result is m 5^k 2^(e+k), or m 2^e / (5^-k 2^-k).
void scaled_floor(uint32_t m, int e, int k, kr_float_bignum_t *out) {
    kr_float_bignum_set(out, m);
    if (k >= 0) {
        kr_float_bignum_mul_pow5(out, unsigned(k));
        int shift = e + k;
        if (shift >= 0) {
            kr_float_bignum_shl(out, unsigned(shift));
        } else {
            kr_float_bignum_shr(out, unsigned(-shift));
        }
        return;
    }
    // k < 0 only for values of 10^10 and more, which are integers (e > 0).
    kr_float_bignum_shl(out, unsigned(e));
    // floor(floor(x / a) / b) == floor(x / (a b)).
    int j = -k;
    for (int left = j; left > 0; left -= 6) {
        uint32_t d = 1;
        for (int i = 0; i < (left < 6 ? left : 6); ++i) {
            d *= 5;
        }
        kr_float_bignum_divmod_small(out, d);
    }
    kr_float_bignum_shr(out, unsigned(j));
}

// The first HEAD_DIGITS significant digits of |f| (truncated) and the
// decimal exponent of the first: |f| = 0.d0 d1 ... x 10^(exp10 + 1).
uint32_t significand_of(kr_float_t f) {
    uint32_t bits = __builtin_bit_cast(uint32_t, f) & 0x7fffffffu;
    return (bits >> 23) == 0 ? bits & 0x7fffffu : (bits & 0x7fffffu) | 0x800000u;
}

void decimal_head(kr_float_t f, char *digits, int *exp10) {
    uint32_t bits = __builtin_bit_cast(uint32_t, f) & 0x7fffffffu;
    int biased = int(bits >> 23);
    uint32_t m = bits & 0x7fffffu;
    if (biased == 0) {
        biased = 1;
    } else {
        m |= 0x800000u;
    }
    int e = biased - 150;
    int top_bit = e + 31 - __builtin_clz(m);
    // log10(2) ~ 0.30103; the estimate is corrected below.
    int x = top_bit >= 0 ? top_bit * 30103 / 100000 : -((-top_bit * 30103 + 99999) / 100000);
    for (;;) {
        kr_float_bignum_t t;
        scaled_floor(m, e, HEAD_DIGITS - 1 - x, &t);
        char rev[HEAD_DIGITS + 2];
        int n = 0;
        while (!kr_float_bignum_is_zero(&t) && n < HEAD_DIGITS + 2) {
            rev[n++] = char('0' + kr_float_bignum_divmod_small(&t, 10));
        }
        if (n > HEAD_DIGITS) {
            ++x;
            continue;
        }
        if (n < HEAD_DIGITS) {
            --x;
            continue;
        }
        for (int i = 0; i < HEAD_DIGITS; ++i) {
            digits[i] = rev[HEAD_DIGITS - 1 - i];
        }
        *exp10 = x;
        return;
    }
}

// A decimal value: sig x 10^exp10 with sig < 10^10.
struct candidate_t {
    uint32_t sig;
    int exp10;
};

// Whether [c] reads back as the object word [word].
bool reads_back(candidate_t c, kr_obj_t word) {
    return kr_obj_new_float(kr_decimal_exp_u32(c.sig, c.exp10)) == word;
}

// The decimal digits of [c] written to [out] (no leading zeros); returns
// their count. Zero has the one digit 0.
int candidate_digits(candidate_t c, char *out) {
    char rev[12];
    int n = 0;
    do {
        rev[n++] = char('0' + c.sig % 10);
        c.sig /= 10;
    } while (c.sig != 0);
    for (int i = 0; i < n; ++i) {
        out[i] = rev[n - 1 - i];
    }
    return n;
}

// Chooses the digits for [needed] significant digits of the value whose
// head is [head]/[x], significand [m] and packed word [word]: the shortest
// candidate of up to min(needed, 9) digits that reads back as the word,
// else the nearest of min(needed, 9) digits.
//
// Reading back costs a conversion, so candidates too far from the value are
// ruled out first: every text that reads back as the word lies within 4
// units in the last place of the value (the word's four floats and half a
// unit on either side), that is within 4/m of it relatively; distances are
// measured in units of the tenth head digit against the head H, with room
// for the digits the head leaves out.
candidate_t choose_digits(const char *head, int x, uint32_t m, int needed, kr_obj_t word) {
    int limit = needed < MAX_SIG_DIGITS ? needed : MAX_SIG_DIGITS;
    kr_float_t h = 0.0f;
    for (int i = 0; i < HEAD_DIGITS; ++i) {
        h = h * 10.0f + kr_float_t(head[i] - '0');
    }
    auto may_read_back = [&](uint32_t dist) { return kr_float_t(dist) * kr_float_t(m) <= 8.0f * h; };
    candidate_t nearest = {0, 0};
    uint32_t prefix = 0;
    for (int n = 1; n <= limit; ++n) {
        prefix = prefix * 10 + uint32_t(head[n - 1] - '0');
        // The rest of the head, and one unit of the candidate, in tenth-digit units.
        uint32_t rest = 0;
        uint32_t unit = 1;
        for (int i = n; i < HEAD_DIGITS; ++i) {
            rest = rest * 10 + uint32_t(head[i] - '0');
            unit *= 10;
        }
        bool up = head[n] >= '5';
        nearest = {prefix + (up ? 1 : 0), x - n + 1};
        uint32_t dist = up ? unit - rest - 1 : rest; // a lower bound
        if (may_read_back(dist) && reads_back(nearest, word)) {
            return nearest;
        }
        // The neighbour on the value's side of the rounding comes first.
        candidate_t lower = {nearest.sig - 1, nearest.exp10};
        candidate_t upper = {nearest.sig + 1, nearest.exp10};
        candidate_t first = up ? lower : upper;
        candidate_t second = up ? upper : lower;
        if (first.sig != 0 && may_read_back(unit - dist - 1) && reads_back(first, word)) {
            return first;
        }
        if (second.sig != 0 && may_read_back(unit + dist) && reads_back(second, word)) {
            return second;
        }
    }
    return nearest;
}

// Digit at decimal position [pos] (10^pos) of the number whose [n] digits
// start at position [x].
char digit_at(const char *digits, int n, int x, int pos) {
    int i = x - pos;
    return i >= 0 && i < n ? digits[i] : '0';
}

void put_fixed(text_out_t &out, const char *digits, int n, int x, int decimals) {
    if (x < 0) {
        out.put('0');
    }
    for (int pos = x; pos >= 0; --pos) {
        out.put(digit_at(digits, n, x, pos));
    }
    if (decimals > 0) {
        out.put('.');
        for (int pos = -1; pos >= -decimals; --pos) {
            out.put(digit_at(digits, n, x, pos));
        }
    }
}

void put_exponent_form(text_out_t &out, const char *digits, int n, int x, int decimals, bool upper) {
    out.put(digits[0]);
    if (decimals > 0) {
        out.put('.');
        for (int i = 1; i <= decimals; ++i) {
            out.put(i < n ? digits[i] : '0');
        }
    }
    out.put(upper ? 'E' : 'e');
    out.put(x < 0 ? '-' : '+');
    unsigned e = unsigned(x < 0 ? -x : x);
    if (e >= 100) {
        out.put(char('0' + e / 100));
    }
    out.put(char('0' + e / 10 % 10));
    out.put(char('0' + e % 10));
}

// Drops trailing zeros of the fraction in [from, end) of the text, and the
// point when nothing is left after it.
void strip_fraction_zeros(text_out_t &out, size_t from, size_t end) {
    char *dot = static_cast<char *>(memchr(out.buf + from, '.', end - from));
    if (dot == nullptr) {
        return;
    }
    size_t cut = end;
    while (out.buf[cut - 1] == '0') {
        --cut;
    }
    if (out.buf + cut - 1 == dot) {
        --cut;
    }
    memmove(out.buf + cut, out.buf + end, out.len - end);
    out.len -= end - cut;
}

} // namespace

int kr_format_float(kr_float_t f, char *buf, size_t size, char fmt, int prec, char sign) {
    text_out_t out = {buf, size, 0};
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char kind = char(upper ? fmt + ('a' - 'A') : fmt);
    uint32_t bits = __builtin_bit_cast(uint32_t, f);
    bool is_nan = (bits & 0x7fffffffu) > 0x7f800000u;
    if (!is_nan && (bits >> 31) != 0) {
        out.put('-');
    } else if (sign != 0) {
        out.put(sign);
    }
    if ((bits & 0x7f800000u) == 0x7f800000u) {
        out.put(is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"));
        buf[out.len] = '\0';
        return int(out.len);
    }
    bool repr = prec == KR_FLOAT_REPR_PREC && kind == 'g';
    if (prec < 0) {
        prec = 6;
    }
    // Every form fits: sign, "d.", the digits and "e+ddd".
    int room = int(size) - 9;
    if (!repr && prec > room) {
        prec = room > 0 ? room : 0;
    }
    kr_float_t a = __builtin_bit_cast(kr_float_t, bits & 0x7fffffffu);
    kr_obj_t word = kr_obj_new_float(a);
    char head[HEAD_DIGITS];
    int x = 0;
    bool zero = a == 0.0f;
    if (!zero) {
        decimal_head(a, head, &x);
    }
    // Rounding may add a digit in front: x + 2 integer digits at most.
    if (kind == 'f' && (x >= 0 ? x + 2 : 1) + prec + 2 + int(out.len) >= int(size)) {
        kind = 'g';
    }
    int needed = repr ? MAX_SIG_DIGITS : kind == 'e' ? prec + 1 : kind == 'f' ? x + 1 + prec : prec == 0 ? 1 : prec;
    candidate_t c = {0, 0};
    if (!zero && needed > 0) {
        c = choose_digits(head, x, significand_of(a), needed, word);
    } else if (!zero && needed == 0 && head[0] >= '5') {
        c = {1, -prec}; // 'f' rounding up into the first shown place
    }
    char digits[12];
    int n = candidate_digits(c, digits);
    int cx = c.sig == 0 ? 0 : n - 1 + c.exp10;
    size_t body = out.len;
    if (kind == 'f') {
        put_fixed(out, digits, n, cx, prec);
    } else if (kind == 'e') {
        put_exponent_form(out, digits, n, cx, prec, upper);
    } else {
        int p = repr ? 17 : prec == 0 ? 1 : prec;
        int exp_from = repr ? 16 : p;
        if (cx >= -4 && cx < exp_from) {
            put_fixed(out, digits, n, cx, repr ? n - 1 - cx : p - 1 - cx);
            strip_fraction_zeros(out, body, out.len);
        } else {
            put_exponent_form(out, digits, n, cx, repr ? n - 1 : p - 1, upper);
            char *e = static_cast<char *>(memchr(out.buf + body, upper ? 'E' : 'e', out.len - body));
            strip_fraction_zeros(out, body, size_t(e - out.buf));
        }
    }
    buf[out.len] = '\0';
    return int(out.len);
}
