// String builders: growth rule, fixed buffers that refuse to overrun,
// UTF-8 encoding, insertion and cutting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vstr.h"
#include "thread_stack.h"

namespace {

// Checks the vstr_t builder by comparing its length, allocated size and bytes after each step with
// values worked out by hand. The fixture sets up a 32 KiB garbage-collected heap before a test and
// takes it down afterwards, so a heap builder draws its memory from that arena. Calls that must
// fail go through raised(), which turns the non-local jump into an exception type the test can
// compare. After a refused call the same builder is used again, because a failure has to leave it
// as it was.
class Vstr : public ::testing::Test {
  protected:
    alignas(16) static inline uint8_t arena[32 * 1024];
    void SetUp() override {
        // The collector scans the machine stack up to its top.
        use_thread_stack();
        gc_init(arena, arena + sizeof arena);
    }
    void TearDown() override { gc_deinit(); }

    static std::string text(vstr_t *v) { return std::string(v->buf, v->len); }
};

// The exception type a call raised, or null when it returned.
template <typename F> const kr_obj_type_t *raised(F &&fn) {
    // nlr_push returns 0 when the buffer is armed and non-zero when a raise jumps back to it, so
    // the code after the if runs only after a raise, with the exception object in ret_val. nlr_pop
    // belongs to the normal path alone.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return nullptr;
    }
    return kr_obj_get_type(reinterpret_cast<kr_obj_t>(nlr.ret_val));
}

TEST_F(Vstr, InitialSizes) {
    vstr_t v;
    vstr_init(&v, 0);
    // A request for 0 bytes still allocates one, so buf is a real heap block from the start.
    EXPECT_EQ(v.alloc, 1u);
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);
    EXPECT_GE(gc_nbytes(v.buf), 1u);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);

    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    // One byte more than the length is reserved: 5 + 1 = 6.
    EXPECT_EQ(v.alloc, 6u);
    EXPECT_EQ(std::string(v.buf, 5), std::string(5, '\0'));
    vstr_clear(&v);

    // Adding that extra byte to SIZE_MAX would wrap to 0, so the size has to be checked before
    // allocating.
    EXPECT_EQ(raised([&] { vstr_init_len(&v, SIZE_MAX); }), &kr_type_MemoryError);
}

TEST_F(Vstr, GrowthRule) {
    // (initial alloc, bytes already in, bytes requested) -> alloc after.
    struct {
        size_t init, have, want, alloc;
    } cases[] = {
        {1, 1, 1, 24},   // ((1 + 1) & ~7) + 24
        {4, 3, 1, 4},    // fits: no growth
        {8, 8, 1, 32},   // ((8 + 1) & ~7) + 24
        {16, 10, 30, 64}, // ((10 + 30) & ~7) + 24
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, c.init);
        // In each row have is no larger than init, so this call only moves len, and any growth
        // seen below comes from vstr_ensure_extra.
        vstr_add_len(&v, c.have);
        vstr_ensure_extra(&v, c.want);
        EXPECT_EQ(v.alloc, c.alloc) << c.init << " " << c.have << " " << c.want;
        EXPECT_GE(gc_nbytes(v.buf), c.alloc);
        vstr_clear(&v);
    }
}

TEST_F(Vstr, GrowthKeepsContentsAcrossManyAppends) {
    vstr_t v;
    vstr_init(&v, 0);
    std::string want;
    // Under the growth rule a full builder goes from 1 to 24, 48, 72 and so on, so 2000 appends
    // move through many reallocations, and each must carry the old bytes along.
    for (int i = 0; i < 2000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        vstr_add_byte(&v, static_cast<byte>(c));
        want += c;
    }
    EXPECT_EQ(text(&v), want);
    EXPECT_STREQ(vstr_null_terminated_str(&v), want.c_str());
    vstr_clear(&v);
}

TEST_F(Vstr, NullTerminationGrowsAFullBuilderByOne) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    ASSERT_EQ(v.alloc, 4u);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    // The growth is exactly one byte for the NUL; the general rule would have given ((4 + 1) & ~7)
    // + 24 = 24. The NUL lies past len, which stays 4.
    EXPECT_EQ(v.alloc, 5u);
    EXPECT_EQ(v.len, 4u);
    // With room left, nothing grows.
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abcd");
    EXPECT_EQ(v.alloc, 5u);
    vstr_clear(&v);
}

TEST_F(Vstr, ExtendGrowsAllocOnly) {
    vstr_t v;
    vstr_init(&v, 3);
    vstr_add_str(&v, "xy");
    char *fresh = vstr_extend(&v, 10);
    // The new room starts at the old alloc (3), not at len (2). It is compared with v.buf as it is
    // after the call, since growing may move the buffer.
    EXPECT_EQ(fresh, v.buf + 3);
    EXPECT_EQ(v.alloc, 13u);
    EXPECT_EQ(text(&v), "xy");
    vstr_clear(&v);
}

TEST_F(Vstr, FixedBufferRefusesToOverrun) {
    char storage[8];
    // The buffer is larger than the 4 bytes the builder is told about, so a write past its limit
    // would show as a lost '#'.
    memset(storage, '#', sizeof storage);
    vstr_t v;
    vstr_init_fixed_buf(&v, 4, storage);
    vstr_add_str(&v, "abc");
    // 3 + 2 exceeds 4, and the refusal is all or nothing: len must stay 3, or the single 'd' added
    // below would no longer fit.
    EXPECT_EQ(raised([&] { vstr_add_str(&v, "de"); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised([&] { vstr_add_char(&v, 0x20ac); }), &kr_type_RuntimeError); // 3 bytes, 1 left
    vstr_add_byte(&v, 'd');
    EXPECT_EQ(raised([&] { vstr_add_byte(&v, 'e'); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised([&] { vstr_ins_byte(&v, 0, 'e'); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised([&] { vstr_extend(&v, 1); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised([&] { vstr_null_terminated_str(&v); }), &kr_type_RuntimeError);
    EXPECT_EQ(std::string(storage, 8), "abcd####");
    EXPECT_EQ(v.buf, storage);

    vstr_fixed<6> f;
    vstr_add_str(&f.vstr, "hello");
    EXPECT_STREQ(vstr_null_terminated_str(&f.vstr), "hello");
    vstr_add_byte(&f.vstr, '!'); // the NUL was not counted: the sixth byte is free
    EXPECT_EQ(raised([&] { vstr_add_byte(&f.vstr, '!'); }), &kr_type_RuntimeError);
    EXPECT_EQ(std::string(f.storage, 6), "hello!");
}

TEST_F(Vstr, HugeRequestsRaiseMemoryErrorAndKeepTheBuilder) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "ok");
    char *buf = v.buf;
    // 2 + SIZE_MAX wraps to 1, which would look as if it fitted into the 4 bytes already there.
    EXPECT_EQ(raised([&] { vstr_ensure_extra(&v, SIZE_MAX); }), &kr_type_MemoryError);
    // Here the sum does not wrap, but the rounding does: 2 + (SIZE_MAX - 20) rounded down to a
    // multiple of 8, plus 24, comes to exactly 0.
    EXPECT_EQ(raised([&] { vstr_ensure_extra(&v, SIZE_MAX - 20); }), &kr_type_MemoryError);
    // The arithmetic is fine this time; the heap is simply far smaller than 1 GiB.
    EXPECT_EQ(raised([&] { vstr_add_len(&v, 1u << 30); }), &kr_type_MemoryError);
    EXPECT_EQ(raised([&] { vstr_extend(&v, SIZE_MAX); }), &kr_type_MemoryError);
    EXPECT_EQ(v.buf, buf);
    EXPECT_EQ(v.alloc, 4u);
    EXPECT_EQ(text(&v), "ok");
    vstr_clear(&v);
}

TEST_F(Vstr, Utf8Encoding) {
    // Expected bytes from CPython: chr(c).encode('utf-8').
    struct {
        // The rows sit on both sides of each change in length, from 1 to 4 bytes. For 0x20ac the
        // bits split into 0010, 000010 and 101100, giving e2 82 ac.
        uint32_t c;
        const char *bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7f, "\x7f"},
        {0x80, "\xc2\x80"},
        {0xe9, "\xc3\xa9"},
        {0x7ff, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20ac, "\xe2\x82\xac"},
        {0xffff, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x1f600, "\xf0\x9f\x98\x80"},
        {0x10ffff, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto &c : cases) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(text(&v), c.bytes) << std::hex << c.c;
        vstr_clear(&v);
    }
}

TEST_F(Vstr, CodePointsBeyondUnicodeAreAnInternalFault) {
    // The threadsafe style starts the test program afresh for the dying child, so the abort leaves
    // this process and its builder intact.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_DEATH(vstr_add_char(&v, 0x110000), "abort");
    vstr_clear(&v);
}

TEST_F(Vstr, InsertAndCut) {
    vstr_t v;
    vstr_init(&v, 2);
    vstr_add_str(&v, "bd");
    // The text goes "bd", "abd", "abcd", "abcde": position 4 equals the length there, so that
    // insert is an append.
    vstr_ins_byte(&v, 0, 'a');
    vstr_ins_byte(&v, 2, 'c');
    vstr_ins_byte(&v, 4, 'e');
    vstr_ins_byte(&v, 100, 'f'); // past the end appends
    vstr_ins_char(&v, 6, 0x167); // low byte only
    EXPECT_EQ(text(&v), "abcdefg");

    // (pos, n) cut out of "abcdefg".
    struct {
        size_t pos, n;
        const char *want;
    } cuts[] = {
        {0, 0, "abcdefg"}, {0, 2, "cdefg"}, {2, 3, "abfg"}, {5, 2, "abcde"},
        {5, 9, "abcde"},   {7, 1, "abcdefg"}, {9, 1, "abcdefg"}, {0, 7, ""},
        {3, SIZE_MAX, "abc"},
    };
    // A cut that reaches past the end is clamped. In the last row 3 + SIZE_MAX would wrap to 2, so
    // n has to be compared with the bytes remaining after pos.
    for (const auto &c : cuts) {
        vstr_reset(&v);
        vstr_add_str(&v, "abcdefg");
        vstr_cut_out_bytes(&v, c.pos, c.n);
        EXPECT_EQ(text(&v), c.want) << c.pos << " " << c.n;
    }

    struct {
        size_t n;
        const char *want;
    } tails[] = {{0, "abcdefg"}, {1, "abcdef"}, {7, ""}, {8, ""}, {SIZE_MAX, ""}};
    for (const auto &c : tails) {
        vstr_reset(&v);
        vstr_add_str(&v, "abcdefg");
        vstr_cut_tail_bytes(&v, c.n);
        EXPECT_EQ(text(&v), c.want) << c.n;
    }
    vstr_clear(&v);
}

TEST_F(Vstr, HeapRecordAndPrintSink) {
    vstr_t *v = vstr_new(0);
    vstr_add_strn(v, "abc", 2);
    vstr_add_strn(v, nullptr, 0);
    EXPECT_EQ(text(v), "ab");
    vstr_free(v);
    vstr_free(nullptr);

    vstr_t sink;
    kr_print_t print;
    // The sink starts with 4 bytes and receives 11, so writing through the print callback must
    // grow it as a direct append would.
    vstr_init_print(&sink, 4, &print);
    print.print_strn(print.data, "hello ", 6);
    print.print_strn(print.data, "world", 5);
    EXPECT_EQ(text(&sink), "hello world");
    vstr_clear(&sink);
}

} // namespace
