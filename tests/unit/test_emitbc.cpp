// The code-block encodings: numbers, prelude, jumps and the line table, each
// encoded and decoded back, plus the byte forms the format fixes; and the
// unit-wide name and constant tables of the emitter.
#include <gtest/gtest.h>
#include <vector>

#include "parse_test_env.h"
#include "py/bc.h"
#include "py/emit.h"

namespace {

// The encoder returns the number of bytes it wrote, which marks the end of the range copied into
// the vector. The buffer has to hold the longest encoding.
std::vector<uint8_t> enc_uint(uint32_t v) {
    uint8_t buf[KR_BC_ENCODE_MAX];
    return {buf, buf + kr_encode_uint(buf, v)};
}
std::vector<uint8_t> enc_sint(int32_t v) {
    uint8_t buf[KR_BC_ENCODE_MAX];
    return {buf, buf + kr_encode_sint(buf, v)};
}

TEST(BcEncoding, VarUintBytesAndRoundTrip) {
    struct Case { uint32_t v; std::vector<uint8_t> bytes; };
    // Seven bits go in each byte, highest group first, with the top bit set on every byte but the
    // last: 300 = 2 * 128 + 44 gives 0x82, 0x2c. A full 32-bit value needs five bytes. The pairs
    // 127 and 128, and 0x3fff and 0x4000, lie on either side of a length change.
    const Case cases[] = {
        {0, {0x00}}, {1, {0x01}}, {127, {0x7f}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2c}},
        {0x3fff, {0xff, 0x7f}}, {0x4000, {0x81, 0x80, 0x00}}, {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(enc_uint(c.v), c.bytes) << c.v;
        std::vector<uint8_t> b = c.bytes;
        const uint8_t *p = b.data();
        EXPECT_EQ(kr_decode_uint(&p), c.v);
        // Decoding has to stop exactly after the last byte, because the next operand starts there.
        // The skip function must agree with it without producing the value.
        EXPECT_EQ(p, b.data() + b.size());
        EXPECT_EQ(kr_decode_uint_skip(b.data()), b.data() + b.size());
    }
}

TEST(BcEncoding, SignedIntBytesAndRoundTrip) {
    struct Case { int32_t v; std::vector<uint8_t> bytes; };
    // Bit 6 of the first byte is the sign. That is why 64 takes two bytes: 0x40 alone reads as
    // -64. Likewise -65 = -1 * 128 + 63 gives 0xff, 0x3f.
    const Case cases[] = {
        {48, {0x30}}, {-17, {0x6f}}, {64, {0x80, 0x40}}, {63, {0x3f}}, {-64, {0x40}}, {-65, {0xff, 0x3f}},
        {0, {0x00}}, {-1, {0x7f}}, {1 << 29, {0x82, 0x80, 0x80, 0x80, 0x00}}, {-(1 << 30), {0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(enc_sint(c.v), c.bytes) << c.v;
    }
    // Includes the limits of the two-byte form, 14 signed bits or -8192 to 8191, with the first
    // value beyond each, and the largest and smallest 31-bit values.
    for (int32_t v : {0, 1, -1, 47, 48, -16, -17, 100, -100, 8191, 8192, -8192, -8193, 123456, -123456,
                      (1 << 30) - 1, -(1 << 30)}) {
        std::vector<uint8_t> b = enc_sint(v);
        const uint8_t *p = b.data();
        EXPECT_EQ(kr_decode_sint(&p), v);
        EXPECT_EQ(p, b.data() + b.size());
    }
}

TEST(BcEncoding, PreludeSignatureRoundTrip) {
    // The last two fields stay zero because the signature does not carry them; the size encoding
    // tested further down does. The states 16 and 17 lie on either side of what the first byte can
    // hold.
    const kr_bc_prelude_t cases[] = {
        {1, 0, 0, 0, 0, 0, 0, 0},     {16, 1, 0, 3, 0, 0, 0, 0},   {17, 0, 0, 0, 0, 0, 0, 0},
        {5, 2, 0x1f, 4, 3, 2, 0, 0},  {300, 7, 0x11, 9, 1, 1, 0, 0}, {65535, 255, 0x0a, 255, 255, 255, 0, 0},
    };
    for (const kr_bc_prelude_t &c : cases) {
        uint8_t buf[KR_BC_PRELUDE_SIG_MAX];
        size_t n = kr_bc_encode_prelude_sig(buf, c);
        ASSERT_LE(n, KR_BC_PRELUDE_SIG_MAX);
        // The top bit marks that more bytes follow, so it must be set on every byte but the last.
        // Writing i + 1 < n avoids subtracting from an unsigned count.
        for (size_t i = 0; i + 1 < n; ++i) {
            EXPECT_TRUE(buf[i] & 0x80);
        }
        EXPECT_FALSE(buf[n - 1] & 0x80);
        kr_bc_prelude_t d = {};
        const uint8_t *p = buf;
        kr_bc_decode_prelude_sig(&p, &d);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(d.n_state, c.n_state);
        EXPECT_EQ(d.n_exc_stack, c.n_exc_stack);
        EXPECT_EQ(d.scope_flags, c.scope_flags);
        EXPECT_EQ(d.n_pos_args, c.n_pos_args);
        EXPECT_EQ(d.n_kwonly_args, c.n_kwonly_args);
        EXPECT_EQ(d.n_def_pos_args, c.n_def_pos_args);
    }
    // A state of up to 16 slots and small counts fit one byte.
    uint8_t buf[KR_BC_PRELUDE_SIG_MAX];
    kr_bc_prelude_t small = {16, 1, 0, 3, 0, 0, 0, 0};
    ASSERT_EQ(kr_bc_encode_prelude_sig(buf, small), 1u);
    // The state is stored less one in bits 3 to 6, the exception depth in bit 2 and the positional
    // arguments in bits 0 and 1. Here 120 + 4 + 3 = 127, the fullest single byte.
    EXPECT_EQ(buf[0], 15 << 3 | 1 << 2 | 3);
    // The flags appear in bit 6 of each byte after the first.
    kr_bc_prelude_t gen = {1, 0, 0x01, 0, 0, 0, 0, 0};
    // The first byte has no place for flags, so one flag forces a second byte although every count
    // would fit in the first.
    ASSERT_EQ(kr_bc_encode_prelude_sig(buf, gen), 2u);
    EXPECT_EQ(buf[1], 0x40);
}

TEST(BcEncoding, PreludeSizeRoundTrip) {
    // 63 with 1 fills the seven value bits of one byte, and 64 is the first info size that needs
    // another. The last pair has a cell count alone, which must survive with an info size of zero.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {63, 1}, {64, 0}, {5, 3}, {4000, 17}, {0, 255}};
    for (auto [ni, nc] : cases) {
        uint8_t buf[KR_BC_PRELUDE_SIZE_MAX + 4];
        size_t n = kr_bc_encode_prelude_size(buf, ni, nc);
        kr_bc_prelude_t d = {};
        const uint8_t *p = buf;
        kr_bc_decode_prelude_size(&p, &d);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(d.n_info, ni);
        EXPECT_EQ(d.n_cell, nc);
    }
    uint8_t buf[8];
    EXPECT_EQ(kr_bc_encode_prelude_size(buf, 0, 0), 1u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(kr_bc_encode_prelude_size(buf, 5, 1), 1u);
    // The cell count takes the low bit and the info size the bits above it: 5 * 2 + 1 = 11.
    EXPECT_EQ(buf[0], 5 << 1 | 1);
}

TEST(BcEncoding, JumpForms) {
    // A first offset byte below 0x80 is the whole offset; otherwise its low seven bits are joined
    // by a second byte shifted up by seven. Signed forms then subtract 0x40 or 0x4000: 0xff, 0x7f
    // gives 0x3fff - 0x4000 = -1. The result counts from the end of the instruction, hence the 2
    // or 3 in each target.
    struct Case { std::vector<uint8_t> code; int32_t target; };
    // Targets are offsets from the start of the instruction.
    const Case cases[] = {
        {{KR_BC_JUMP, 0x40}, 2},                 // signed short 0
        {{KR_BC_JUMP, 0x00}, 2 - 64},            // signed short -64
        {{KR_BC_JUMP, 0x7f}, 2 + 63},            // signed short 63
        {{KR_BC_FOR_ITER, 0x7f}, 2 + 127},       // unsigned short 127
        {{KR_BC_FOR_ITER, 0x80, 0x01}, 3 + 128}, // unsigned long 128
        {{KR_BC_JUMP, 0xff, 0xff}, 3 + 0x3fff},
        {{KR_BC_JUMP, 0xff, 0x7f}, 3 - 1},
        {{KR_BC_JUMP, 0x80, 0x00}, 3 - 0x4000},
        {{KR_BC_UNWIND_JUMP, 0x40, 0x01}, 3},     // offset counts after the depth byte
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kr_bc_jump_target(c.code.data()) - c.code.data(), c.target);
        // The size must cover the longer offset and the depth byte, or a walk through the code
        // would take an operand for the next opcode.
        EXPECT_EQ(kr_bc_instruction_size(c.code.data()), c.code.size());
    }
}

// A step forward in the code and in the source, both relative to the step before.
struct LineStep { uint32_t bytes, lines; };

std::vector<uint8_t> encode_lines(const std::vector<LineStep> &steps) {
    std::vector<uint8_t> out;
    for (LineStep s : steps) {
        // One entry holds only so much, so the encoder writes what fits and takes it off both
        // counts through the pointers. The loop ends when both reach zero. s is a copy, so the
        // caller's steps are untouched.
        while (s.bytes || s.lines) {
            uint8_t buf[2];
            size_t n = kr_bc_encode_line_entry(buf, &s.bytes, &s.lines);
            out.insert(out.end(), buf, buf + n);
        }
    }
    return out;
}

TEST(BcEncoding, LineTable) {
    // Instructions at offsets 0 (line 1), 4 (line 3), 40 (line 10), 45 (line 1010).
    std::vector<uint8_t> t = encode_lines({{4, 2}, {36, 7}, {5, 1000}});
    struct Q { size_t off; uint32_t line; };
    const Q qs[] = {{0, 1}, {3, 1}, {4, 3}, {39, 3}, {40, 10}, {44, 10}, {45, 1010}, {200, 1010}};
    for (Q q : qs) {
        EXPECT_EQ(kr_bc_get_source_line(t.data(), t.data() + t.size(), q.off), q.line) << q.off;
    }
    // A gap of 1000 lines uses two-byte entries; 4 lines one byte each.
    EXPECT_EQ(encode_lines({{5, 1000}}), (std::vector<uint8_t>{0x80 | 3 << 4 | 5, 0xe8}));
    // The one-byte form has two bits for lines and five for bytes, so 4 lines split into 3 and 1,
    // and the 2 bytes go with the first entry.
    EXPECT_EQ(encode_lines({{2, 4}}), (std::vector<uint8_t>{3 << 5 | 2, 1 << 5}));
    // Five bits hold at most 31, so 40 bytes become 31 + 9.
    EXPECT_EQ(encode_lines({{40, 0}}), (std::vector<uint8_t>{31, 9}));
    // The two-byte form has eleven bits for lines, at most 2047: 3000 = 2047 + 953, and 953 is 3 *
    // 256 + 0xb9.
    EXPECT_EQ(encode_lines({{0, 3000}}), (std::vector<uint8_t>{0xf0, 0xff, 0xb0, 0xb9}));
}

TEST(BcOpcodes, TableCoversExactlyTheOpcodes) {
    // Counts the byte values that have a name, 207 in all. The total alone would miss a name moved
    // to a wrong byte, so some unassigned values are checked as well.
    int named = 0;
    for (int b = 0; b < 256; ++b) {
        if (kr_bc_opinfo[b].name != nullptr) {
            ++named;
        }
    }
    // 72 single opcodes and 64 + 16 + 16 + 4 + 35 folded forms.
    EXPECT_EQ(named, 72 + 64 + 16 + 16 + 4 + 35);
    for (int b : {0x00, 0x0f, 0x1d, 0x1f, 0x38, 0x3f, 0x41, 0x4c, 0x4f, 0x60, 0x61, 0x6a, 0x6f, 0xd4, 0xd6, 0xfa, 0xff}) {
        EXPECT_EQ(kr_bc_opinfo[b].name, nullptr) << b;
    }
    EXPECT_STREQ(kr_bc_opinfo[0x5c].name, "WITH_CLEANUP");
    // The store takes the value, the container and the index off the stack and pushes nothing
    // back.
    EXPECT_EQ(kr_bc_opinfo[KR_BC_STORE_SUBSCR].stack, -3);
}

} // namespace

// ---- the unit tables shared by all scopes --------------------------------------

namespace {

class EmitCommon : public ::testing::Test {
  protected:
    // Built before each test body and destroyed after it, because the bodies create qstrs and
    // objects.
    ParseTestEnv env;
};

TEST_F(EmitCommon, QstrIndicesInOrderOfFirstUse) {
    kr_emit_common_t ec;
    qstr file = qstr_from_str("main.py");
    kr_emit_common_init(&ec, file);
    // The file name given to init already holds index 0, so asking for it again adds nothing and
    // the names below start at 1.
    EXPECT_EQ(kr_emit_common_use_qstr(&ec, file), 0u);
    // Enough names to grow both the list and its hash table several times.
    std::vector<qstr> names;
    for (int i = 0; i < 700; ++i) {
        names.push_back(qstr_from_str(("name" + std::to_string(i)).c_str()));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(kr_emit_common_use_qstr(&ec, names[i]), i + 1);
    }
    // The second pass goes backwards, so the right index can come only from a lookup and not from
    // the order of the calls. Testing i before the decrement lets the unsigned counter reach 0 and
    // stop.
    for (size_t i = names.size(); i-- > 0;) {
        EXPECT_EQ(kr_emit_common_use_qstr(&ec, names[i]), i + 1);
    }
    // 700 names and the file name make 701 entries; the repeated uses added none.
    EXPECT_EQ(ec.qstr_len, names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ec.qstr_list[i + 1], names[i]);
    }
    kr_emit_common_free(&ec);
}

TEST_F(EmitCommon, ConstantsShareOnlyInterchangeableObjects) {
    // The two zeros compare equal as numbers, but sharing one slot would turn a -0.0 in the source
    // into 0.0.
    kr_obj_t zero = kr_obj_new_float(0.0f), neg_zero = kr_obj_new_float(-0.0f);
    // Two separate objects with the same text, so a match has to come from the contents and not
    // from the address.
    kr_obj_t s1 = kr_obj_new_str("a longer string", 15), s2 = kr_obj_new_str("a longer string", 15);
    kr_obj_t s3 = kr_obj_new_str("another string!", 15);
    kr_obj_t b1 = kr_obj_new_bytes(reinterpret_cast<const byte *>("a longer string"), 15);
    kr_obj_t items1[] = {kr_obj_new_small_int(1), zero};
    kr_obj_t items2[] = {kr_obj_new_small_int(1), zero};
    kr_obj_t items3[] = {kr_obj_new_small_int(1), neg_zero};
    kr_obj_t t1 = kr_obj_new_tuple(2, items1), t2 = kr_obj_new_tuple(2, items2), t3 = kr_obj_new_tuple(2, items3);
    struct Case { kr_obj_t a, b; bool same; };
    // Types must match as well as contents, so the str and the bytes differ, and so do 1 and True
    // although Python calls them equal. Tuples follow the same rule item by item, which keeps t1
    // and t3 apart for their zeros.
    const Case cases[] = {
        {zero, zero, true},   {zero, neg_zero, false}, {s1, s2, true},  {s1, s3, false},
        {s1, b1, false},      {t1, t2, true},          {t1, t3, false}, {kr_obj_new_small_int(1), kr_const_true, false},
        {kr_const_none, kr_const_false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kr_emit_common_const_equal(c.a, c.b), c.same);
    }
    kr_emit_common_t ec;
    kr_emit_common_init(&ec, qstr_from_str("main.py"));
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, s1), 0u);
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, zero), 1u);
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, neg_zero), 2u);
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, s2), 0u);
    // A tuple takes one slot for the whole object. Its items get none of their own, so the next
    // index is 3.
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, t1), 3u);
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, t2), 3u);
    EXPECT_EQ(kr_emit_common_use_const_obj(&ec, t3), 4u);
    // The five are s1, the two zeros, t1 and t3; s2 and t2 were given the slots of their equals.
    EXPECT_EQ(ec.const_len, 5u);
    kr_emit_common_free(&ec);
}

} // namespace
