// Checks the integer cases of tools/gen_int_cases.py one by one through the
// int objects (small operands are widened, results normalised) and the mpz
// text and byte routines, printing every case that fails.
//   int_case_runner CASES_FILE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/mpz.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "../unit/thread_stack.h"

namespace {

// Replays a text file of integer cases and compares results as strings. main splits each line at
// spaces, and run_case builds the operands from the fields, stores the expected text through its
// pointer and returns the actual text. An exception raised on the way jumps back to main, where
// its type name becomes the result. The objects live in this static heap, so start has to run
// before the first operand is parsed. The exit status is 0 when all cases pass, 1 on failures and
// 2 on bad usage or input.
alignas(16) byte heap_area[4 * 1024 * 1024];

// divmod results are tuples: a strong reference links them.
kr_obj_t (*volatile link_tuples)(size_t, const kr_obj_t *) = kr_obj_new_tuple;

void start() {
    size_t size = use_thread_stack();
    // The limit sits 64 KiB below the stack's size, which leaves room for code that runs once the
    // limit is reached.
    kr_stack_set_limit(size - 64 * 1024);
    gc_init(heap_area, heap_area + sizeof heap_area);
    qstr_init();
}

// The sign is stripped here and passed as a flag, so "-ff" becomes -255. Malformed text ends the
// whole run with status 2 and is not counted as a failed case.
kr_obj_t parse_hex(const std::string &s) {
    const char *p = s.c_str();
    bool neg = *p == '-';
    if (neg) {
        ++p;
    }
    const char *start = p;
    kr_obj_t v = kr_obj_new_int_from_str_len(&p, strlen(p), neg, 16);
    // The parser moves p past what it read: p must reach the end, and p == start catches "" and
    // "-", which have no digits.
    if (*p != '\0' || p == start) {
        fprintf(stderr, "bad number in the cases: %s\n", s.c_str());
        exit(2);
    }
    return v;
}

std::string text(kr_obj_t v, int base = 16) {
    kr_int_t small;
    // Enforces the invariant that a value fitting a small int is never left in an int object. The
    // message matches no expected number, so the case fails.
    if (!kr_obj_is_small_int(v) && mpz_as_int_checked(&kr_obj_to_ptr<kr_obj_int_t>(v)->mpz, &small) &&
        kr_small_int_fits(small)) {
        return "not normalised: an int object holds a small value";
    }
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf, len = 0;
    // The formatter may replace buf with a heap block when 16 bytes are too few. The text is
    // copied out before that block is freed, since s may point into it.
    const char *s = kr_obj_int_formatted(&buf, &size, &len, v, base, nullptr, 'a', '\0');
    std::string out(s, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
    return out;
}

std::string hex_bytes(const byte *b, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    // An empty last field would vanish when main splits the line, so no bytes are written as ".";
    // parse_bytes reads it back the same way.
    return n == 0 ? "." : s;
}

std::vector<byte> parse_bytes(const std::string &s) {
    std::vector<byte> out;
    if (s == ".") {
        return out;
    }
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back(static_cast<byte>(strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

kr_binary_op_t op_of(const std::string &name) {
    static const struct {
        const char *name;
        kr_binary_op_t op;
    } ops[] = {
        {"add", KR_BINARY_OP_ADD}, {"sub", KR_BINARY_OP_SUBTRACT}, {"mul", KR_BINARY_OP_MULTIPLY},
        {"and", KR_BINARY_OP_AND}, {"or", KR_BINARY_OP_OR},        {"xor", KR_BINARY_OP_XOR},
        {"fdiv", KR_BINARY_OP_FLOOR_DIVIDE}, {"mod", KR_BINARY_OP_MODULO}, {"shl", KR_BINARY_OP_LSHIFT},
        {"shr", KR_BINARY_OP_RSHIFT}, {"pow", KR_BINARY_OP_POWER}, {"divmod", KR_BINARY_OP_DIVMOD},
    };
    for (const auto &o : ops) {
        if (name == o.name) {
            return o.op;
        }
    }
    // IS_NOT is absent from the table, so it can stand for "no such name"; run_case tests for it.
    return KR_BINARY_OP_IS_NOT;
}

// The result text of one case, or the name of the exception it raised.
std::string run_case(const std::vector<std::string> &f, std::string *expected) {
    // Each branch sets *expected before the operation under test, so main still has it when that
    // operation raises.
    const std::string &kind = f[0];
    if (kind == "cmp") {
        kr_obj_t a = parse_hex(f[1]), b = parse_hex(f[2]);
        *expected = f[3];
        // Exactly one of the three relations must hold. For 2 and 3, lt is 1 and the others 0, so
        // the sum is 1 and the result "-1".
        int lt = kr_obj_int_binary_op(KR_BINARY_OP_LESS, a, b) == kr_const_true;
        int gt = kr_obj_int_binary_op(KR_BINARY_OP_MORE, a, b) == kr_const_true;
        int eq = kr_obj_int_binary_op(KR_BINARY_OP_EQUAL, a, b) == kr_const_true;
        if (lt + gt + eq != 1) {
            return "inconsistent";
        }
        return gt ? "1" : lt ? "-1" : "0";
    }
    if (kind == "not") {
        *expected = f[2];
        // Small ints are inverted by the runtime itself.
        return text(kr_unary_op(KR_UNARY_OP_INVERT, parse_hex(f[1])));
    }
    if (kind == "powmod") {
        *expected = f[4];
        return text(kr_obj_int_pow3(parse_hex(f[1]), parse_hex(f[2]), parse_hex(f[3])));
    }
    if (kind == "str") {
        unsigned base = unsigned(atoi(f[1].c_str()));
        // z may point into the object: the handle stays on the stack so that
        // the collector keeps the object.
        volatile kr_obj_t a = parse_hex(f[2]);
        *expected = f[3];
        // A small int has no mpz of its own, so tmp is built over these stack digits; both must
        // outlive the last use of z.
        mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
        mpz_t tmp;
        const mpz_t *z;
        if (kr_obj_is_small_int(a)) {
            mpz_init_fixed_from_int(&tmp, dig, MPZ_NUM_DIG_FOR_INT, kr_obj_small_int_value(a));
            z = &tmp;
        } else {
            z = &kr_obj_to_ptr<kr_obj_int_t>(a)->mpz;
        }
        std::string out(mpz_as_str_size(z, base, nullptr, 0), '\0');
        // The string is first sized for the largest possible text, then cut to the length actually
        // written.
        out.resize(mpz_as_str_inpl(z, base, nullptr, 'a', 0, out.data()));
        // And back: the text parses to the same value.
        mpz_t back;
        mpz_init_zero(&back);
        bool neg = out[0] == '-';
        // neg counts as 0 or 1 and skips the sign: for "-1f" parsing starts at "1f" and used must
        // be 2.
        size_t used = mpz_set_from_str(&back, out.c_str() + neg, out.size() - neg, neg, base);
        bool same = used == out.size() - neg && mpz_cmp(&back, z) == 0;
        mpz_deinit(&back);
        return same ? out : out + " (does not parse back)";
    }
    if (kind == "tobytes") {
        kr_obj_t a = parse_hex(f[1]);
        size_t len = size_t(atoi(f[2].c_str()));
        bool big = f[3] == "big";
        bool is_signed = f[4] == "1";
        *expected = f[5];
        // The extra byte gives data() real storage even when len is 0. The 0xa5 fill makes a byte
        // left unwritten show up in the result.
        std::vector<byte> buf(len + 1, 0xa5);
        if (!kr_obj_int_to_bytes_impl(a, big, len, buf.data(), is_signed)) {
            return "OverflowError";
        }
        return hex_bytes(buf.data(), len);
    }
    if (kind == "frombytes") {
        bool big = f[1] == "big";
        bool is_signed = f[2] == "1";
        std::vector<byte> data = parse_bytes(f[3]);
        *expected = f[4];
        return text(kr_obj_int_from_bytes_impl(big, data.size(), data.data(), is_signed));
    }
    if (kind == "hash") {
        *expected = f[2];
        kr_obj_t a = parse_hex(f[1]);
        kr_obj_t h = kr_obj_is_small_int(a) ? a : kr_obj_int_unary_op(KR_UNARY_OP_HASH, a);
        return std::to_string(kr_obj_small_int_value(h));
    }
    if (kind == "float") {
        *expected = f[2];
        kr_obj_t a = parse_hex(f[1]);
        float v;
        if (kr_obj_is_small_int(a)) {
            v = float(kr_obj_small_int_value(a));
        } else {
            v = mpz_as_float(&kr_obj_to_ptr<kr_obj_int_t>(a)->mpz);
        }
        char hexbits[16];
        // Comparing the bit pattern makes the check exact to the last bit; 1.0 gives "3f800000".
        snprintf(hexbits, sizeof hexbits, "%08x", __builtin_bit_cast(uint32_t, v));
        return hexbits;
    }
    kr_binary_op_t op = op_of(kind);
    if (op == KR_BINARY_OP_IS_NOT) {
        fprintf(stderr, "unknown case kind: %s\n", kind.c_str());
        exit(2);
    }
    kr_obj_t a = parse_hex(f[1]), b = parse_hex(f[2]);
    // A divmod line ends either in quotient and remainder, as in "divmod 7 2 3 1", or in a single
    // exception name.
    if (op == KR_BINARY_OP_DIVMOD) {
        *expected = f.size() > 4 ? f[3] + " " + f[4] : f[3];
        kr_obj_t t = kr_obj_int_binary_op(op, a, b);
        const kr_obj_tuple_t *tuple = kr_obj_to_ptr<kr_obj_tuple_t>(t);
        return text(tuple->items[0]) + " " + text(tuple->items[1]);
    }
    *expected = f[3];
    return text(kr_obj_int_binary_op(op, a, b));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CASES_FILE\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (in == nullptr) {
        perror(argv[1]);
        return 2;
    }
    start();
    std::string seed_line;
    size_t passed = 0, failed = 0, line_no = 0;
    // Static, to keep 64 KiB off the stack. A case must fit in it whole, because fgets would
    // return a longer line in pieces.
    static char line[1 << 16];
    while (fgets(line, sizeof line, in) != nullptr) {
        ++line_no;
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
            l.pop_back();
        }
        if (l.rfind("seed ", 0) == 0) {
            seed_line = l;
            continue;
        }
        std::vector<std::string> fields;
        for (size_t pos = 0; pos < l.size();) {
            size_t sp = l.find(' ', pos);
            if (sp == std::string::npos) {
                sp = l.size();
            }
            fields.push_back(l.substr(pos, sp - pos));
            pos = sp + 1;
        }
        if (fields.empty()) {
            continue;
        }
        std::string expected, got;
        nlr_buf_t nlr;
        // nlr_push returns 0 at first and nonzero when a raise lands here. The normal path must
        // call nlr_pop before nlr goes out of scope; a landing has already unlinked it.
        if (nlr_push(&nlr) == 0) {
            got = run_case(fields, &expected);
            nlr_pop();
        } else {
            got = kr_obj_get_type_str(kr_obj_from_ptr(nlr.ret_val));
            // Still empty if the raise came while the operands were being parsed; the last field
            // then holds the expected text.
            if (expected.empty()) {
                expected = fields.back();
            }
        }
        if (got == expected) {
            ++passed;
        } else {
            ++failed;
            // Failures after the twentieth are counted but not printed.
            if (failed <= 20) {
                printf("FAIL line %zu (%s): %s\n  expected %s\n  got      %s\n", line_no, seed_line.c_str(),
                       l.c_str(), expected.c_str(), got.c_str());
            }
        }
        // Results are already copied into strings, so the case's objects can go, and the heap need
        // only hold one case at a time.
        gc_collect();
    }
    fclose(in);
    printf("cases: %zu passed, %zu failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
