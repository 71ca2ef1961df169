// The digit loops of the integer library: products, sums and differences
// over every length from 1 to 19 digits (each mix of the one-, two- and
// four-digit steps before the eight-digit turns of the loops), with carries
// and borrows running through every digit; and long division (whose
// running remainder is kept complemented) on dividends chosen to need each
// correction of a quotient digit, shifted and unshifted divisors, quotient
// digits saturating at 0xffff and zero remainders, with every sign and
// every choice of wanted results, and quotients of one digit wanted alone
// (found from the top digits of a dividend as long as the divisor or one
// digit longer). Expected values from CPython.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "obj_test_env.h"
#include "py/mpz.h"

namespace {

// The tests build operands from hexadecimal text, run the mpz calls on them and compare each
// result with a table. H owns one mpz and turns it back into text or a 32-bit digest. The ones
// operands carry through their whole length, while mixed gives irregular digits that are the same
// on each run. Long products and sums are held as digests, quotients and remainders as full text.
// A row's position encodes multiplier, operand kind, length or signs, so the loops must index the
// tables in the order they were laid out.
class BigintDigitLoops : public ObjEnv::Test {};

// An mpz over heap digits from hexadecimal text ("-" first when negative),
// released at the end of its scope.
struct H {
    // Owned by this object: the constructors initialise it and the destructor releases its digits,
    // also when a call has since written a result into it.
    mpz_t z;
    explicit H(const std::string &hex) {
        mpz_init_zero(&z);
        // The sign is split off here because the parser takes it as a separate argument. For "-ff"
        // neg is true, so the pointer moves on by one and the length drops from 3 to 2, leaving
        // "ff".
        const bool neg = hex[0] == '-';
        mpz_set_from_str(&z, hex.c_str() + neg, hex.size() - neg, neg, 16);
    }
    // Starts at zero, ready to receive a result from one of the in-place calls.
    H() { mpz_init_zero(&z); }
    // A copy would share the same digit block, and both destructors would then release it.
    H(const H &) = delete;
    ~H() { mpz_deinit(&z); }
    std::string hex() const {
        // The size call tells how much room the text may need, and the resize then cuts the string
        // to the length really written. Without that cut, spare NUL characters would stay in the
        // string and spoil both the text comparison and the digest.
        std::string s(mpz_as_str_size(&z, 16, nullptr, 0), '\0');
        s.resize(mpz_as_str_inpl(&z, 16, nullptr, 'a', 0, s.data()));
        return s;
    }
    // FNV-1a over the hexadecimal text, as the tables hold it.
    uint32_t digest() const {
        // The value "1" gives 0x340ca71c, a word that can be found again in the sum table wherever
        // a difference comes down to 1.
        uint32_t h = 0x811c9dc5u;
        for (char c : hex()) {
            // The exclusive-or must come before the multiplication, and the product wraps modulo
            // 2^32. Swapping the two steps would give a different hash and match none of the
            // tables.
            h = (h ^ uint8_t(c)) * 0x01000193u;
        }
        return h;
    }
};

// n digits of 0xffff.
std::string ones(size_t n) { return std::string(4 * n, 'f'); }

// n digits from a small generator, the top one non-zero.
std::string mixed(size_t n, uint32_t seed) {
    // Digits are appended from the most significant down, so the first one generated is the top
    // digit. The tables depend on this order and on the generator's constants.
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // The state keeps 31 bits and the digit is taken from bits 8 to 23. With seed 1 the state
        // becomes 0x41c67ea6, so mixed(1, 1) is "c67e".
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        uint32_t d = (x >> 8) & 0xffffu;
        // A zero top digit would be dropped from the number and leave it shorter than the n digits
        // the row is meant to test.
        if (i == 0 && d == 0) {
            d = 1;
        }
        // Four characters and the terminator fit, since d is at most 0xffff. The padding matters:
        // a digit 0x2a must be written as "002a", or the digits after it would move to other
        // places.
        char buf[8];
        snprintf(buf, sizeof buf, "%04x", unsigned(d));
        s += buf;
    }
    return s;
}

// Multipliers of one to five digits.
const char *const MULTIPLIERS[] = {"ffff", "8001", "ffffffff", "10001", "ffffffffffff", nullptr};

// One row holds the expected products for one length n. The entry for multiplier m is at 2 * m for
// the ones operand and at 2 * m + 1 for the mixed one, with m = 5 standing for the multiplier made
// by mixed.
struct ProductRow {
    size_t n;
    // per multiplier: ones(n) * m, then mixed(n, n) * m
    uint32_t digest[12];
};

// Some products occur in two rows and must agree: ones(1) times ffffffff and ones(2) times ffff
// are the same product, so entry 4 of row 1 equals entry 0 of row 2 (0xf0c53067).
const ProductRow PRODUCTS[] = {
    {1, {0xd4474f6fu, 0xcfe3292du, 0xa1904dc4u, 0x9846720eu, 0xf0c53067u, 0xba53e37du, 0x23846b65u, 0x61aef575u, 0x979f2a9fu, 0x2870188du, 0xf8b10cffu, 0x453112aau}},
    {2, {0xf0c53067u, 0x4472c65eu, 0x6664e1f4u, 0x6de2445cu, 0x672ba23fu, 0x1e803c58u, 0x0767639du, 0xf3f8cafbu, 0xb1c5ba77u, 0x29085148u, 0xa0e14951u, 0xe8ab8e8fu}},
    {3, {0x979f2a9fu, 0x0531ee04u, 0x13dbba64u, 0xa4616761u, 0xb1c5ba77u, 0xee7c7712u, 0x7aa414d5u, 0x37daf6ddu, 0xd07d7c0fu, 0xf0c85252u, 0xe69a4637u, 0x1a0e9306u}},
    {4, {0x1125d9d7u, 0x9837ceebu, 0x0576b114u, 0x0f98eb3du, 0xefa19befu, 0x297e5dbbu, 0x58a1250du, 0x16e338f2u, 0x84ae8707u, 0xac32b6d7u, 0x604d2477u, 0xc5a5866du}},
    {5, {0xfc21c94fu, 0x6654595du, 0x10efa084u, 0xdaa42350u, 0x40d074e7u, 0xdf3e1f39u, 0x17089a85u, 0xc6034051u, 0x912c8c3fu, 0x56a107bcu, 0x33f11f8cu, 0x6cb320dfu}},
    {6, {0x14c22d47u, 0xa40fd600u, 0x1ce36bb4u, 0x4bdba497u, 0x011b061fu, 0x13db9921u, 0xd0d91f7du, 0xe7a3e0f5u, 0x60890877u, 0xcd4983b1u, 0x38419de4u, 0xe171f8c3u}},
    {7, {0xfdd17b7fu, 0x5c757f3cu, 0x47ac3124u, 0x48564a6eu, 0xff46c057u, 0x5ca2b718u, 0x1aa97fb5u, 0x8fdd9361u, 0x6407dbefu, 0xce576554u, 0xac6d81dcu, 0xa3e74effu}},
    {8, {0x17d52eb7u, 0x82679fb6u, 0x3d4c5fd4u, 0x9249085cu, 0xf8cb9dcfu, 0xf49ce5cau, 0x3e2819edu, 0x22724d8bu, 0x7c6e64e7u, 0x4fbb1ff7u, 0x4a211b34u, 0x5b2c0c35u}},
    {9, {0xb426132fu, 0xf6d1fa4fu, 0x79abca44u, 0xb42faf25u, 0x78d298c7u, 0x6b349090u, 0xc5be7265u, 0xaf27ed4eu, 0x5686b51fu, 0xb1b81546u, 0x0c9470ecu, 0xa629abf8u}},
    {10, {0xf8729927u, 0xd65c46d8u, 0xe9dba674u, 0x1a8c7242u, 0xe2a9bdffu, 0xba31f0d4u, 0x8e3ce75du, 0xa50f804du, 0x8b7b6257u, 0x77dbfd81u, 0x17c823c4u, 0x68669adcu}},
    {11, {0x25438d5fu, 0x7697c803u, 0xcf1a46e4u, 0xb7621307u, 0x2d7a4d37u, 0x8f23f1b9u, 0x19401495u, 0xda14722du, 0x6e73c5cfu, 0xf7780e3fu, 0x17ddb0bcu, 0xa16dd756u}},
    {12, {0x89047a97u, 0x0cbe3021u, 0xff318594u, 0xb274c99du, 0x25bb9bafu, 0x8fe4c86bu, 0x7a5e07cdu, 0xab9c13e0u, 0x1820ffc7u, 0xd115ea1cu, 0xf758dd94u, 0x99fe0d33u}},
    {13, {0x63daeb0fu, 0x672e4a99u, 0x26a33d04u, 0x844ae729u, 0xf1aa69a7u, 0x8d6e0de7u, 0x686d7c45u, 0x7eec766fu, 0x156f23ffu, 0x373e1232u, 0x6045aeccu, 0x086a1b42u}},
    {14, {0x5055b807u, 0x2581e695u, 0xa7545034u, 0x60fc9d41u, 0x810d94dfu, 0x980f26e4u, 0x31a3503du, 0x211fe1b9u, 0x861a8737u, 0xb5fb20b7u, 0x94592524u, 0xbdd13802u}},
    {15, {0x16bcff3fu, 0xe28762b5u, 0x8766dda4u, 0xfdf7b9d1u, 0xab456d17u, 0x294b8bd4u, 0x2d639775u, 0x17c0aa8du, 0x1d1097afu, 0x2e067793u, 0x11a16a1cu, 0xd102a1fau}},
    {16, {0x61466377u, 0xe4c2b667u, 0x0f255454u, 0x29ca0797u, 0x47b7db8fu, 0xd6c38896u, 0x9f14fdadu, 0xe6ffe8b8u, 0x5ce965a7u, 0xc67a96d7u, 0x7a46ce74u, 0x4e884b94u}},
    {17, {0x7d04e2efu, 0x6b8a3475u, 0xd33f86c4u, 0x00b25517u, 0xf782cf87u, 0xbc2a9d6fu, 0xa4771d25u, 0xcfd4404eu, 0x3371efdfu, 0x0cf3cd48u, 0xce96a02cu, 0xc560c432u}},
    {18, {0x26a87be7u, 0xb08f2767u, 0x9e0eaaf4u, 0x9fe52ab4u, 0x93a47dbfu, 0x0822409bu, 0x64edef1du, 0x4ac34a5au, 0xa4fe9b17u, 0x0a82bfe7u, 0x61388304u, 0xbff0ce61u}},
    {19, {0x154bae1fu, 0x35dd3f05u, 0x1a991364u, 0x518619a1u, 0x1dd0cdf7u, 0x5dcd414au, 0xc6e7d855u, 0x33a64616u, 0x47549f8fu, 0xe6ca7c93u, 0xd71875fcu, 0xa760409bu}},
};

// Each product is formed twice, first into a fresh result and then over one of its operands, and
// both must give the same digest.
TEST_F(BigintDigitLoops, ProductsOfEveryShortLength) {
    for (const ProductRow &row : PRODUCTS) {
        // Six multipliers, the last of them the null entry of the list. Two operand kinds for each
        // fill the twelve digests of a row.
        for (size_t m = 0; m < 6; ++m) {
            // The null entry is replaced by a five-digit mixed multiplier. Its seed, 7, is part of
            // what the expected digests were computed from.
            const std::string mult = MULTIPLIERS[m] != nullptr ? MULTIPLIERS[m] : mixed(5, 7);
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(testing::Message() << "n=" << row.n << " multiplier=" << mult << " mixed=" << which);
                // All three are built anew in each turn, because the second product below
                // overwrites b.
                H a(which ? mixed(row.n, uint32_t(row.n)) : ones(row.n)), b(mult), p;
                mpz_mul_inpl(&p.z, &a.z, &b.z);
                EXPECT_EQ(p.digest(), row.digest[2 * m + which]);
                // The result replaces an input here, so this passes only if no digit of b is lost
                // before it has been used. It has to follow the first product, which still needs
                // the old b.
                mpz_mul_inpl(&b.z, &b.z, &a.z); // into the shorter operand
                EXPECT_EQ(b.digest(), row.digest[2 * m + which]);
            }
        }
    }
}

// Each of the three lengths m takes a block of four digests, so operation j for length number k is
// at 4 * k + j.
struct SumRow {
    size_t n;
    // for m = 1, n / 2 + 1 and n: ones(n) + ones(m), mixed(n, n) + mixed(m,
    // 3m), 2^(16n) - ones(m), mixed(n, n) - mixed(m, 3m)
    uint32_t digest[12];
};

// When m equals n, the third value of the block is 2^(16n) - (2^(16n) - 1) = 1, so entry 10 is
// 0x340ca71c in every row. In rows 1 and 2 some of the lengths m coincide, and their blocks
// repeat.
const SumRow SUMS[] = {
    {1, {0xe17ec9cdu, 0x813821f0u, 0x340ca71cu, 0x024dc8a8u, 0xe17ec9cdu, 0x813821f0u, 0x340ca71cu, 0x024dc8a8u, 0xe17ec9cdu, 0x813821f0u, 0x340ca71cu, 0x024dc8a8u}},
    {2, {0x66cd10cdu, 0x652f664cu, 0xefb9b512u, 0x63247e81u, 0xc20c5705u, 0x3a977912u, 0x340ca71cu, 0x82b11788u, 0xc20c5705u, 0x3a977912u, 0x340ca71cu, 0x82b11788u}},
    {3, {0xb878c7cdu, 0xa4bdb189u, 0x4eeae862u, 0x6fee8a9du, 0x13b80e05u, 0x04714b1fu, 0xfbf9a7a2u, 0x73979049u, 0x1c7e693du, 0x43f743fdu, 0x340ca71cu, 0x6b6437e9u}},
    {4, {0xdae8eecdu, 0xed3702c0u, 0x8500a932u, 0x3a624516u, 0x3eee903du, 0xee719dbfu, 0x76fc6832u, 0xa9765a9du, 0xb4f21bb5u, 0x31529cd9u, 0x340ca71cu, 0xe9cdb7e7u}},
    {5, {0x71f485cdu, 0xa9c53aadu, 0x8b887182u, 0x920cb154u, 0xd5fa273du, 0x621c4cd7u, 0xbddef602u, 0x96aa8e50u, 0x612c91adu, 0xee5a5d18u, 0x340ca71cu, 0xe9ba3ca1u}},
    {6, {0x47e28ccdu, 0x6e7579beu, 0xcd0f0a52u, 0x73981878u, 0x21ebb9b5u, 0x7651603bu, 0x50022d12u, 0x3778d359u, 0xb46341e5u, 0x3d255117u, 0x340ca71cu, 0x4e35509eu}},
    {7, {0x446a03cdu, 0xd7cf4298u, 0xf5da28a2u, 0x58674092u, 0x1e7330b5u, 0xfb027aadu, 0x572f1fe2u, 0x8d47ed67u, 0x9537da1du, 0xfe8ebf15u, 0x340ca71cu, 0x499d45fbu}},
    {8, {0xd3b1eacdu, 0xc4be1978u, 0x355ca572u, 0xf473690au, 0xc2e9f6adu, 0x0392625cu, 0x59212472u, 0x80227934u, 0x1ba63f95u, 0x80d56b3eu, 0x340ca71cu, 0x495ae5dau}},
    {9, {0xbd5141cdu, 0x45afd03eu, 0xe2f9c1c2u, 0x14e9269cu, 0xac894dadu, 0x8fc82d86u, 0x2e9cb0c2u, 0xf40bc8d0u, 0x3558408du, 0xd7079a40u, 0x340ca71cu, 0x9f5581e8u}},
    {10, {0x6b4f08cdu, 0x22e0d0acu, 0x44b42d92u, 0x8dee44f3u, 0xd7cfbde5u, 0x2c0d302cu, 0x9690d3d2u, 0xea046f18u, 0x1cb42bc5u, 0xbf24b839u, 0x340ca71cu, 0x1635dc3fu}},
    {11, {0xa1223fcdu, 0x87336fecu, 0x4d3468e2u, 0xc569b2c0u, 0x0da2f4e5u, 0x4b0fcf2du, 0x6c20e822u, 0x6aa8a680u, 0x240117fdu, 0xb1ff208du, 0x340ca71cu, 0xe002a813u}},
    {12, {0xa2b1e6cdu, 0x5624e433u, 0x9481b1b2u, 0x0d2f0f6eu, 0xf37fbd1du, 0xa2ef31d1u, 0xa87730b2u, 0x431d5fd3u, 0x45191175u, 0x545ba0d5u, 0x340ca71cu, 0x8fa56b52u}},
    {13, {0xcb54fdcdu, 0x2e92c94cu, 0xca318202u, 0xa74804f6u, 0x1c22d41du, 0xa7d4bf52u, 0xb1feed82u, 0xfe212ff9u, 0xcf79e66du, 0x6074edbau, 0x340ca71cu, 0xe4544394u}},
    {14, {0x94d284cdu, 0x4d2f9db9u, 0x6758a2d2u, 0xaeebd134u, 0xdcc6d995u, 0x905159e0u, 0xee0a1c92u, 0xbf42d727u, 0xa89de5a5u, 0xa87c1cbdu, 0x340ca71cu, 0x0d679ed1u}},
    {15, {0x0e617bcdu, 0xb5ff9d9au, 0x8744c922u, 0xe55644acu, 0x5655d095u, 0x4b71e265u, 0x008c8f62u, 0x8dc4028au, 0x3ee114ddu, 0x52e2fd9bu, 0x340ca71cu, 0x2dd67cd1u}},
    {16, {0xc3a8e2cdu, 0xb968d83fu, 0xb0f0cdf2u, 0xe7ecab09u, 0x3bafe18du, 0xcf9f4b86u, 0xc0c60bf2u, 0x7baa1569u, 0x425c4755u, 0xdb873268u, 0x340ca71cu, 0xf946b2deu}},
    {17, {0x13bfb9cdu, 0x3952a0d5u, 0x83c7f242u, 0x499af618u, 0x8bc6b88du, 0x7234d8c4u, 0x23fdb042u, 0xd1a407fdu, 0xf30c9d4du, 0xba6d06f3u, 0x340ca71cu, 0xfab0f22bu}},
    {18, {0xf82d00cdu, 0x4c14857eu, 0x0654e612u, 0x35e64b50u, 0xa99223c5u, 0x3ecd173eu, 0xaae24b52u, 0xa7a9b08bu, 0x2d83e285u, 0x86db12dbu, 0x340ca71cu, 0x1cada92fu}},
    {19, {0x3be7b7cdu, 0x9c40ae1au, 0x6c482962u, 0x1fa3d747u, 0xed4cdac5u, 0x4a3799e2u, 0xa1a7c6a2u, 0x09fea36bu, 0xa4c32cbdu, 0x190f9102u, 0x340ca71cu, 0x6ec4aa1fu}},
};

// Sums and differences are first written to a separate result and then over an operand. The
// in-place steps come last for each operand, since they destroy the value that the earlier steps
// read.
TEST_F(BigintDigitLoops, SumsAndDifferencesOfEveryShortLength) {
    for (const SumRow &row : SUMS) {
        // The shorter operand has one digit, just over half the digits, or all of them: 1, 10 and
        // 19 for n = 19. For n = 1 all three are 1.
        const size_t ms[3] = {1, row.n / 2 + 1, row.n};
        for (size_t k = 0; k < 3; ++k) {
            const size_t m = ms[k];
            SCOPED_TRACE(testing::Message() << "n=" << row.n << " m=" << m);
            // The seeds n and 3 * m keep ma and mb different even at equal lengths. With n = m = 1
            // they are 0xc67e and 0x531b, so their sum is 0x11999 and their difference 0x7363.
            H a(ones(row.n)), b(ones(m)), ma(mixed(row.n, uint32_t(row.n))), mb(mixed(m, uint32_t(3 * m)));
            // A one followed by n zero digits, so taking ones(m) away has to borrow through all n
            // lower digits. For n = 2 and m = 1, 0x100000000 - 0xffff = 0xffff0001.
            H power("1" + std::string(4 * row.n, '0')), r;
            // r is used again for the next two results, so each call must replace its old value
            // and length completely.
            mpz_add_inpl(&r.z, &a.z, &b.z);
            EXPECT_EQ(r.digest(), row.digest[4 * k]);
            mpz_add_inpl(&r.z, &mb.z, &ma.z); // shorter operand first
            EXPECT_EQ(r.digest(), row.digest[4 * k + 1]);
            mpz_sub_inpl(&r.z, &power.z, &b.z);
            EXPECT_EQ(r.digest(), row.digest[4 * k + 2]);
            // The difference can be negative when both have the same length: for n = m = 2 the top
            // digits are 0x8ccd and 0xa606, so the sign must turn as well as the digits.
            mpz_sub_inpl(&ma.z, &ma.z, &mb.z); // in place
            EXPECT_EQ(ma.digest(), row.digest[4 * k + 3]);
            // The sum always needs n + 1 digits, so a must grow while it is also being read. For n
            // = 1, 0xffff + 0xffff = 0x1fffe.
            mpz_add_inpl(&a.z, &a.z, &b.z); // in place, carrying into a new digit
            EXPECT_EQ(a.digest(), row.digest[4 * k]);
        }
    }
}

// One dividend and divisor, given as positive hexadecimal text, with the results for all four sign
// pairs. Quotients are rounded down and a non-zero remainder takes the sign of the divisor, as in
// Python.
struct DivCase {
    const char *what, *u, *v;
    // divmod(u, v), divmod(u, -v), divmod(-u, v), divmod(-u, -v)
    struct {
        // Compared as text, so letters must be lower case without leading zeros, and zero must be
        // "0" with no minus sign.
        const char *q, *r;
    } res[4];
};

// With unlike signs and a non-zero remainder, the quotient's magnitude grows by one and the
// remainder is taken from the divisor. For ffffffffffff / 10001 the quotient is ffff0000 and the
// remainder ffff; with the divisor negated they become -ffff0001 and ffff - 10001 = -2. That step
// can also lengthen the quotient, as in the case where ffff turns into -10000.
const DivCase DIVISIONS[] = {
    {"add back", "7aa88f1d7020c9c5512a6f9970e3", "d17e66d5ffffffffffff", {{"95e34717", "d17e328b512b057cb7fa"}, {"-95e34718", "-344aaed4fa834805"}, {"-95e34718", "344aaed4fa834805"}, {"95e34717", "-d17e328b512b057cb7fa"}}},
    {"add back", "180c9142f53361e7607d8d8a826ae773", "2ad24198bb5ce1e2a233", {{"8fc5ffff72fc", "f4d382eb2f5dd4b873f"}, {"-8fc5ffff72fd", "-1b85096a086704971af4"}, {"-8fc5ffff72fd", "1b85096a086704971af4"}, {"8fc5ffff72fc", "-f4d382eb2f5dd4b873f"}}},
    {"add back", "fada55b261f925cf273033ce4f4c", "c5351060d0e9346c", {{"145a385dbffff", "773e0a27dbe783b8"}, {"-145a385dc0000", "-4df70638f501b0b4"}, {"-145a385dc0000", "4df70638f501b0b4"}, {"145a385dbffff", "-773e0a27dbe783b8"}}},
    {"add back", "243ce51e26db3916e80f5367", "5ee114b65c10", {{"61c69cfd4b2e", "5ee106821887"}, {"-61c69cfd4b2f", "-e344389"}, {"-61c69cfd4b2f", "e344389"}, {"61c69cfd4b2e", "-5ee106821887"}}},
    {"add back", "8ae71353a169440de9520921", "9ab4d661ffffffff", {{"e5d9493f", "9ab48ff0cf2b5260"}, {"-e5d94940", "-467130d4ad9f"}, {"-e5d94940", "467130d4ad9f"}, {"e5d9493f", "-9ab48ff0cf2b5260"}}},
    {"add back", "38b0b4a10b5aeba04b68", "57f20480ffffffff", {{"a504", "57f1d456eba0f06c"}, {"-a505", "-302a145f0f93"}, {"-a505", "302a145f0f93"}, {"a504", "-57f1d456eba0f06c"}}},
    {"add back", "dfde5e179eb60974b7567e036efd8dc", "e9a632d3ffffffffffff", {{"f548a74ffff", "c7597e497734c164d8db"}, {"-f548a750000", "-224cb48a88cb3e9b2724"}, {"-f548a750000", "224cb48a88cb3e9b2724"}, {"f548a74ffff", "-c7597e497734c164d8db"}}},
    {"top bit set", "ffffffffffffffffffffffff", "800000000001", {{"1fffffffffffc", "3"}, {"-1fffffffffffd", "-7ffffffffffe"}, {"-1fffffffffffd", "7ffffffffffe"}, {"1fffffffffffc", "-3"}}},
    {"top bit set", "ffffffffffffffffcfc7", "ffffffff", {{"1000000010000", "cfc7"}, {"-1000000010001", "-ffff3038"}, {"-1000000010001", "ffff3038"}, {"1000000010000", "-cfc7"}}},
    {"two digits", "ffffffffffff", "10001", {{"ffff0000", "ffff"}, {"-ffff0001", "-2"}, {"-ffff0001", "2"}, {"ffff0000", "-ffff"}}},
    {"two digits", "123456789abcdef01357", "20000", {{"91a2b3c4d5e6f78", "1357"}, {"-91a2b3c4d5e6f79", "-1eca9"}, {"-91a2b3c4d5e6f79", "1eca9"}, {"91a2b3c4d5e6f78", "-1357"}}},
    {"saturated", "800000000000ffffffffffff", "800000000001", {{"ffffffffffff", "800000000000"}, {"-1000000000000", "-1"}, {"-1000000000000", "1"}, {"ffffffffffff", "-800000000000"}}},
    {"saturated", "7fffffffffffffffffffffff", "7fffffffffff", {{"1000000000002", "1"}, {"-1000000000003", "-7ffffffffffe"}, {"-1000000000003", "7ffffffffffe"}, {"1000000000002", "-1"}}},
    {"exact", "fffffffffffffffeffffffffffff0000000000000001", "ffffffffffffffff", {{"ffffffffffffffffffffffffffff", "0"}, {"-ffffffffffffffffffffffffffff", "0"}, {"-ffffffffffffffffffffffffffff", "0"}, {"ffffffffffffffffffffffffffff", "0"}}},
    {"exact", "1000100000000000000000000", "10001", {{"100000000000000000000", "0"}, {"-100000000000000000000", "0"}, {"-100000000000000000000", "0"}, {"100000000000000000000", "0"}}},
    {"largest remainder", "1000000000004fffffffdfffffffffff5", "1000000000005", {{"fffffffffffffffffffd", "1000000000004"}, {"-fffffffffffffffffffe", "-1"}, {"-fffffffffffffffffffe", "1"}, {"fffffffffffffffffffd", "-1000000000004"}}},
    {"one-digit quotient, corrected", "d96ff235a7bf5cf111c", "3366a069ffffffff", {{"43ae", "3366946ff5cf54ca"}, {"-43af", "-bfa0a30ab35"}, {"-43af", "bfa0a30ab35"}, {"43ae", "-3366946ff5cf54ca"}}},
    {"one-digit quotient, corrected", "35141fe343c7320b", "df5058abffff", {{"3cd8", "df5022a76ee3"}, {"-3cd9", "-3604911c"}, {"-3cd9", "3604911c"}, {"3cd8", "-df5022a76ee3"}}},
    {"one-digit quotient, corrected", "a6a39ce24291b74ceb9", "b762346bffffffff", {{"e89", "b7622e5d1b74dd42"}, {"-e8a", "-60ee48b22bd"}, {"-e8a", "60ee48b22bd"}, {"e89", "-b7622e5d1b74dd42"}}},
    {"one-digit quotient, largest", "800000000000ffff", "800000000001", {{"ffff", "800000000000"}, {"-10000", "-1"}, {"-10000", "1"}, {"ffff", "-800000000000"}}},
    {"quotient 0x10000", "8000000000010000", "800000000001", {{"10000", "0"}, {"-10000", "0"}, {"-10000", "0"}, {"10000", "0"}}},
    {"one-digit quotient, one digit longer", "1233ffffffffedd1", "ffffffffffff", {{"1234", "5"}, {"-1235", "-fffffffffffa"}, {"-1235", "fffffffffffa"}, {"1234", "-5"}}},
    {"one-digit quotient, exact", "1233ffffffffedcc", "ffffffffffff", {{"1234", "0"}, {"-1234", "0"}, {"-1234", "0"}, {"1234", "0"}}},
};

// A long division of other values, so that the next one is not answered
// from the remembered last division.
void divide_something_else() {
    // Twelve digits by four, with both results wanted, so that this division takes the place of
    // the one before it.
    H u(mixed(12, 99)), v(mixed(4, 98)), q, r;
    mpz_divmod_inpl(&q.z, &r.z, &u.z, &v.z);
}

// Each sign pair is divided four ways: both results, quotient alone, remainder alone, and both
// over the operands. All must agree with the same table entry.
TEST_F(BigintDigitLoops, LongDivisionCorrectionsAndEdges) {
    for (const DivCase &c : DIVISIONS) {
        // Bit 1 negates the dividend and bit 0 the divisor, which gives the order of the res
        // array: 0 is (u, v), 1 is (u, -v), 2 is (-u, v) and 3 is (-u, -v).
        for (int signs = 0; signs < 4; ++signs) {
            const std::string us = std::string(signs & 2 ? "-" : "") + c.u;
            const std::string vs = std::string(signs & 1 ? "-" : "") + c.v;
            SCOPED_TRACE(testing::Message() << c.what << ": " << us << " / " << vs);
            const H u(us), v(vs);
            H q, r;
            // Needed before each of the four divisions below, because they all use the same
            // operand values. Without it, a later one could repeat an earlier answer without doing
            // the work it is meant to test.
            divide_something_else();
            mpz_divmod_inpl(&q.z, &r.z, &u.z, &v.z);
            EXPECT_EQ(q.hex(), c.res[signs].q);
            EXPECT_EQ(r.hex(), c.res[signs].r);
            divide_something_else();
            H q_alone, r_alone;
            // A null pointer means that this result is not wanted. The rounding of the quotient
            // still depends on whether the remainder is zero, so unlike signs matter here even
            // though no remainder is returned.
            mpz_divmod_inpl(&q_alone.z, nullptr, &u.z, &v.z);
            EXPECT_EQ(q_alone.hex(), c.res[signs].q);
            divide_something_else();
            // The remainder must still be corrected towards the divisor's sign although no
            // quotient is handed back.
            mpz_divmod_inpl(nullptr, &r_alone.z, &u.z, &v.z);
            EXPECT_EQ(r_alone.hex(), c.res[signs].r);
            // Into the operands themselves.
            H uu(us), vv(vs);
            divide_something_else();
            // The dividend receives the quotient and the divisor the remainder. Fresh copies are
            // used because u and v are const, and because the division needs both inputs whole
            // until it has finished with them.
            mpz_divmod_inpl(&uu.z, &vv.z, &uu.z, &vv.z);
            EXPECT_EQ(uu.hex(), c.res[signs].q);
            EXPECT_EQ(vv.hex(), c.res[signs].r);
        }
    }
}

} // namespace
