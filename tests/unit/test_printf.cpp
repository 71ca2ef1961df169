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

struct string_sink {
    std::string out;
    int calls = 0;
    kr_print_t print{this, [](void *data, const char *str, size_t len) {
                         auto *self = static_cast<string_sink *>(data);
                         self->out.append(str, len);
                         ++self->calls;
                     }};
};

// kr_printf into a string; also checks the returned count.
std::string fmt(const char *format, ...) {
    string_sink sink;
    va_list args;
    va_start(args, format);
    int n = kr_vprintf(&sink.print, format, args);
    va_end(args);
    EXPECT_EQ(n, static_cast<int>(sink.out.size())) << format;
    return sink.out;
}

std::string pad(const char *s, unsigned flags, char fill, int width) {
    string_sink sink;
    int n = kr_print_strn(&sink.print, s, strlen(s), flags, fill, width);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

std::string pint(kr_obj_t x, unsigned base, int base_char, unsigned flags, char fill, int width, int prec) {
    string_sink sink;
    int n = kr_print_kr_int(&sink.print, x, base, base_char, flags, fill, width, prec);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

std::string pfloat(float f, char kind, unsigned flags, char fill, int width, int prec) {
    string_sink sink;
    int n = kr_print_float(&sink.print, f, kind, flags, fill, width, prec);
    EXPECT_EQ(n, static_cast<int>(sink.out.size()));
    return sink.out;
}

kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }

TEST(Printf, Integers) {
    EXPECT_EQ(fmt("%5d", -42), "  -42");
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%-5d|", 7), "7    |");
    EXPECT_EQ(fmt("%+d", 0), "+0");
    EXPECT_EQ(fmt("% d", 3), " 3");
    EXPECT_EQ(fmt("%+05d", 42), "+0042");
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%d", INT_MAX), "2147483647");
    EXPECT_EQ(fmt("%ld", -1), "-1");
    EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt("%+u", 5u), "5"); // only %d prints a sign
    EXPECT_EQ(fmt("%x", 255), "ff");
    EXPECT_EQ(fmt("%X", 255), "FF");
    EXPECT_EQ(fmt("%08x", 0xbeefu), "0000beef");
    EXPECT_EQ(fmt("%x", 0), "0");
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)), "0x1234");
    EXPECT_EQ(fmt("%P", reinterpret_cast<void *>(0xabc)), "0xABC");
}

TEST(Printf, DecimalFlagsAndWidthsAgainstCpython) {
    // Every flag combination and width with the edge values; expected texts
    // are CPython's '%' operator with the same directive.
    const int values[] = {0, 7, -7, 123456, INT_MIN, INT_MAX};
    struct {
        const char *format;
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
            EXPECT_EQ(fmt(c.format, values[i]), c.want[i]) << c.format << " " << values[i];
        }
    }
}

TEST(Printf, TextsAndMisc) {
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(fmt("%.3s", static_cast<const char *>(nullptr)), "(nu");
    EXPECT_EQ(fmt("[%6s|%-6s]", "ab", "cd"), "[    ab|cd    ]");
    EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
    EXPECT_EQ(fmt("%.*s", -3, "abc"), ""); // a negative precision counts as 0
    EXPECT_EQ(fmt("%q", static_cast<qstr>(KR_QSTR___name__)), "__name__");
    EXPECT_EQ(fmt("%.2q", static_cast<qstr>(KR_QSTR___name__)), "__");
    EXPECT_EQ(fmt("%10q|", static_cast<qstr>(KR_QSTR_len)), "       len|");
    EXPECT_EQ(fmt("%b %b", 0, 7), "false true");
    EXPECT_EQ(fmt("%6b|", 1), "  true|");
    EXPECT_EQ(fmt("%c%c", 'A', 'B' + 256), "AB");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("abc%"), "abc");
    EXPECT_EQ(fmt("a%5"), "a");
    EXPECT_EQ(fmt(""), "");
}

TEST(Printf, PlainTextGoesOutInOnePiece) {
    string_sink sink;
    kr_printf(&sink.print, "hello, %s! bye", "you");
    EXPECT_EQ(sink.out, "hello, you! bye");
    EXPECT_EQ(sink.calls, 3);
}

TEST(Printf, Floats) {
    EXPECT_EQ(fmt("%.3f", 1.5), "1.500");
    EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(fmt("%g", 0.0001), "0.0001");
    EXPECT_EQ(fmt("%g", 1e-5), "1e-05");
    EXPECT_EQ(fmt("%g", 123456789.0), "1.23457e+08");
    EXPECT_EQ(fmt("%G", 1e-5), "1E-05");
    EXPECT_EQ(fmt("%f", 0.1), "0.100000");
    EXPECT_EQ(fmt("%.2f", -2.5e-3), "-0.00");
    EXPECT_EQ(fmt("%.0f", 7.0), "7");
    EXPECT_EQ(fmt("%10.3e", -0.00123), "-1.230e-03");
    EXPECT_EQ(fmt("%+08.2f", 3.14159), "+0003.14");
    EXPECT_EQ(fmt("%.9g", 0.1), "0.100000001");
    EXPECT_EQ(fmt("%g %g", 100000.0, 1e6), "100000 1e+06");
    EXPECT_EQ(fmt("%.3g", 1234.5), "1.23e+03");
    EXPECT_EQ(fmt("%e", 0.0), "0.000000e+00");
    EXPECT_EQ(fmt("%f", -0.0), "-0.000000");
    EXPECT_EQ(fmt("%.1e", 9.96), "1.0e+01");
    EXPECT_EQ(fmt("%E", 1e-10), "1.000000E-10");
    EXPECT_EQ(fmt("%.0e", 5.5e10), "5e+10");
    EXPECT_EQ(fmt("%f %F", __builtin_inf(), -__builtin_inf()), "inf -INF");
    EXPECT_EQ(fmt("%g", __builtin_nan("")), "nan");
    // Runtime rules: at most 9 significant digits, then zeros; a fixed form
    // that would not fit its 32-byte buffer is written in the g form.
    EXPECT_EQ(fmt("%.12f", 0.1), "0.100000001000");
    EXPECT_EQ(fmt("%f", 3e38), "3e+38");
}

TEST(Printf, FloatFlags) {
    EXPECT_EQ(pfloat(1.0f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1.0");
    EXPECT_EQ(pfloat(1.5f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1.5");
    EXPECT_EQ(pfloat(1e20f, 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1e+20");
    EXPECT_EQ(pfloat(1e20f, 'G', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "1E+20");
    EXPECT_EQ(pfloat(__builtin_inff(), 'g', PRINT_FLAG_ALWAYS_DECIMAL, ' ', 0, -1), "inf");
    EXPECT_EQ(pfloat(0.3f, 'f', PRINT_FLAG_ADD_PERCENT, ' ', 0, 1), "0.3%"); // the caller scales by 100
    EXPECT_EQ(pfloat(-2.5f, 'f', PRINT_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0002.50");
    EXPECT_EQ(pfloat(2.5f, 'f', PRINT_FLAG_SHOW_SIGN | PRINT_FLAG_CENTER_ADJUST, '*', 9, 1), "**+2.5***");
    EXPECT_EQ(pfloat(2.5f, 'e', PRINT_FLAG_SPACE_SIGN, ' ', 0, 2), " 2.50e+00");
}

TEST(PrintStrn, Padding) {
    EXPECT_EQ(pad("ab", PRINT_FLAG_CENTER_ADJUST, ' ', 5), " ab  ");
    EXPECT_EQ(pad("ab", PRINT_FLAG_CENTER_ADJUST, '-', 6), "--ab--");
    EXPECT_EQ(pad("ab", PRINT_FLAG_LEFT_ADJUST, '.', 4), "ab..");
    EXPECT_EQ(pad("ab", 0, '\0', 4), "  ab");
    EXPECT_EQ(pad("abc", 0, ' ', 2), "abc");
    EXPECT_EQ(pad("", 0, '0', 3), "000");
    EXPECT_EQ(pad("x", 0, ' ', 40), std::string(39, ' ') + "x");
    EXPECT_EQ(pad("7", 0, '0', 35), std::string(34, '0') + "7");
}

TEST(PrintStrn, PaddingRunsOfSixteen) {
    string_sink sink;
    kr_print_strn(&sink.print, "x", 1, 0, ' ', 40);
    EXPECT_EQ(sink.calls, 4); // 16 + 16 + 7 spaces, then the text
    string_sink other;
    kr_print_strn(&other.print, "x", 1, 0, '*', 4);
    EXPECT_EQ(other.calls, 4); // other fills go one at a time
}

TEST(PrintStrn, ZeroPaddingContinuesTheGrouping) {
    unsigned comma = kr_print_flag_sep(',');
    unsigned under = kr_print_flag_sep('_');
    // CPython: format(1234, '07,'), '08,', '010,', '011,', '012,'.
    EXPECT_EQ(pad("1,234", comma, '0', 7), "001,234");
    EXPECT_EQ(pad("1,234", comma, '0', 8), "0,001,234");
    EXPECT_EQ(pad("1,234", comma, '0', 10), "00,001,234");
    EXPECT_EQ(pad("1,234", comma, '0', 11), "000,001,234");
    EXPECT_EQ(pad("1,234", comma, '0', 12), "0,000,001,234");
    // format(0x10000, '08_x'), '010_x', '015_x'.
    EXPECT_EQ(pad("1_0000", under, '0', 8), "001_0000");
    EXPECT_EQ(pad("1_0000", under, '0', 10), "0_0001_0000");
    EXPECT_EQ(pad("1_0000", under, '0', 15), "0_0000_0001_0000");
    // A separator with another fill is just a fill.
    EXPECT_EQ(pad("1,234", comma, ' ', 7), "  1,234");
}

TEST(PrintInt, AgainstCpythonFormat) {
    const unsigned comma = kr_print_flag_sep(',');
    const unsigned under = kr_print_flag_sep('_');
    const unsigned PFX = PRINT_FLAG_SHOW_PREFIX;
    const unsigned PAS = PRINT_FLAG_PAD_AFTER_SIGN;
    struct {
        kr_int_t v;
        unsigned base;
        int base_char;
        unsigned flags;
        char fill;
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
        EXPECT_EQ(pint(small(c.v), c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.want) << c.want;
    }
    EXPECT_EQ(pint(kr_const_true, 10, 'a', 0, ' ', 0, 0), "1");
    EXPECT_EQ(pint(kr_const_false, 16, 'a', PFX, ' ', 0, 0), "0x0");
}

TEST(Printf, CompressedTexts) {
    if (kr_message_source_count == 0) {
        GTEST_SKIP() << "the build has no messages yet";
    }
    for (size_t i = 0; i < kr_message_source_count; ++i) {
        const auto &m = kr_message_sources[i];
        std::string text = m.text;
        EXPECT_EQ(fmt("%S", m.message), text);
        EXPECT_EQ(fmt("%.3S|", m.message), text.substr(0, 3) + "|");
        if (text.size() < 300) {
            EXPECT_EQ(fmt("%300S", m.message), std::string(300 - text.size(), ' ') + text);
        }
        if (text.find('%') == std::string::npos) {
            string_sink sink;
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
    EXPECT_EQ(n, 6);
    if (kr_message_source_count != 0) {
        testing::internal::CaptureStderr();
        serial_write_compressed(kr_message_sources[0].message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kr_message_sources[0].text);
    }
}

TEST(PrintDeathTest, InternalFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fmt("%y", 1), "abort");
    EXPECT_DEATH(pint(small(1), 7, 'a', 0, ' ', 0, 0), "abort");
}

} // namespace
