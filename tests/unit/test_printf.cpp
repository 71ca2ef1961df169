// The formatted printer and the padding engine. Expected texts are CPython's
// for the same directive (floats taken at single precision), except where
// the runtime's own rules differ, as noted.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "compressed_messages_all.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// Compares what the printing functions write with fixed expected texts. Each helper sends one call
// into a fresh string_sink, checks that the returned count equals the bytes received, and hands
// back the text, so a table row tests both. fmt goes through the directive parser; pint, pfloat
// and pad enter below it and take flags, fill and width already decoded, which is why their tables
// carry these as columns. The closing tests print the build's compressed messages, use the console
// sink, and check that invalid requests abort.
struct string_sink {
    std::string out;
    // Number of writes received, which lets two tests check how the output is split as well as
    // what it says.
    int calls = 0;
    // The printer carries the address of this very sink, and the callback finds its way back
    // through that pointer rather than through a capture. A copied string_sink would still write
    // into the original, so the helpers keep theirs local and return only the text.
    kr_print_t print{this, [](void *data, const char *str, size_t len) {
                         auto *self = static_cast<string_sink *>(data);
                         // A piece comes as a pointer and a length, so it is added by length;
                         // nothing here relies on a terminating zero.
                         self->out.append(str, len);
                         ++self->calls;
                     }};
};

// kr_printf into a string; also checks the returned count.
std::string fmt(const char *format, ...) {
    // A new sink per call starts with an empty text and a zero count, so out.size() is exactly
    // what this one format produced.
    string_sink sink;
    va_list args;
    va_start(args, format);
    // Arguments arrive as C varargs, so a float reaches this point as a double and a char or bool
    // as an int. Callers must pass types that match the directives, because nothing checks them
    // here.
    int n = kr_vprintf(&sink.print, format, args);
    va_end(args);
    // A wrong count is reported but does not stop the helper, so the caller still compares the
    // text and a failure can show both. The format is added to the message because the line
    // reported is this one, not the caller's.
    EXPECT_EQ(n, static_cast<int>(sink.out.size())) << format;
    return sink.out;
}

// The length comes from strlen, so s must be non-null and end in a zero. The returned count has to
// include the fill as well as the text: "ab" centred in 5 columns counts 5.
std::string pad(const char *s, unsigned flags, char fill, int width) {
    string_sink sink;
    int n = kr_print_strn(&sink.print, s, strlen(s), flags, fill, width);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

// Prints an integer object with everything a directive would have decoded given by hand. base_char
// is 'a' or 'A' in these tests and sets the case of both the hex digits and the prefix letter: 255
// with 'A' gives 0XFF. prec is a minimum digit count, with 0 meaning that none is asked for.
std::string pint(kr_obj_t x, unsigned base, int base_char, unsigned flags, char fill, int width, int prec) {
    string_sink sink;
    int n = kr_print_kr_int(&sink.print, x, base, base_char, flags, fill, width, prec);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

// Prints a single-precision value without the widening to double that the varargs of fmt bring.
// kind is the directive letter, and its case also decides the case of the exponent letter. A prec
// of -1 is how FloatFlags asks for g without giving a precision; a prec of 0 is a real request, as
// -0.9659 with kind e gives -1e+00.
std::string pfloat(float f, char kind, unsigned flags, char fill, int width, int prec) {
    string_sink sink;
    int n = kr_print_float(&sink.print, f, kind, flags, fill, width, prec);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

// Wraps a plain integer for pint. The tables keep their values between -1073741824 and 1073741823,
// which is the range of a signed 31-bit number.
kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }

TEST(Printf, Integers) {
    EXPECT_EQ(fmt("%5d", -42), "  -42");
    // Zero fill goes between the sign and the digits, and the sign counts toward the width: one
    // sign, two zeros and two digits make 5. With space fill, as in the check before it, the
    // spaces go in front of the sign instead.
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%-5d|", 7), "7    |");
    // Zero takes the plus sign too, since the flag marks a value that is not negative.
    EXPECT_EQ(fmt("%+d", 0), "+0");
    EXPECT_EQ(fmt("% d", 3), " 3");
    EXPECT_EQ(fmt("%+05d", 42), "+0042");
    // The magnitude 2147483648 is one more than an int can hold, so negating the value as an int
    // would overflow; the digits need an unsigned or wider magnitude.
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%d", INT_MAX), "2147483647");
    EXPECT_EQ(fmt("%ld", -1), "-1");
    // With all 32 bits set, the unsigned value must come out; read as a signed int, the same bits
    // would be -1.
    EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt("%+u", 5u), "5"); // only %d prints a sign
    EXPECT_EQ(fmt("%x", 255), "ff");
    EXPECT_EQ(fmt("%X", 255), "FF");
    EXPECT_EQ(fmt("%08x", 0xbeefu), "0000beef");
    EXPECT_EQ(fmt("%x", 0), "0");
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)), "0x1234");
    // %P raises the digits to capitals but keeps the x of the prefix small, unlike an integer
    // printed with base_char 'A', where the prefix becomes 0X.
    EXPECT_EQ(fmt("%P", reinterpret_cast<void *>(0xabc)), "0xABC");
}

// Crosses ten flag combinations with four widths (none, 1, 6 and 12), so 40 formats meet six
// values in 240 checks. The rules it pins down are that a minus flag cancels zero fill, that a
// plus or space sign uses up one column, and that a width smaller than the text does not cut it.
TEST(Printf, DecimalFlagsAndWidthsAgainstCpython) {
    // Every flag combination and width with the edge values; expected texts
    // are CPython's '%' operator with the same directive.
    const int values[] = {0, 7, -7, 123456, INT_MIN, INT_MAX};
    struct {
        const char *format;
        // The column order is that of values above: want[2] belongs to -7 and want[4] to INT_MIN.
        // A value added, removed or moved there needs the same change in each row.
        const char *want[6];
    } cases[] = {
        {"%d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%1d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%6d", {"     0", "     7", "    -7", "123456", "-2147483648", "2147483647"}},
        {"%12d", {"           0", "           7", "          -7", "      123456", " -2147483648", "  2147483647"}},
        {"%-d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%-1d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%-6d", {"0     ", "7     ", "-7    ", "123456", "-2147483648", "2147483647"}},
        {"%-12d", {"0           ", "7           ", "-7          ", "123456      ", "-2147483648 ", "2147483647  "}},
        {"%+d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+1d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+6d", {"    +0", "    +7", "    -7", "+123456", "-2147483648", "+2147483647"}},
        {"%+12d", {"          +0", "          +7", "          -7", "     +123456", " -2147483648", " +2147483647"}},
        {"% d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"% 1d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"% 6d", {"     0", "     7", "    -7", " 123456", "-2147483648", " 2147483647"}},
        {"% 12d", {"           0", "           7", "          -7", "      123456", " -2147483648", "  2147483647"}},
        {"%0d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%01d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%06d", {"000000", "000007", "-00007", "123456", "-2147483648", "2147483647"}},
        {"%012d", {"000000000000", "000000000007", "-00000000007", "000000123456", "-02147483648", "002147483647"}},
        {"%-0d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%-01d", {"0", "7", "-7", "123456", "-2147483648", "2147483647"}},
        {"%-06d", {"0     ", "7     ", "-7    ", "123456", "-2147483648", "2147483647"}},
        {"%-012d", {"0           ", "7           ", "-7          ", "123456      ", "-2147483648 ", "2147483647  "}},
        {"%+0d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+01d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+06d", {"+00000", "+00007", "-00007", "+123456", "-2147483648", "+2147483647"}},
        {"%+012d", {"+00000000000", "+00000000007", "-00000000007", "+00000123456", "-02147483648", "+02147483647"}},
        {"% 0d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"% 01d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"% 06d", {" 00000", " 00007", "-00007", " 123456", "-2147483648", " 2147483647"}},
        {"% 012d", {" 00000000000", " 00000000007", "-00000000007", " 00000123456", "-02147483648", " 02147483647"}},
        {"%+-d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+-1d", {"+0", "+7", "-7", "+123456", "-2147483648", "+2147483647"}},
        {"%+-6d", {"+0    ", "+7    ", "-7    ", "+123456", "-2147483648", "+2147483647"}},
        {"%+-12d", {"+0          ", "+7          ", "-7          ", "+123456     ", "-2147483648 ", "+2147483647 "}},
        {"%- d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"%- 1d", {" 0", " 7", "-7", " 123456", "-2147483648", " 2147483647"}},
        {"%- 6d", {" 0    ", " 7    ", "-7    ", " 123456", "-2147483648", " 2147483647"}},
        {"%- 12d", {" 0          ", " 7          ", "-7          ", " 123456     ", "-2147483648 ", " 2147483647 "}},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < 6; ++i) {
            // The sign column shows best at width 12: % 012d with INT_MAX prints a space, one zero
            // and ten digits, while INT_MIN puts its minus in the same place. Format and value go
            // into the message because the rows share this one line.
            EXPECT_EQ(fmt(c.format, values[i]), c.want[i]) << c.format << " " << values[i];
        }
    }
}

TEST(Printf, TextsAndMisc) {
    // A precision on text is an upper limit, the opposite of its meaning for integers, where it is
    // a minimum digit count.
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)), "(null)");
    // The precision applies to the replacement text as well, so a null pointer with a limit of 3
    // yields its first three characters.
    EXPECT_EQ(fmt("%.3s", static_cast<const char *>(nullptr)), "(nu");
    // The brackets and the bar make the spaces visible: text leans right by default and left with
    // the minus flag.
    EXPECT_EQ(fmt("[%6s|%-6s]", "ab", "cd"), "[    ab|cd    ]");
    // The star takes the precision from the argument list, ahead of the string itself, so the
    // number has to come first.
    EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
    EXPECT_EQ(fmt("%.*s", -3, "abc"), ""); // a negative precision counts as 0
    // %q takes a qstr index rather than a pointer and prints the text interned under it; the two
    // checks after this one show that precision and width work on it as on %s.
    EXPECT_EQ(fmt("%q", static_cast<qstr>(KR_QSTR___name__)), "__name__");
    EXPECT_EQ(fmt("%.2q", static_cast<qstr>(KR_QSTR___name__)), "__");
    EXPECT_EQ(fmt("%10q|", static_cast<qstr>(KR_QSTR_len)), "       len|");
    // %b prints a word, not binary digits, and a nonzero value such as 7 counts as true.
    EXPECT_EQ(fmt("%b %b", 0, 7), "false true");
    EXPECT_EQ(fmt("%6b|", 1), "  true|");
    // Only the low byte is printed: 'B' + 256 is 322, and 322 - 256 = 66 is 'B' again.
    EXPECT_EQ(fmt("%c%c", 'A', 'B' + 256), "AB");
    EXPECT_EQ(fmt("100%%"), "100%");
    // A percent sign that ends the format writes nothing, and neither does a directive cut off
    // after its width, as in the next check. In both, the end of the format has to be noticed
    // inside the directive, before a letter is looked up.
    EXPECT_EQ(fmt("abc%"), "abc");
    EXPECT_EQ(fmt("a%5"), "a");
    EXPECT_EQ(fmt(""), "");
}

TEST(Printf, PlainTextGoesOutInOnePiece) {
    string_sink sink;
    kr_printf(&sink.print, "hello, %s! bye", "you");
    EXPECT_EQ(sink.out, "hello, you! bye");
    // The three writes are "hello, ", then the string argument, then "! bye". A printer that sent
    // one character at a time would give the same text but need 15 calls, so only this count tells
    // them apart.
    EXPECT_EQ(sink.calls, 3);
}

TEST(Printf, Floats) {
    EXPECT_EQ(fmt("%.3f", 1.5), "1.500");
    // The e form shows one digit before the point and six after it by default, so 12345.678 is
    // rounded to seven digits: 1.2345678 becomes 1.234568.
    EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
    // The g form keeps plain notation while the decimal exponent is at least -4 and below the
    // precision, 6 by default. So 0.0001 with exponent -4 stays plain, 1e-5 does not, and
    // 123456789 with exponent 8 goes to the e form.
    EXPECT_EQ(fmt("%g", 0.0001), "0.0001");
    EXPECT_EQ(fmt("%g", 1e-5), "1e-05");
    EXPECT_EQ(fmt("%g", 123456789.0), "1.23457e+08");
    EXPECT_EQ(fmt("%G", 1e-5), "1E-05");
    EXPECT_EQ(fmt("%f", 0.1), "0.100000");
    // The digits round to zero but the minus sign stays, as in CPython.
    EXPECT_EQ(fmt("%.2f", -2.5e-3), "-0.00");
    EXPECT_EQ(fmt("%.0f", 7.0), "7");
    // The text is already 10 characters long, so the width adds no padding.
    EXPECT_EQ(fmt("%10.3e", -0.00123), "-1.230e-03");
    // Eight columns hold the plus sign, three zeros of fill and the four characters of 3.14.
    EXPECT_EQ(fmt("%+08.2f", 3.14159), "+0003.14");
    // Nine digits of the float nearest 0.1 would be 0.100000001. The printer stops after the 1
    // because that already reads back as the same object word, and g then shows no trailing zeros.
    EXPECT_EQ(fmt("%.9g", 0.1), "0.1");
    // These two lie on either side of the g limit: exponent 5 is below the precision of 6,
    // exponent 6 is not.
    EXPECT_EQ(fmt("%g %g", 100000.0, 1e6), "100000 1e+06");
    // With a precision of 3 the limit moves down, so exponent 3 is enough to switch forms.
    EXPECT_EQ(fmt("%.3g", 1234.5), "1.23e+03");
    EXPECT_EQ(fmt("%e", 0.0), "0.000000e+00");
    // Negative zero compares equal to zero, so its sign has to be read from the sign bit and not
    // found by a comparison.
    EXPECT_EQ(fmt("%f", -0.0), "-0.000000");
    // Rounding 9.96 to one decimal gives 10.0, which carries into the exponent: the result is
    // 1.0e+01 and not 10.0e+00.
    EXPECT_EQ(fmt("%.1e", 9.96), "1.0e+01");
    EXPECT_EQ(fmt("%E", 1e-10), "1.000000E-10");
    // This is not a tie in single precision: the float nearest 5.5e10 is 54999998464, just under
    // the halfway point, so it rounds down to 5.
    EXPECT_EQ(fmt("%.0e", 5.5e10), "5e+10");
    // Infinities have no digits to format; the case of the directive letter sets the case of the
    // word.
    EXPECT_EQ(fmt("%f %F", __builtin_inf(), -__builtin_inf()), "inf -INF");
    EXPECT_EQ(fmt("%g", __builtin_nan("")), "nan");
    // Runtime rules: the digits stop where the text reads back as the same
    // float in the object word (at most 9 significant digits), then zeros;
    // a fixed form that would not fit its 32-byte buffer is written in the g
    // form.
    EXPECT_EQ(fmt("%.12f", 0.1), "0.100000000000");
    // Written in full, 3e38 has 39 digits before the point, more than the 32-byte buffer holds, so
    // the g form appears although f was asked for.
    EXPECT_EQ(fmt("%f", 3e38), "3e+38");
    // Exact ties round half up (CPython rounds them to even: 0.12, 0.2).
    EXPECT_EQ(fmt("%.2f %.1f", 0.125, 0.25), "0.13 0.3");
    // The extremes: the smallest subnormal (whose object word is that of
    // zero, so one digit reads back), the largest finite value.
    EXPECT_EQ(fmt("%e", 1.4e-45), "1.000000e-45");
    // Here g drops the zeros that the e form keeps, and the digit is 1 where the decimal value
    // would suggest 1.4, because one digit already reads back.
    EXPECT_EQ(fmt("%.3g", 1.4e-45), "1e-45");
    // Rounding to seven digits goes down here, so the printed number stays below the largest
    // finite float instead of stepping over it.
    EXPECT_EQ(fmt("%e", 3.4028234663852886e38), "3.402823e+38");
    // This is the smallest normal float, at the border to the subnormals that the 1.4e-45 checks
    // cover.
    EXPECT_EQ(fmt("%g", 1.17549435e-38), "1.17549e-38");
}

// Where the digits run out early, g and e differ: %.9g of 5.3940564769e-28 shows only seven
// digits, 5.394056e-28, while %.8e of 1.15177621e-16 shows 1.151776 and then two zeros to complete
// its eight decimals. Fixed formats of tiny values print zeros and keep the sign, as in -0.00.
TEST(Printf, FloatsAgainstCpython) {
    // Random single-precision values; CPython's '%' with the same directive
    // (cases showing at most 9 significant digits, where the rules agree).
    // Where more digits are asked than the object word holds, the expected
    // text is CPython's for the shortest decimal that reads back as the same
    // word (computed with tools/gen_float_cases.py), padded with zeros.
    struct {
        const char *format;
        // Held as a float, so the literal is rounded to single precision once, here, and the test
        // prints that rounded value.
        float value;
        const char *want;
    } cases[] = {
        {"%.0f", 24677794.0f, "24677794"},
        {"%e", -9.107229870882237e+37f, "-9.107230e+37"},
        {"%.1g", 9150.650390625f, "9e+03"},
        {"%.9g", 5.3940564769448145e-28f, "5.394056e-28"},
        {"%.8e", 1.1517762110861864e-16f, "1.15177600e-16"},
        {"%g", -2.6544758063696026e+35f, "-2.65448e+35"},
        {"%.8e", 6.095629976945314e+21f, "6.09563000e+21"},
        {"%.4e", 0.007608496583998203f, "7.6085e-03"},
        {"%e", 2.617184277967667e+16f, "2.617184e+16"},
        {"%.1e", 2.6302206398249276e+32f, "2.6e+32"},
        {"%.4e", -1.7688431327666619e-37f, "-1.7688e-37"},
        {"%.0f", 2.619101528766873e-25f, "0"},
        {"%f", 5.746345344441532e-25f, "0.000000"},
        {"%.9g", -2.1531369233736521e+21f, "-2.153137e+21"},
        {"%.4e", -4.447022735590595e-22f, "-4.4470e-22"},
        {"%.8e", 4.1101277525936365e-32f, "4.11012800e-32"},
        {"%.5f", 0.0002689785324037075f, "0.00027"},
        {"%E", -1.3498477272132883e+37f, "-1.349848E+37"},
        {"%.2f", 9.434790726459141e-10f, "0.00"},
        {"%.2f", 1.1655224118390713e-32f, "0.00"},
        {"%.9g", 28200.412109375f, "28200.41"},
        {"%e", 7.990673529217476e+26f, "7.990674e+26"},
        {"%.1e", -7.592853639266304e+16f, "-7.6e+16"},
        {"%.4e", -2.7379179956640657e-30f, "-2.7379e-30"},
        {"%.4e", -1096.7176513671875f, "-1.0967e+03"},
        {"%G", -4.623013187216736e+18f, "-4.62301E+18"},
        {"%.9g", -4.708565592857659e-22f, "-4.708565e-22"},
        {"%.3g", -2.670494165938143e+30f, "-2.67e+30"},
        {"%.3g", 6925.59521484375f, "6.93e+03"},
        {"%.2f", -300.4220886230469f, "-300.42"},
        {"%g", -2.6514039989971237e-37f, "-2.6514e-37"},
        {"%.4e", 1.4916971955999498e+30f, "1.4917e+30"},
        {"%.4e", 0.00202241912484169f, "2.0224e-03"},
        {"%E", -113104658628608.0f, "-1.131047E+14"},
        {"%.4e", -6.717376817070237e-35f, "-6.7174e-35"},
        {"%.5f", 5.3342387630145206e-30f, "0.00000"},
        {"%.1g", 1.0971588519657244e-37f, "1e-37"},
        {"%.2f", -5.854870418286984e-24f, "-0.00"},
        {"%.1g", 261700276191232.0f, "3e+14"},
        {"%.2f", -9.737884454352752e-08f, "-0.00"},
        {"%E", -4.899612038965441e-18f, "-4.899612E-18"},
        {"%.1g", 2.9841044488676896e-33f, "3e-33"},
        {"%.1g", -0.005837514530867338f, "-0.006"},
        {"%.5f", 1.6236271438313066e-33f, "0.00000"},
        {"%g", 341715552.0f, "3.41716e+08"},
        {"%G", -1674199.875f, "-1.6742E+06"},
        {"%.4e", 0.29255422949790955f, "2.9255e-01"},
        {"%.4e", -6.470477430032588e-34f, "-6.4705e-34"},
        {"%.1e", 23.1240177154541f, "2.3e+01"},
        {"%.4e", 5.0183159688124415e-25f, "5.0183e-25"},
        {"%.2f", -3.4263176224662013e-16f, "-0.00"},
        {"%.9g", 6.59665596106147e-39f, "6.596656e-39"},
        {"%.9g", -1.0947658069116284e-33f, "-1.094766e-33"},
        {"%.9g", 9.572096780813961e+24f, "9.572097e+24"},
        {"%.3g", -5951643451392.0f, "-5.95e+12"},
        {"%.1g", 6.842283538132793e-34f, "7e-34"},
        {"%E", 4.777424395980267e-34f, "4.777424E-34"},
        {"%.8e", 1.7962018162081792e+16f, "1.79620200e+16"},
        {"%E", 7.29638257445289e-25f, "7.296383E-25"},
        {"%.9g", -6.304120787353561e-24f, "-6.304121e-24"},
        {"%.8e", 6.926293658194765e-32f, "6.92629400e-32"},
        {"%.0f", 4.1871502104352487e-17f, "0"},
        {"%.8e", -155570.484375f, "-1.55570480e+05"},
        {"%f", -7.090613916023827e-16f, "-0.000000"},
        {"%.1g", 8.533273046550641e+36f, "9e+36"},
        {"%.9g", 4.343131631095493e+36f, "4.343131e+36"},
        {"%G", 0.008159011602401733f, "0.00815901"},
        {"%.1g", 2736868.5f, "3e+06"},
        {"%.4e", -3.35543927199471e+20f, "-3.3554e+20"},
        {"%G", -2471639325343744.0f, "-2.47164E+15"},
        {"%.0f", -6.975395063451776e-29f, "-0"},
        {"%E", -9.337250093943943e-35f, "-9.337250E-35"},
        {"%.4e", -8.468892948160207e-29f, "-8.4689e-29"},
        {"%.1g", -4.833692616361494e-15f, "-5e-15"},
        {"%g", 1.6083258314557314e-13f, "1.60833e-13"},
        {"%e", -7.209132354190424e-16f, "-7.209132e-16"},
        {"%.1g", 4.731736431684183e+32f, "5e+32"},
        {"%.3g", 4.474328714529364e+36f, "4.47e+36"},
        {"%.1g", 5.823796316903133e+34f, "6e+34"},
        {"%.8e", -8.223043181712106e-25f, "-8.22304300e-25"},
    };
    for (const auto &c : cases) {
        // A float passed through varargs becomes a double anyway, and the cast spells that out.
        // Widening is exact, so narrowing the argument again gives the same float as in the table.
        EXPECT_EQ(fmt(c.format, static_cast<double>(c.value)), c.want) << c.format << " " << c.value;
    }
}

TEST(Printf, FloatFlags) {
    // ALWAYS_DECIMAL marks a whole number as a float: the g form gives 1, and .0 is added to it.
    // 1.5 already has its point, and 1e+20 and inf stay as they are, since the exponent or the
    // word already tells them from an integer.
    EXPECT_EQ(pfloat(1.0f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1.0");
    EXPECT_EQ(pfloat(1.5f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1.5");
    EXPECT_EQ(pfloat(1e20f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1e+20");
    EXPECT_EQ(pfloat(1e20f, 'G', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1E+20");
    EXPECT_EQ(pfloat(__builtin_inff(), 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "inf");
    EXPECT_EQ(pfloat(0.3f, 'f', PRINT_FLAG_ADD_PERCENT, ' ', 0, 1), "0.3%"); // the caller scales by 100
    // With padding after the sign, the minus comes first, then three zeros, then 2.50, which makes
    // 8.
    EXPECT_EQ(pfloat(-2.5f, 'f', PRINT_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0002.50");
    // The plus sign belongs to the text being centred: +2.5 is 4 characters, which leaves 5 stars,
    // two in front and three behind.
    EXPECT_EQ(pfloat(2.5f, 'f', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_CENTER_ADJUST, '*', 9, 1), "**+2.5***");
    // The space takes the place of a plus sign and is written even though the width asks for no
    // padding.
    EXPECT_EQ(pfloat(2.5f, 'e', PRINT_FLAG_SPACE_SIGN, ' ', 0, 2), " 2.50e+00");
}

// The spec parser itself is not run: a row gives the flags, fill and width that the spec in its
// trailing comment stands for, so a failure here points at the printer.
TEST(Printf, FloatFormatSpecsAgainstCpython) {
    // Random format() specs for floats as str.format passes them on.
    struct {
        float value;
        char kind;
        // Alignment is part of the flags. A row with none of the three alignment flags is flush
        // right, as with '>' or a number's default; PAD_AFTER_SIGN stands for '='. SPACE_SIGN and
        // SHOW_SIGN are the two sign choices.
        unsigned flags;
        // The fill can land behind the number too: -0.433 left-aligned in 10 columns with '0'
        // becomes -0.4330000, which reads like a number with more digits than were asked for.
        char fill;
        // The width counts sign and exponent along with the digits. For 0.2343 with one decimal
        // and a space sign, the text " 2.3e-01" has 8 characters, so a width of 13 adds five fill
        // characters.
        int width, prec;
        // Two rows expect a text other than CPython's; the comments above them say why, and their
        // trailing comments show CPython's text.
        const char *want;
    } cases[] = {
        {43479.45703125f, 'g', PRINT_FLAG_SPACE_SIGN, ' ', 1, 1, " 4e+04"}, // format(43479.45703125, '> 1.1g')
        {-0.0006202313816174865f, 'E', PRINT_FLAG_SPACE_SIGN, ' ', 13, 5, " -6.20231E-04"}, // format(-0.0006202313816174865, ' 13.5E')
        {-1769.9073486328125f, 'G', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN, '*', 13, 1, "***-2E+03****"}, // format(-1769.9073486328125, '*^+13.1G')
        {-0.4332296848297119f, 'G', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '0', 10, 3, "-0.4330000"}, // format(-0.4332296848297119, '0< 10.3G')
        {300.0045166015625f, 'E', PRINT_FLAG_PAD_AFTER_SIGN, ' ', 5, 3, "3.000E+02"}, // format(300.0045166015625, ' =5.3E')
        {16396393.0f, 'f', 0, '0', 13, 3, "016396393.000"}, // format(16396393.0, '0>13.3f')
        {12988369.0f, 'e', PRINT_FLAG_LEFT_ADJUST, ' ', 1, 3, "1.299e+07"}, // format(12988369.0, ' <1.3e')
        {21.263225555419922f, 'f', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, '*', 0, 2, " 21.26"}, // format(21.263225555419922, '*^ .2f')
        {-15098516.0f, 'e', PRINT_FLAG_SHOW_SIGN, ' ', 5, 1, "-1.5e+07"}, // format(-15098516.0, ' >+5.1e')
        {-5.509818220161833e-05f, 'g', PRINT_FLAG_SPACE_SIGN, ' ', 13, 5, "  -5.5098e-05"}, // format(-5.509818220161833e-05, ' > 13.5g')
        // The object word holds 22 bits here, which 2118505 already reads back as.
        {2118505.75f, 'f', PRINT_FLAG_CENTER_ADJUST, '*', 1, 1, "2118505.0"}, // format(2118505.75, '*^1.1f') 2118505.8
        {10.405424118041992f, 'E', PRINT_FLAG_SHOW_SIGN, ' ', 0, 1, "+1.0E+01"}, // format(10.405424118041992, '>+.1E')
        {-0.25302284955978394f, 'f', PRINT_FLAG_CENTER_ADJUST, ' ', 8, 2, " -0.25  "}, // format(-0.25302284955978394, ' ^8.2f')
        {0.02290143445134163f, 'E', 0, ' ', 5, 3, "2.290E-02"}, // format(0.02290143445134163, ' >5.3E')
        {0.2342955321073532f, 'e', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '0', 13, 1, " 2.3e-0100000"}, // format(0.2342955321073532, '0< 13.1e')
        {-5022028.5f, 'g', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, ' ', 5, 5, "-5.022e+06"}, // format(-5022028.5, ' =+5.5g')
        {-35776460.0f, 'E', PRINT_FLAG_PAD_AFTER_SIGN, '0', 5, 2, "-3.58E+07"}, // format(-35776460.0, '05.2E')
        {-0.051982734352350235f, 'G', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN, '*', 13, 1, "****-0.05****"}, // format(-0.051982734352350235, '*^+13.1G')
        {112952.390625f, 'e', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '0', 5, 1, " 1.1e+05"}, // format(112952.390625, '0< 5.1e')
        {10.548420906066895f, 'E', PRINT_FLAG_SHOW_SIGN, ' ', 5, 0, "+1E+01"}, // format(10.548420906066895, '>+5.0E')
        {-11568641.0f, 'e', PRINT_FLAG_SHOW_SIGN, ' ', 13, 5, " -1.15686e+07"}, // format(-11568641.0, '+13.5e')
        {98523848.0f, 'E', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 10, 1, "   9.9E+07"}, // format(98523848.0, '= 10.1E')
        {-39025516.0f, 'E', 0, ' ', 0, 2, "-3.90E+07"}, // format(-39025516.0, '.2E')
        {-2.8282129764556885f, 'G', 0, '0', 8, 1, "000000-3"}, // format(-2.8282129764556885, '0>8.1G')
        {0.10908082872629166f, 'e', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, '*', 13, 3, " ***1.091e-01"}, // format(0.10908082872629166, '*= 13.3e')
        {-104.5118408203125f, 'e', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, '0', 13, 1, "-000001.0e+02"}, // format(-104.5118408203125, '0= 13.1e')
        {4.0564194932812825e-05f, 'g', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '*', 1, 5, " 4.0564e-05"}, // format(4.0564194932812825e-05, '*< 1.5g')
        {-739.7849731445312f, 'g', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 13, 5, "   -739.78   "}, // format(-739.7849731445312, ' ^ 13.5g')
        {0.3644850254058838f, 'G', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, '0', 1, 5, "+0.36449"}, // format(0.3644850254058838, '0=+1.5G')
        {-6.383993877534522e-06f, 'f', 0, ' ', 10, 1, "      -0.0"}, // format(-6.383993877534522e-06, '10.1f')
        {-1569.398681640625f, 'g', 0, '*', 8, 2, "-1.6e+03"}, // format(-1569.398681640625, '*>8.2g')
        {-0.00021473062224686146f, 'f', 0, '*', 10, 0, "********-0"}, // format(-0.00021473062224686146, '*>10.0f')
        {-0.00032662961166352034f, 'e', PRINT_FLAG_CENTER_ADJUST, '*', 5, 1, "-3.3e-04"}, // format(-0.00032662961166352034, '*^5.1e')
        // As above: 6845143 reads back, and is nearest among 7 digits (half up).
        {-6845142.5f, 'f', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, '*', 10, 1, "-6845143.0"}, // format(-6845142.5, '*= 10.1f') -6845142.5
        {68648.53125f, 'f', PRINT_FLAG_SHOW_SIGN, ' ', 13, 1, "     +68648.5"}, // format(68648.53125, '+13.1f')
        {-19065952.0f, 'E', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, '0', 0, 0, "-2E+07"}, // format(-19065952.0, '0^ .0E')
        {-0.965939998626709f, 'e', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 5, 0, "-1e+00"}, // format(-0.965939998626709, ' ^ 5.0e')
        {-189164.703125f, 'f', PRINT_FLAG_CENTER_ADJUST, ' ', 10, 2, "-189164.70"}, // format(-189164.703125, ' ^10.2f')
        {-22145.59765625f, 'f', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 1, 0, "-22146"}, // format(-22145.59765625, '^ 1.0f')
        {1172.962646484375f, 'g', PRINT_FLAG_SPACE_SIGN, '*', 8, 1, "** 1e+03"}, // format(1172.962646484375, '*> 8.1g')
        {4054949.0f, 'e', PRINT_FLAG_PAD_AFTER_SIGN, ' ', 10, 1, "   4.1e+06"}, // format(4054949.0, ' =10.1e')
        {11411669.0f, 'e', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, '0', 1, 1, "+1.1e+07"}, // format(11411669.0, '0<+1.1e')
        {-7.067005935823545e-05f, 'f', PRINT_FLAG_PAD_AFTER_SIGN, ' ', 1, 2, "-0.00"}, // format(-7.067005935823545e-05, '=1.2f')
        {-0.0008271418628282845f, 'G', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 1, 5, "-0.00082714"}, // format(-0.0008271418628282845, ' ^ 1.5G')
        {0.0002590040967334062f, 'f', 0, ' ', 1, 3, "0.000"}, // format(0.0002590040967334062, '1.3f')
        {22.022302627563477f, 'E', PRINT_FLAG_SPACE_SIGN, ' ', 10, 1, "   2.2E+01"}, // format(22.022302627563477, ' 10.1E')
        {-54911.265625f, 'g', PRINT_FLAG_SPACE_SIGN, ' ', 0, 2, "-5.5e+04"}, // format(-54911.265625, ' .2g')
        {-7.4156314440188e-06f, 'E', 0, ' ', 13, 0, "       -7E-06"}, // format(-7.4156314440188e-06, '>13.0E')
        {-0.000558933534193784f, 'e', PRINT_FLAG_CENTER_ADJUST, ' ', 5, 0, "-6e-04"}, // format(-0.000558933534193784, ' ^5.0e')
        {-0.0005937360692769289f, 'E', PRINT_FLAG_SHOW_SIGN, ' ', 8, 2, "-5.94E-04"}, // format(-0.0005937360692769289, ' >+8.2E')
        {0.10561300069093704f, 'f', PRINT_FLAG_CENTER_ADJUST, ' ', 1, 3, "0.106"}, // format(0.10561300069093704, ' ^1.3f')
        {0.000290531461359933f, 'E', PRINT_FLAG_SPACE_SIGN, ' ', 1, 0, " 3E-04"}, // format(0.000290531461359933, '> 1.0E')
        {1602.6060791015625f, 'e', PRINT_FLAG_SHOW_SIGN, ' ', 0, 3, "+1.603e+03"}, // format(1602.6060791015625, '+.3e')
        {-0.037942856550216675f, 'f', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, '0', 10, 5, "-000.03794"}, // format(-0.037942856550216675, '0=+10.5f')
        {0.005480670835822821f, 'E', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 1, 0, " 5E-03"}, // format(0.005480670835822821, ' ^ 1.0E')
        {-2052.021240234375f, 'G', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 10, 1, "  -2E+03  "}, // format(-2052.021240234375, ' ^+10.1G')
        {21276.748046875f, 'G', PRINT_FLAG_SPACE_SIGN, ' ', 5, 3, " 2.13E+04"}, // format(21276.748046875, ' 5.3G')
        {6697360.5f, 'E', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, ' ', 5, 5, "+6.69736E+06"}, // format(6697360.5, '=+5.5E')
        {-88237424.0f, 'g', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '*', 5, 3, "-8.82e+07"}, // format(-88237424.0, '*< 5.3g')
        {0.8455318212509155f, 'f', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 0, 3, " 0.846"}, // format(0.8455318212509155, ' < .3f')
        {1.5068881111801602e-06f, 'G', PRINT_FLAG_LEFT_ADJUST, ' ', 5, 1, "2E-06"}, // format(1.5068881111801602e-06, ' <5.1G')
        {-2.9212391382316127e-05f, 'g', 0, '0', 13, 1, "0000000-3e-05"}, // format(-2.9212391382316127e-05, '0>13.1g')
        {-0.0031817969866096973f, 'e', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 0, 2, "-3.18e-03"}, // format(-0.0031817969866096973, '= .2e')
        {-0.2993639409542084f, 'e', PRINT_FLAG_LEFT_ADJUST, '0', 13, 2, "-2.99e-010000"}, // format(-0.2993639409542084, '0<13.2e')
        {-764.2899169921875f, 'E', PRINT_FLAG_SPACE_SIGN, ' ', 5, 2, "-7.64E+02"}, // format(-764.2899169921875, '> 5.2E')
        {390.067626953125f, 'g', 0, '0', 5, 5, "390.07"}, // format(390.067626953125, '0>5.5g')
        {0.053534407168626785f, 'G', PRINT_FLAG_SPACE_SIGN, ' ', 8, 5, " 0.053534"}, // format(0.053534407168626785, ' > 8.5G')
        {1.4832944543741178e-05f, 'g', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 0, 3, "+1.48e-05"}, // format(1.4832944543741178e-05, ' <+.3g')
        {-8185.30810546875f, 'e', PRINT_FLAG_SHOW_SIGN, ' ', 1, 1, "-8.2e+03"}, // format(-8185.30810546875, ' >+1.1e')
        {0.014750189147889614f, 'e', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, '*', 0, 0, " 1e-02"}, // format(0.014750189147889614, '*< .0e')
        {-0.0011354617308825254f, 'E', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 5, 5, "-1.13546E-03"}, // format(-0.0011354617308825254, ' = 5.5E')
        {-11402.5908203125f, 'e', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 10, 1, " -1.1e+04 "}, // format(-11402.5908203125, ' ^ 10.1e')
        {303.725830078125f, 'e', 0, ' ', 13, 0, "        3e+02"}, // format(303.725830078125, '13.0e')
        {-23469512.0f, 'E', PRINT_FLAG_SHOW_SIGN, '*', 0, 5, "-2.34695E+07"}, // format(-23469512.0, '*>+.5E')
        {-2.890201358241029e-06f, 'G', PRINT_FLAG_CENTER_ADJUST, '0', 10, 0, "00-3E-0600"}, // format(-2.890201358241029e-06, '0^10.0G')
        {4.4447245597839355f, 'E', PRINT_FLAG_SPACE_SIGN, ' ', 1, 1, " 4.4E+00"}, // format(4.4447245597839355, '> 1.1E')
        {7224331.0f, 'g', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 13, 2, "   7.2e+06   "}, // format(7224331.0, '^ 13.2g')
        {-0.2925247848033905f, 'E', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, '*', 13, 0, "-3E-01*******"}, // format(-0.2925247848033905, '*<+13.0E')
        {-3404496.0f, 'G', 0, ' ', 10, 2, "  -3.4E+06"}, // format(-3404496.0, '10.2G')
        {-9.858809062279761e-05f, 'e', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, '*', 13, 5, "-9.85881e-05*"}, // format(-9.858809062279761e-05, '*^ 13.5e')
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pfloat(c.value, c.kind, c.flags, c.fill, c.width, c.prec), c.want) << c.want;
    }
}

TEST(PrintStrn, Padding) {
    // Three fill characters are shared out as one on the left and two on the right: the left side
    // gets half of the missing width, rounded down.
    EXPECT_EQ(pad("ab", PRINT_FLAG_CENTER_ADJUST, ' ', 5), " ab  ");
    EXPECT_EQ(pad("ab", PRINT_FLAG_CENTER_ADJUST, '-', 6), "--ab--");
    EXPECT_EQ(pad("ab", PRINT_FLAG_LEFT_ADJUST, '.', 4), "ab..");
    // A zero byte as the fill means that the caller named none, and spaces are used; the byte
    // itself does not reach the output.
    EXPECT_EQ(pad("ab", 0, '\0', 4), "  ab");
    // A width below the length of the text adds nothing and cuts nothing.
    EXPECT_EQ(pad("abc", 0, ' ', 2), "abc");
    // Empty text still fills its width, so the count is 3 with no text at all.
    EXPECT_EQ(pad("", 0, '0', 3), "000");
    // A fill of 39 does not divide by 16, so the last run of spaces must be cut to 7 characters
    // rather than sent whole.
    EXPECT_EQ(pad("x", 0, ' ', 40), std::string(39, ' ') + "x");
    EXPECT_EQ(pad("7", 0, '0', 35), std::string(34, '0') + "7");
}

TEST(PrintStrn, PaddingRunsOfSixteen) {
    string_sink sink;
    kr_print_strn(&sink.print, "x", 1, 0, ' ', 40);
    EXPECT_EQ(sink.calls, 4); // 16 + 16 + 7 spaces, then the text
    // A second sink is needed because calls is not reset between prints.
    string_sink other;
    kr_print_strn(&other.print, "x", 1, 0, '*', 4);
    // Width 4 needs three stars, each its own write, and the text is the fourth.
    EXPECT_EQ(other.calls, 4); // other fills go one at a time
}

// Zero fill in front of grouped digits has to carry the separators on, as if the zeros were
// leading digits of the number. A separator may not come first, so when the width would end on
// one, one more zero is added and the text comes out one longer than asked.
TEST(PrintStrn, ZeroPaddingContinuesTheGrouping) {
    // The separator travels inside the flags word next to the alignment flags, so later tables
    // combine it with them by |. Here the groups are three digits after a comma and four after an
    // underscore.
    unsigned comma = kr_print_flag_sep(',');
    unsigned under = kr_print_flag_sep('_');
    // CPython: format(1234, '07,'), '08,', '010,', '011,', '012,'.
    EXPECT_EQ(pad("1,234", comma, '0', 7), "001,234");
    // Eight columns would give ",001,234", which starts with the separator, so a zero goes in
    // front and the result has 9 characters.
    EXPECT_EQ(pad("1,234", comma, '0', 8), "0,001,234");
    // Ten columns end inside a group, so the width is met exactly.
    EXPECT_EQ(pad("1,234", comma, '0', 10), "00,001,234");
    EXPECT_EQ(pad("1,234", comma, '0', 11), "000,001,234");
    // Twelve columns would again begin with a comma; the extra zero makes 13 characters and opens
    // a fourth group.
    EXPECT_EQ(pad("1,234", comma, '0', 12), "0,000,001,234");
    // format(0x10000, '08_x'), '010_x', '015_x'.
    EXPECT_EQ(pad("1_0000", under, '0', 8), "001_0000");
    // Groups of four move the awkward widths: 10 columns would start with the underscore, so 11
    // characters come out.
    EXPECT_EQ(pad("1_0000", under, '0', 10), "0_0001_0000");
    // Three groups of four and their separators fill 15 columns with an underscore in front, so
    // again one zero is added.
    EXPECT_EQ(pad("1_0000", under, '0', 15), "0_0000_0001_0000");
    // A separator with another fill is just a fill.
    EXPECT_EQ(pad("1,234", comma, ' ', 7), "  1,234");
}

// Hand-picked rows that take the flags alone and in small combinations, ahead of the random ones
// in the two tests that follow. They show the order of the parts: sign, prefix, zeros, digits.
TEST(PrintInt, AgainstCpythonFormat) {
    const unsigned comma = kr_print_flag_sep(',');
    const unsigned under = kr_print_flag_sep('_');
    const unsigned PFX = PRINT_FLAG_SHOW_PREFIX;
    // Without this flag, a '0' fill is plain padding in front of the whole text. With it, the fill
    // goes behind the sign and prefix, so -255 in 10 columns is -0x00000ff.
    const unsigned PAS = PRINT_FLAG_PAD_AFTER_SIGN;
    struct {
        kr_int_t v;
        unsigned base;
        // For bases without letter digits this matters only for the prefix, where 'a' gives 0b and
        // 0o.
        int base_char;
        // SHOW_PREFIX alone gives octal a bare 0 in front, so 8 prints as 010; OCTAL_LETTER is
        // needed as well for 0o10.
        unsigned flags;
        char fill;
        // The two work on different parts: prec counts digits alone and pads them with zeros
        // first, then width counts the whole text. For 255 with prec 4 and width 8, ff becomes
        // 00ff, the prefix makes it 0x00ff, and two spaces lead.
        int width, prec;
        const char *want; // CPython's format() or % operator
    } cases[] = {
        {255, 16, 'a', PFX, ' ', 0, 0, "0xff"},                                  // '#x'
        {255, 16, 'a', PFX | PAS, '0', 10, 0, "0x000000ff"},                     // '#010x'
        {-255, 16, 'a', PFX | PAS, '0', 10, 0, "-0x00000ff"},                    // '#010x'
        {255, 16, 'A', PFX | PRINT_FLAG_LEFT_ADJUST, ' ', 9, 0, "0XFF     "},    // '<#9X'
        {255, 16, 'a', PFX | PRINT_FLAG_CENTER_ADJUST, ' ', 9, 0, "  0xff   "},  // '^#9x'
        {1234567, 10, 'a', comma, ' ', 0, 0, "1,234,567"},                       // ','
        {1234, 10, 'a', comma | PAS, '0', 10, 0, "00,001,234"},                  // '010,'
        {-1234, 10, 'a', comma | PAS, '0', 10, 0, "-0,001,234"},                 // '010,'
        {-5, 10, 'a', PRINT_FLAG_SHOW_SIGN | PAS, '0', 5, 0, "-0005"},           // '+05'
        {5, 10, 'a', PRINT_FLAG_SHOW_SIGN, ' ', 0, 0, "+5"},                     // '+'
        {5, 10, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 0, 0, " 5"},                    // ' '
        {8, 8, 'a', PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0, "0o10"},           // '#o'
        {-8, 8, 'a', PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0, "-0o10"},         // '#o'
        {8, 8, 'a', PFX, ' ', 0, 0, "010"},                                      // runtime rule: no letter
        {5, 2, 'a', PFX, ' ', 0, 0, "0b101"},                                    // '#b'
        {0x12345, 16, 'a', under, ' ', 0, 0, "1_2345"},                          // '_x'
        {0x10000, 16, 'a', under | PAS, '0', 10, 0, "0_0001_0000"},              // '010_x'
        {5, 10, 'a', 0, ' ', 0, 3, "005"},                                       // '%.3d'
        {-5, 10, 'a', 0, ' ', 0, 3, "-005"},                                     // '%.3d'
        {5, 10, 'a', PRINT_FLAG_SHOW_SIGN, ' ', 0, 3, "+005"},                   // '%+.3d'
        {5, 10, 'a', 0, ' ', 5, 3, "  005"},                                     // '%5.3d'
        {5, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 5, 3, "005  "},                // '%-5.3d'
        {5, 10, 'a', PAS, '0', 5, 3, "00005"},                                   // '%05.3d'
        {255, 16, 'a', PFX, ' ', 8, 4, "  0x00ff"},                              // '%#8.4x'
        {0, 10, 'a', 0, ' ', 0, 0, "0"},
        {-1073741824, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
        {-1073741824, 2, 'a', under, ' ', 0, 0, "-100_0000_0000_0000_0000_0000_0000_0000"},
    };
    for (const auto &c : cases) {
        // The longest text here is -1073741824 in binary: a sign, 31 digits and 7 underscores make
        // 39 characters, far more than the same value needs in base 10.
        EXPECT_EQ(pint(small(c.v), c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.want) << c.want;
    }
    // True and False are passed as the objects they are, without small(), and must still print as
    // 1 and 0 when used as numbers, prefix included.
    EXPECT_EQ(pint(kr_const_true, 10, 'a', 0, ' ', 0, 0), "1");
    EXPECT_EQ(pint(kr_const_false, 16, 'a', PFX, ' ', 0, 0), "0x0");
}

TEST(PrintInt, FormatSpecsAgainstCpython) {
    // Random format() specs as str.format passes them on: fill and align
    // ('=' is padding after the sign), sign, '#', '0', width, separator.
    const unsigned PFX = PRINT_FLAG_SHOW_PREFIX;
    struct {
        // 65535 is ffff in hex, exactly one group and so without an underscore, while the same
        // value in octal, 17_7777, needs one.
        kr_int_t v;
        unsigned base;
        int base_char;
        // The padding flag decides what a zero fill does. 255 with a prefix in 7 columns and no
        // PAD_AFTER_SIGN becomes 0000xff, zeros ahead of the prefix; 1 with sign, prefix,
        // underscore and PAD_AFTER_SIGN in 9 columns becomes +0X0_0001, zeros behind the prefix
        // and grouped.
        unsigned flags;
        // Where a row has a separator, its fill zeros are grouped only together with
        // PAD_AFTER_SIGN: 1 right-aligned in 12 columns with a space sign is "0000000000 1",
        // without an underscore.
        char fill;
        // The result may exceed the width by one when zeros are grouped: -1234 in 9 columns would
        // need _001_234 after the sign, so it becomes -0_001_234 with 10 characters.
        int width;
        // With '=' alignment, spaces too end up in the middle: 7 in binary with a prefix and width
        // 8 is "0b   111".
        const char *want;
    } cases[] = {
        {-1234, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), '*', 9, "-0o2322**"}, // format(-1234, '*< #9_o')
        {-1234, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN | kr_print_flag_sep('_'), ' ', 1, "-2322"}, // format(-1234, ' =1_o')
        {-7, 16, 'a', PRINT_FLAG_CENTER_ADJUST, '*', 7, "**-7***"}, // format(-7, '*^7x')
        {-1073741824, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PFX | kr_print_flag_sep('_'), ' ', 10, "-0X4000_0000"}, // format(-1073741824, ' ^#10_X')
        {-1073741824, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), '*', 12, "-0X4000_0000"}, // format(-1073741824, '*^ #12_X')
        {1, 8, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), '0', 12, "0000000000 1"}, // format(1, '0> 12_o')
        {7, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 12, "           7"}, // format(7, '= 12_d')
        {-1073741824, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 7, "-1_073_741_824"}, // format(-1073741824, '= 7_d')
        {-1073741824, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 1, "-40000000"}, // format(-1073741824, '<+1x')
        {-255, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep(','), '0', 7, "-00,255"}, // format(-255, ' 07,d')
        {-255, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, '*', 10, "-******377"}, // format(-255, '*=+10o')
        {-1234, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | kr_print_flag_sep('_'), '0', 9, "-0_001_234"}, // format(-1234, '09_d')
        {7, 2, 'a', PRINT_FLAG_LEFT_ADJUST, '*', 15, "111************"}, // format(7, '*<15b')
        {65535, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PFX, '0', 7, "0xffff0"}, // format(65535, '0^#7x')
        {1073741823, 10, 'a', PRINT_FLAG_CENTER_ADJUST | kr_print_flag_sep(','), '0', 9, "1,073,741,823"}, // format(1073741823, '0^9,d')
        {1, 16, 'a', PRINT_FLAG_SPACE_SIGN, '*', 1, " 1"}, // format(1, '*> 1x')
        {-1234, 10, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 7, " -1_234"}, // format(-1234, '>+7_d')
        {-7, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PFX, ' ', 1, "-0b111"}, // format(-7, '=#1b')
        {-1, 2, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX | kr_print_flag_sep('_'), ' ', 3, "-0b1"}, // format(-1, '<+#3_b')
        {-1, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 15, "-1             "}, // format(-1, '<+15_d')
        {-7, 16, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, '0', 9, "-00000007"}, // format(-7, '0= 9x')
        {1, 2, 'a', PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), '*', 0, " 0b1"}, // format(1, '*> #_b')
        {1, 8, 'a', PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 1, " 0o1"}, // format(1, '> #1o')
        {-255, 16, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), '*', 12, "*********-ff"}, // format(-255, '*> 12_x')
        {-1, 16, 'a', PFX | kr_print_flag_sep('_'), ' ', 1, "-0x1"}, // format(-1, '#1_x')
        {-1234, 8, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, '*', 10, "*-0o2322**"}, // format(-1234, '*^+#10o')
        {446920668, 10, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep(','), '*', 1, "+446,920,668"}, // format(446920668, '*^+1,d')
        {1234, 8, 'a', PRINT_FLAG_CENTER_ADJUST | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), ' ', 7, "0o2322 "}, // format(1234, ' ^#7_o')
        {1073741823, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), '0', 9, "+1_073_741_823"}, // format(1073741823, '0=+9_d')
        {65535, 10, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 0, "+65_535"}, // format(65535, '+_d')
        {1073741823, 10, 'a', PRINT_FLAG_LEFT_ADJUST | kr_print_flag_sep('_'), ' ', 15, "1_073_741_823  "}, // format(1073741823, '<15_d')
        {1234, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PFX | kr_print_flag_sep('_'), ' ', 0, "0x4d2"}, // format(1234, ' <#_x')
        {-1234, 8, 'a', 0, ' ', 12, "       -2322"}, // format(-1234, '12o')
        {7, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, '0', 15, "+00000000000007"}, // format(7, '0=+15o')
        {65535, 8, 'a', PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, '*', 9, " 0o177777"}, // format(65535, '*> #9o')
        {7, 16, 'A', PRINT_FLAG_SHOW_SIGN | PFX, '*', 9, "*****+0X7"}, // format(7, '*>+#9X')
        {255, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PFX, ' ', 0, "0b11111111"}, // format(255, ' =#b')
        {7, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PFX | kr_print_flag_sep('_'), ' ', 8, "0b   111"}, // format(7, ' =#8_b')
        {255, 8, 'a', PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), ' ', 12, "       0o377"}, // format(255, '#12_o')
        {1073741823, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 3, " 0o7777777777"}, // format(1073741823, '< #3o')
        {1234, 2, 'a', PFX, ' ', 3, "0b10011010010"}, // format(1234, '#3b')
        {-7, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, ' ', 1, "-0x7"}, // format(-7, '^+#1x')
        {7, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | PFX | kr_print_flag_sep('_'), ' ', 15, "+0b         111"}, // format(7, '=+#15_b')
        {-1073741824, 2, 'a', PRINT_FLAG_LEFT_ADJUST | PFX, ' ', 1, "-0b1000000000000000000000000000000"}, // format(-1073741824, '<#1b')
        {255, 16, 'a', PFX, '0', 7, "0000xff"}, // format(255, '0>#7x')
        {-255, 8, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 12, "        -377"}, // format(-255, '+12_o')
        {1073741823, 10, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 9, " 1_073_741_823"}, // format(1073741823, ' > 9_d')
        {255, 10, 'a', PRINT_FLAG_CENTER_ADJUST | kr_print_flag_sep(','), ' ', 9, "   255   "}, // format(255, ' ^9,d')
        {1, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | kr_print_flag_sep(','), ' ', 7, "      1"}, // format(1, ' =7,d')
        {65535, 8, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 3, " 17_7777"}, // format(65535, ' > 3_o')
        {-1234, 8, 'a', PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, "-0o2322"}, // format(-1234, ' #o')
        {1234, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), '0', 10, "+4D2000000"}, // format(1234, '0<+10_X')
        {0, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, ' ', 1, "+0"}, // format(0, ' =+1o')
        {-1073741824, 16, 'A', PRINT_FLAG_CENTER_ADJUST | kr_print_flag_sep('_'), ' ', 12, " -4000_0000 "}, // format(-1073741824, ' ^12_X')
        {0, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 0, "+0"}, // format(0, '=+_d')
        {7, 16, 'A', PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), '*', 15, "*********** 0X7"}, // format(7, '*> #15_X')
        {-7, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 0, "-7"}, // format(-7, ' ^ x')
        {0, 16, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN | PFX, ' ', 3, " 0x0"}, // format(0, '= #3x')
        {65535, 16, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), '0', 3, "+ffff"}, // format(65535, '0=+3_x')
        {1, 8, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), ' ', 12, "    +0o1    "}, // format(1, ' ^+#12_o')
        {1, 8, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 9, "1        "}, // format(1, ' <9o')
        {255, 10, 'a', PRINT_FLAG_LEFT_ADJUST | kr_print_flag_sep('_'), '*', 9, "255******"}, // format(255, '*<9_d')
        {255, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, '0', 8, "0+0xff00"}, // format(255, '0^+#8x')
        {-1073741824, 16, 'A', PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), ' ', 0, "-0X4000_0000"}, // format(-1073741824, ' #_X')
        {1, 2, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), '0', 8, "000000 1"}, // format(1, '0> 8_b')
        {1, 16, 'A', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | PFX | kr_print_flag_sep('_'), '0', 9, "+0X0_0001"}, // format(1, '0=+#9_X')
        {1, 10, 'a', kr_print_flag_sep(','), ' ', 15, "              1"}, // format(1, '15,d')
        {0, 10, 'a', PRINT_FLAG_PAD_AFTER_SIGN, ' ', 0, "0"}, // format(0, ' =d')
        {-7, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), '0', 7, "00-7000"}, // format(-7, '0^+7_x')
        {7, 8, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), ' ', 15, "     +0o7      "}, // format(7, '^+#15_o')
        {-1073741824, 2, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, '0', 3, "-0b1000000000000000000000000000000"}, // format(-1073741824, '0<+#3b')
        {1, 8, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 3, "  1"}, // format(1, ' 3o')
        {0, 2, 'a', PFX | kr_print_flag_sep('_'), ' ', 8, "     0b0"}, // format(0, '#8_b')
        {255, 10, 'a', 0, ' ', 12, "         255"}, // format(255, '12d')
        {-255, 10, 'a', PRINT_FLAG_CENTER_ADJUST | kr_print_flag_sep(','), ' ', 0, "-255"}, // format(-255, ' ^,d')
        {-255, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 0, "-FF"}, // format(-255, ' < _X')
        {-7, 2, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 3, "-111"}, // format(-7, ' 3_b')
        {1234, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), '*', 9, "**+4D2***"}, // format(1234, '*^+9_X')
        {1, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, '0', 10, "000+0x1000"}, // format(1, '0^+#10x')
        {-1, 2, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), ' ', 15, "-0b1           "}, // format(-1, '< #15_b')
        {710836643, 16, 'a', 0, ' ', 0, "2a5e81a3"}, // format(710836643, 'x')
        {7, 16, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 12, "          +7"}, // format(7, '+12_x')
        {-7, 10, 'a', kr_print_flag_sep('_'), ' ', 12, "          -7"}, // format(-7, '12_d')
        {255, 16, 'A', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, '*', 3, " FF"}, // format(255, '*= 3X')
        {1073741823, 16, 'a', kr_print_flag_sep('_'), '0', 0, "3fff_ffff"}, // format(1073741823, '0>_x')
        {-7, 16, 'A', PRINT_FLAG_SPACE_SIGN | PFX, '0', 0, "-0X7"}, // format(-7, '0> #X')
        {65535, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 10, "   FFFF   "}, // format(65535, '^ 10_X')
        {-1234, 16, 'A', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | PFX | kr_print_flag_sep('_'), '0', 12, "-0X0000_04D2"}, // format(-1234, '0=+#12_X')
        {-7, 10, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep(','), ' ', 9, "       -7"}, // format(-7, '+9,d')
        {65535, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, '0', 8, "+1111111111111111"}, // format(65535, '+08b')
        {0, 16, 'a', PRINT_FLAG_SPACE_SIGN, '*', 8, "****** 0"}, // format(0, '*> 8x')
        {1, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), ' ', 12, "     0X1    "}, // format(1, ' ^ #12_X')
        {1, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), ' ', 9, "     +0o1"}, // format(1, '>+#9_o')
        {1073741823, 2, 'a', PRINT_FLAG_LEFT_ADJUST | PFX, '0', 12, "0b111111111111111111111111111111"}, // format(1073741823, '0<#12b')
        {255, 16, 'A', PRINT_FLAG_SPACE_SIGN, ' ', 8, "      FF"}, // format(255, ' 8X')
        {65535, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, '*', 1, "+0XFFFF"}, // format(65535, '*<+#1X')
        {-255, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PFX | PRINT_FLAG_OCTAL_LETTER | kr_print_flag_sep('_'), '*', 7, "-0o377*"}, // format(-255, '*<#7_o')
        {-255, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 1, "-11111111"}, // format(-255, '= 1b')
        {-7, 10, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep('_'), ' ', 12, "          -7"}, // format(-7, '>+12_d')
        {255, 10, 'a', PRINT_FLAG_SHOW_SIGN | kr_print_flag_sep(','), '*', 10, "******+255"}, // format(255, '*>+10,d')
        {-1234, 16, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 3, "-4d2"}, // format(-1234, ' 3_x')
        {1, 8, 'a', kr_print_flag_sep('_'), ' ', 9, "        1"}, // format(1, '>9_o')
        {1073741823, 16, 'A', PRINT_FLAG_PAD_AFTER_SIGN | PFX | kr_print_flag_sep('_'), ' ', 7, "0X3FFF_FFFF"}, // format(1073741823, ' =#7_X')
        {-7, 16, 'a', PRINT_FLAG_LEFT_ADJUST, '0', 12, "-70000000000"}, // format(-7, '0<12x')
        {-1234, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 12, "     -0o2322"}, // format(-1234, '>+#12o')
        {1073741823, 16, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN | PFX, '0', 0, "+0x3fffffff"}, // format(1073741823, '+#0x')
        {65535, 16, 'A', PRINT_FLAG_CENTER_ADJUST | PFX | kr_print_flag_sep('_'), ' ', 10, "  0XFFFF  "}, // format(65535, '^#10_X')
        {1, 16, 'a', PRINT_FLAG_SHOW_SIGN | PFX, ' ', 7, "   +0x1"}, // format(1, '>+#7x')
        {1, 2, 'a', PRINT_FLAG_SHOW_SIGN, '0', 12, "0000000000+1"}, // format(1, '0>+12b')
        {-1234, 16, 'a', kr_print_flag_sep('_'), '*', 3, "-4d2"}, // format(-1234, '*>3_x')
        {1, 8, 'a', PRINT_FLAG_SHOW_SIGN, ' ', 8, "      +1"}, // format(1, '>+8o')
        {-255, 16, 'a', PRINT_FLAG_SPACE_SIGN | PFX | kr_print_flag_sep('_'), ' ', 3, "-0xff"}, // format(-255, '> #3_x')
        {1, 16, 'A', 0, '*', 9, "********1"}, // format(1, '*>9X')
        {-255, 16, 'A', PRINT_FLAG_SHOW_SIGN, '0', 7, "0000-FF"}, // format(-255, '0>+7X')
        {1234, 2, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SHOW_SIGN, ' ', 1, "+10011010010"}, // format(1234, '=+1b')
        {-7, 16, 'a', PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 12, "          -7"}, // format(-7, ' > 12_x')
        {-255, 10, 'a', PRINT_FLAG_CENTER_ADJUST | kr_print_flag_sep(','), ' ', 1, "-255"}, // format(-255, ' ^1,d')
        {1073741823, 16, 'a', kr_print_flag_sep('_'), ' ', 10, " 3fff_ffff"}, // format(1073741823, '>10_x')
        {-255, 16, 'a', PRINT_FLAG_PAD_AFTER_SIGN | PRINT_FLAG_SPACE_SIGN | kr_print_flag_sep('_'), ' ', 12, "-         ff"}, // format(-255, ' = 12_x')
        {7, 16, 'a', PRINT_FLAG_CENTER_ADJUST | PFX, '0', 15, "0000000x7000000"}, // format(7, '0^#15x')
    };
    for (const auto &c : cases) {
        // The table has no precision column, because a format() spec for integers allows none; 0
        // asks for no minimum digit count.
        EXPECT_EQ(pint(small(c.v), c.base, c.base_char, c.flags, c.fill, c.width, 0), c.want) << c.want;
    }
}

TEST(PrintInt, PercentOperatorAgainstCpython) {
    // Random '%' directives as the % operator passes them on: flags, width
    // and a precision that is a minimum digit count.
    const unsigned PFX = PRINT_FLAG_SHOW_PREFIX;
    struct {
        kr_int_t v;
        unsigned base;
        int base_char;
        // When a directive has both a minus and a zero flag, the row carries LEFT_ADJUST with a
        // space fill and leaves the zero out, as for %-01.8d. Plus and space, by contrast, are
        // both passed on, and the printer lets the plus win: 1234 in 6 columns gives +1234 and a
        // trailing space.
        unsigned flags;
        // Neither sign nor prefix counts toward the precision: -1 in hex with precision 2 is
        // -0x01, and the width of 6 then adds one space in front.
        char fill;
        // Precision and zero fill can meet, and the larger demand decides: -1 in octal with width
        // 6 and precision 2 is -00001, while 1 with width 4 and precision 8 keeps all eight digits
        // in +0o00000001.
        int width, prec;
        // Precision sets how many digits a zero shows: 00 for a precision of 2, 00000 for 5, and
        // still one digit when the precision is 0.
        const char *want;
    } cases[] = {
        {1, 16, 'A', PRINT_FLAG_SHOW_SIGN | PFX, ' ', 1, 8, "+0X00000001"}, // '%#+1.8X' % 1
        {-1073741824, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, ' ', 9, 5, "-0X40000000"}, // '%#+-9.5X' % -1073741824
        {7, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 1, 8, "00000007"}, // '%-01.8d' % 7
        {1, 8, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 4, 0, "   1"}, // '% 4o' % 1
        {7, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, ' ', 0, 0, "+0X7"}, // '%#+-X' % 7
        {7, 8, 'a', 0, ' ', 0, 8, "00000007"}, // '%.8o' % 7
        {1234, 16, 'A', 0, ' ', 0, 3, "4D2"}, // '%.3X' % 1234
        {-1073741824, 10, 'a', 0, ' ', 4, 2, "-1073741824"}, // '%4.2d' % -1073741824
        {1073741823, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 6, 8, "1073741823"}, // '%-6.8d' % 1073741823
        {-1, 16, 'a', PFX, ' ', 6, 2, " -0x01"}, // '%#6.2x' % -1
        {1234, 8, 'a', 0, ' ', 0, 0, "2322"}, // '%o' % 1234
        {1073741823, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 4, 3, "1073741823"}, // '%-04.3d' % 1073741823
        {-1073741824, 8, 'a', 0, ' ', 12, 2, "-10000000000"}, // '%12.2o' % -1073741824
        {0, 10, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 9, 0, "        0"}, // '% 9d' % 0
        {1234, 8, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 0, 8, "00002322"}, // '%-0.8o' % 1234
        {7, 16, 'a', 0, ' ', 12, 0, "           7"}, // '%12x' % 7
        {-1, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 0, 8, "-00000001"}, // '%+-0.8d' % -1
        {-1, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 1, 0, "-1"}, // '%+-1.0x' % -1
        {-98765, 10, 'a', 0, ' ', 1, 5, "-98765"}, // '%1.5d' % -98765
        {1073741823, 8, 'a', PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | PRINT_FLAG_PAD_AFTER_SIGN, '0', 0, 2, " 0o7777777777"}, // '% #0.2o' % 1073741823
        {7, 8, 'a', PRINT_FLAG_SPACE_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 4, 2, " 0o07"}, // '% #4.2o' % 7
        {0, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 12, 0, "0           "}, // '%-012.0d' % 0
        {-1073741824, 10, 'a', 0, ' ', 9, 0, "-1073741824"}, // '%9.0d' % -1073741824
        {1234, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 6, 1, "+1234 "}, // '% +-6.1d' % 1234
        {1, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | PRINT_FLAG_PAD_AFTER_SIGN, '0', 4, 8, "+0o00000001"}, // '%#+04.8o' % 1
        {-1073741824, 16, 'A', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 4, 8, "-40000000"}, // '% +4.8X' % -1073741824
        {-98765, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | PRINT_FLAG_PAD_AFTER_SIGN, '0', 6, 5, "-0o300715"}, // '%#+06.5o' % -98765
        {1, 16, 'A', 0, ' ', 4, 5, "00001"}, // '%4.5X' % 1
        {7, 16, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 12, 0, "           7"}, // '% 12x' % 7
        {1, 10, 'a', 0, ' ', 12, 3, "         001"}, // '%12.3d' % 1
        {-98765, 16, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 0, 5, "-181cd"}, // '% +.5x' % -98765
        {1, 8, 'a', 0, ' ', 12, 1, "           1"}, // '%12.1o' % 1
        {-1, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PFX, ' ', 6, 5, "-0X00001"}, // '%#-06.5X' % -1
        {0, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0, "+0o0"}, // '%#+-o' % 0
        {-7, 8, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 12, 8, "-00000007   "}, // '%-12.8o' % -7
        {1, 16, 'A', PFX, ' ', 12, 0, "         0X1"}, // '%#12X' % 1
        {7, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 12, 2, "07          "}, // '%-012.2d' % 7
        {1073741823, 16, 'A', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 1, 2, "+3FFFFFFF"}, // '%+01.2X' % 1073741823
        {7, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER | PRINT_FLAG_PAD_AFTER_SIGN, '0', 12, 0, "+0o000000007"}, // '%#+012o' % 7
        {-98765, 16, 'A', PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 1, 3, "-181CD"}, // '% 01.3X' % -98765
        {7, 16, 'A', PRINT_FLAG_SPACE_SIGN, ' ', 4, 8, " 00000007"}, // '% 4.8X' % 7
        {-7, 16, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 9, 2, "      -07"}, // '% +9.2x' % -7
        {1, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PFX, ' ', 9, 5, "+0X00001 "}, // '%#+-9.5X' % 1
        {-255, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 4, 3, "-0FF"}, // '%+-4.3X' % -255
        {-98765, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 6, 8, "-00300715"}, // '% -06.8o' % -98765
        {-98765, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PFX, ' ', 6, 2, "-0X181CD"}, // '%#-06.2X' % -98765
        {-98765, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 4, 2, "-300715"}, // '% -4.2o' % -98765
        {-255, 8, 'a', 0, ' ', 9, 0, "     -377"}, // '%9o' % -255
        {-1, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 4, 1, "-1  "}, // '% -4.1X' % -1
        {-7, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN, ' ', 6, 3, "-007  "}, // '%+-6.3d' % -7
        {255, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 1, 0, " FF"}, // '% -1.0X' % 255
        {1, 8, 'a', 0, ' ', 6, 3, "   001"}, // '%6.3o' % 1
        {1073741823, 8, 'a', PRINT_FLAG_SHOW_SIGN, ' ', 12, 5, " +7777777777"}, // '%+12.5o' % 1073741823
        {0, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 0, 0, "0"}, // '%-0d' % 0
        {7, 16, 'A', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 9, 0, "+00000007"}, // '% +09X' % 7
        {-1073741824, 16, 'A', PFX, ' ', 12, 0, " -0X40000000"}, // '%#12X' % -1073741824
        {255, 16, 'a', PFX, ' ', 1, 1, "0xff"}, // '%#1.1x' % 255
        {-98765, 16, 'A', 0, ' ', 12, 3, "      -181CD"}, // '%12.3X' % -98765
        {-1073741824, 10, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 12, 2, " -1073741824"}, // '% 12.2d' % -1073741824
        {1234, 8, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 9, 2, "2322     "}, // '%-9.2o' % 1234
        {1, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 4, 0, "0o1 "}, // '%#-04.0o' % 1
        {-7, 8, 'a', PRINT_FLAG_SPACE_SIGN, ' ', 9, 1, "       -7"}, // '% 9.1o' % -7
        {0, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX, ' ', 0, 0, " 0X0"}, // '% #-X' % 0
        {1, 16, 'a', 0, ' ', 6, 8, "00000001"}, // '%6.8x' % 1
        {255, 16, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 1, 1, "+ff"}, // '% +01.1x' % 255
        {1234, 16, 'a', 0, ' ', 12, 1, "         4d2"}, // '%12.1x' % 1234
        {-1, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN, '0', 6, 2, "-00001"}, // '%06.2o' % -1
        {-1, 16, 'a', 0, ' ', 0, 0, "-1"}, // '%x' % -1
        {-98765, 10, 'a', PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 9, 2, "-00098765"}, // '% 09.2d' % -98765
        {0, 10, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 9, 2, "00       "}, // '%-09.2d' % 0
        {-1, 16, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 0, 8, "-00000001"}, // '%+0.8x' % -1
        {0, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 9, 1, " 0       "}, // '% -9.1X' % 0
        {-7, 16, 'a', PRINT_FLAG_SPACE_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 1, 2, "-07"}, // '% 01.2x' % -7
        {1234, 16, 'A', PRINT_FLAG_LEFT_ADJUST, ' ', 9, 5, "004D2    "}, // '%-9.5X' % 1234
        {-255, 16, 'a', 0, ' ', 12, 0, "         -ff"}, // '%12x' % -255
        {-7, 8, 'a', PRINT_FLAG_PAD_AFTER_SIGN, '0', 1, 0, "-7"}, // '%01o' % -7
        {1234, 10, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 12, 3, "       +1234"}, // '% +12.3d' % 1234
        {0, 16, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 1, 5, "00000"}, // '%-01.5x' % 0
        {-255, 10, 'a', 0, ' ', 1, 1, "-255"}, // '%1.1d' % -255
        {-98765, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 12, 8, "-00098765   "}, // '% +-12.8d' % -98765
        {7, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 12, 3, " 007        "}, // '% -012.3x' % 7
        {0, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 1, 0, "0o0"}, // '%#-01.0o' % 0
        {-98765, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PFX, ' ', 9, 0, "-0x181cd "}, // '%#-09.0x' % -98765
        {-1, 16, 'A', PRINT_FLAG_SHOW_SIGN, ' ', 4, 2, " -01"}, // '%+4.2X' % -1
        {-255, 10, 'a', 0, ' ', 0, 0, "-255"}, // '%d' % -255
        {1234, 16, 'A', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN | PFX, ' ', 1, 5, "+0X004D2"}, // '% #+1.5X' % 1234
        {-1073741824, 10, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_PAD_AFTER_SIGN, '0', 4, 1, "-1073741824"}, // '%+04.1d' % -1073741824
        {0, 10, 'a', 0, ' ', 1, 1, "0"}, // '%1.1d' % 0
        {-255, 10, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 6, 8, "-00000255"}, // '% -6.8d' % -255
        {255, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 4, 2, " ff "}, // '% -04.2x' % 255
        {-7, 16, 'A', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 12, 5, "-00007      "}, // '% -12.5X' % -7
        {0, 16, 'A', 0, ' ', 1, 5, "00000"}, // '%1.5X' % 0
        {1073741823, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 12, 0, "+7777777777 "}, // '% +-12o' % 1073741823
        {0, 8, 'a', PRINT_FLAG_SHOW_SIGN | PFX | PRINT_FLAG_OCTAL_LETTER, ' ', 9, 0, "     +0o0"}, // '%#+9.0o' % 0
        {1073741823, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN, ' ', 6, 1, " 7777777777"}, // '% -06.1o' % 1073741823
        {-98765, 16, 'A', 0, ' ', 0, 0, "-181CD"}, // '%X' % -98765
        {255, 16, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SPACE_SIGN | PFX, ' ', 1, 2, " 0xff"}, // '% #-1.2x' % 255
        {-1073741824, 8, 'a', PRINT_FLAG_LEFT_ADJUST, ' ', 6, 5, "-10000000000"}, // '%-06.5o' % -1073741824
        {1, 8, 'a', PRINT_FLAG_LEFT_ADJUST | PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 0, 0, "+1"}, // '% +-o' % 1
        {7, 8, 'a', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_SPACE_SIGN, ' ', 4, 1, "  +7"}, // '% +4.1o' % 7
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pint(small(c.v), c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.want) << c.want;
    }
}

TEST(Printf, CompressedTexts) {
    // With an empty table the loop would check nothing and still pass, so the test reports itself
    // as skipped.
    if (kr_message_source_count == 0) {
        GTEST_SKIP() << "the build has no messages yet";
    }
    for (size_t i = 0; i < kr_message_source_count; ++i) {
        // Holds a message in its packed form next to the plain text it must expand to.
        const auto &m = kr_message_sources[i];
        std::string text = m.text;
        EXPECT_EQ(fmt("%S", m.message), text);
        // substr also takes care of texts shorter than three, returning what there is, and the bar
        // shows that nothing follows the third character.
        EXPECT_EQ(fmt("%.3S|", m.message), text.substr(0, 3) + "|");
        // Keeps the subtraction below from going under zero: size() is unsigned, so 300 minus a
        // longer length would wrap to a huge count of spaces.
        if (text.size() < 300) {
            // %S has to know the expanded length before it writes the first space, because the
            // padding comes in front of the text.
            EXPECT_EQ(fmt("%300S", m.message), std::string(300 - text.size(), ' ') + text);
        }
        // kr_cprintf uses the message itself as the format, so a text with a percent sign would
        // ask for arguments that this call does not pass. Such texts are covered by the %S checks
        // only.
        if (text.find('%') == std::string::npos) {
            string_sink sink;
            // The count is compared with the length of the plain text, so it must count expanded
            // characters, not packed bytes.
            EXPECT_EQ(kr_cprintf(&sink.print, m.message), static_cast<int>(text.size()));
            EXPECT_EQ(sink.out, text);
        }
    }
}

TEST(Printf, ConsoleSinkFallsBackToTheKernelConsole) {
    // Without the serial layer linked, the console sink writes the kernel
    // console (standard error on the simulated board).
    testing::internal::CaptureStderr();
    int n = kr_printf(&kr_plat_print, "x%dy %s\n", 5, "z");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x5y z\n");
    // Six characters: x, 5, y, a space, z and the newline.
    EXPECT_EQ(n, 6);
    // Entry 0 exists only when the table is not empty.
    if (kr_message_source_count != 0) {
        // Reading the captured text ended the first capture, so a second one has to start before
        // this call writes.
        testing::internal::CaptureStderr();
        serial_write_compressed(kr_message_sources[0].message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kr_message_sources[0].text);
    }
}

TEST(PrintDeathTest, InternalFaults) {
    // The threadsafe style starts the test program afresh for a death check instead of only
    // forking it, so the child does not inherit a state half held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process; the check passes when the child dies and its error
    // output contains "abort". The letter y is no directive of this printer.
    EXPECT_DEATH(fmt("%y", 1), "abort");
    // Base 7 is none of the bases 2, 8, 10 and 16 that the tables use, and it ends the program
    // instead of printing something.
    EXPECT_DEATH(pint(small(1), 7, 'a', 0, ' ', 0, 0), "abort");
}

} // namespace
