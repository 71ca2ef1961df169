// The float text conversions on an emulated Cortex-M0 with the compiler's
// software floating point, as on the board: the generated case tables of the
// float unit test (exact parse results and formatter texts) must come out
// the same as on the host, formatted texts must read back as the same object
// word, and float arithmetic must give the float32 results of the table. Reports through semihosting; the exit status is 0 when all
// pass.
#include <cstdint>
#include <cstring>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/parsenum.h"

extern "C" void sh_puts(const char *s);

namespace {

struct FloatParseCase {
    const char *text;
    uint32_t word;
};
struct FloatFormatCase {
    uint32_t bits;
    char fmt;
    int prec;
    const char *want;
};
struct FloatArithCase {
    const char *op;
    uint32_t lhs;
    uint32_t rhs;
    uint32_t result;
};

#include "float_cases.inc"

int failures = 0;

void fail(const char *what, const char *text) {
    if (++failures <= 10) {
        sh_puts(what);
        sh_puts(": ");
        sh_puts(text);
        sh_puts("\n");
    }
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The plain signed decimal texts of the table (the object-level parser needs
// the runtime; the number itself is what runs in software floating point).
void check_parse() {
    for (const auto &c : kParseCases) {
        const char *p = c.text;
        const char *top = p + strlen(p);
        while (p < top && is_space(*p)) {
            ++p;
        }
        while (top > p && is_space(top[-1])) {
            --top;
        }
        bool neg = p < top && *p == '-';
        if (p < top && (*p == '-' || *p == '+')) {
            ++p;
        }
        kr_float_t v;
        if (!kr_parse_float_internal(&p, top, &v) || p != top) {
            fail("parse", c.text);
            continue;
        }
        if (kr_obj_new_float(neg ? -v : v) != c.word) {
            fail("parse", c.text);
        }
    }
}

void check_format() {
    char buf[32];
    for (const auto &c : kFormatCases) {
        float f = __builtin_bit_cast(float, c.bits);
        int n = kr_format_float(f, buf, sizeof buf - 2, c.fmt, c.prec, 0);
        if (c.prec == KR_FLOAT_REPR_PREC && strpbrk(buf, ".en") == nullptr) {
            buf[n++] = '.';
            buf[n++] = '0';
            buf[n] = 0;
        }
        if (strcmp(buf, c.want) != 0) {
            fail("format", c.want);
        }
    }
}

void check_round_trip() {
    uint32_t x = 12345;
    char buf[32];
    for (int i = 0; i < 3000; ++i) {
        x = x * 1664525u + 1013904223u;
        uint32_t bits = (x & 0x7fffffffu);
        if ((bits & 0x7f800000u) == 0x7f800000u) {
            continue;
        }
        float f = __builtin_bit_cast(float, bits);
        int n = kr_format_float(f, buf, sizeof buf, 'g', KR_FLOAT_REPR_PREC, 0);
        const char *p = buf;
        kr_float_t v;
        if (!kr_parse_float_internal(&p, buf + n, &v) || p != buf + n || kr_obj_new_float(v) != kr_obj_new_float(f)) {
            fail("round trip", buf);
        }
    }
}

// + - * / are the compiler's operations; // and % the float type's.
void check_arith() {
    for (const auto &c : kArithCases) {
        float a = kr_obj_float_get(c.lhs);
        float b = kr_obj_float_get(c.rhs);
        float r;
        switch (c.op[0] | (c.op[1] << 8)) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': r = a * b; break;
        case '/': r = a / b; break;
        default: {
            float q = a;
            float m = b;
            kr_obj_float_divmod(&q, &m);
            r = c.op[1] == '/' ? q : m;
        }
        }
        if (kr_obj_new_float(r) != c.result) {
            fail("arithmetic", c.op);
        }
    }
}

} // namespace

int main() {
    check_parse();
    check_format();
    check_round_trip();
    check_arith();
    sh_puts(failures == 0 ? "all float checks passed\n" : "float checks FAILED\n");
    return failures == 0 ? 0 : 1;
}
