// The object handle and the general operations: word encodings, packed
// type slots, truth, equality, printing, indices, ids, number coercions,
// the built-in types of this layer and the exception records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "obj_test_env.h"
#include "py/objexcept.h"
#include "py/objobject.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

using ObjEnv::printed;
using ObjEnv::raised_type;

// ---------------------------------------------------------------------------
// Test types. A "number" record holds one int; its equality can be set up to
// behave like float's (never equal to itself, equal to small ints).
// ---------------------------------------------------------------------------
struct number_t {
    // The base must stay first: general code finds a record's type through its first word,
    // whatever the rest holds.
    kr_obj_base_t base;
    kr_int_t value;
};

// The slots below count their calls so that tests can tell a slot that was asked from a result
// reached without it. The Obj fixture zeroes all three before each test.
int eq_calls = 0;
int ne_calls = 0;
int hash_calls = 0;

// KR_OBJ_NULL means "no answer" and sends the general operation on to its next attempt, while
// kr_const_false is a real answer. The slot is called with its own object as lhs, for the
// reflected form too, so lhs is read as a number_t without a check.
kr_obj_t number_binary_op(kr_binary_op_t op, kr_obj_t lhs, kr_obj_t rhs) {
    if (op == KR_BINARY_OP_NOT_EQUAL) {
        ++ne_calls;
        return KR_OBJ_NULL; // declines: the equal operation is asked next
    }
    if (op == KR_BINARY_OP_EQUAL) {
        ++eq_calls;
        const number_t *n = kr_obj_to_ptr<const number_t>(lhs);
        if (n->value < 0) {
            return kr_const_false; // a "NaN": unequal to everything, itself included
        }
        if (kr_obj_is_small_int(rhs)) {
            return kr_obj_new_bool(kr_obj_small_int_value(rhs) == n->value);
        }
        return KR_OBJ_NULL;
    }
    if (op == KR_BINARY_OP_ADD && kr_obj_is_small_int(rhs)) {
        return kr_obj_new_small_int(kr_obj_to_ptr<const number_t>(lhs)->value + kr_obj_small_int_value(rhs));
    }
    // The reflected form leaves out the record's own value and adds 1000, so a result shows which
    // form ran: with a record of 5 and the int 1, the plain form gives 6 and this one 1001.
    if (op == KR_BINARY_OP_REVERSE_ADD && kr_obj_is_small_int(rhs)) {
        return kr_obj_new_small_int(1000 + kr_obj_small_int_value(rhs));
    }
    return KR_OBJ_NULL;
}

// The length is the value and the int conversion is ten times the value, so a test can see which
// of the two was used. BOOL is left to the default, which makes truth fall back to the length.
kr_obj_t number_unary_op(kr_unary_op_t op, kr_obj_t o) {
    const number_t *n = kr_obj_to_ptr<const number_t>(o);
    switch (op) {
    case KR_UNARY_OP_HASH:
        ++hash_calls;
        return n->value == 13 ? KR_OBJ_NULL : kr_obj_new_small_int(n->value); // 13 is unhashable
    case KR_UNARY_OP_LEN:
        return kr_obj_new_small_int(n->value);
    case KR_UNARY_OP_INT_MAYBE:
        return kr_obj_new_small_int(n->value * 10);
    default:
        return KR_OBJ_NULL;
    }
}

// The print kind is ignored, so when a JSON print of this type is refused, the refusal comes from
// the general print code and not from here.
void number_print(const kr_print_t *print, kr_obj_t o, kr_print_kind_t kind) {
    kr_printf(print, "N%d", int(kr_obj_to_ptr<const number_t>(o)->value));
}

// The name must be the first member: the lookup gets an untyped pointer and compares this name
// with the one it was asked for before handing the record out.
struct test_protocol_t {
    uint16_t name;
    int (*answer)();
};
int answer_42() { return 42; }
constinit const test_protocol_t test_protocol = {KR_QSTR_read, answer_42};

// The data is static because info keeps a pointer to it after the return. The fields are filled
// before the flags are looked at; a non-zero result is what refuses the request, so callers must
// not use info then.
kr_int_t number_buffer(kr_obj_t o, kr_buffer_info_t *info, kr_uint_t flags) {
    static byte data[4] = {1, 2, 3, 4};
    info->buf = data;
    info->len = sizeof(data);
    info->typecode = 'B';
    return flags == KR_BUFFER_READ ? 0 : 1; // read-only
}

// Float-like: not reflexive, equal to other types.
constinit const kr_obj_type_t number_type = {
    {&kr_type_type}, KR_TYPE_FLAG_EQ_NOT_REFLEXIVE | KR_TYPE_FLAG_EQ_OTHER_TYPES | KR_TYPE_FLAG_EQ_HAS_NE,
    KR_QSTR_int, KR_TYPE_SLOTS(number_print, number_unary_op, number_binary_op, number_buffer,
                               kr_slot_protocol{&test_protocol})};
// The same behaviour, but only ever compared with its own type.
constinit const kr_obj_type_t plain_number_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_int, KR_TYPE_SLOTS(number_unary_op, number_binary_op)};
// No slots at all: prints as <object>, hashes by identity, always true.
constinit const kr_obj_type_t bare_type = {{&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_object, KR_TYPE_SLOTS()};

// The allocation sets the type word, which leaves the value to fill in. The record comes from the
// garbage-collected heap, so this may be called only where the fixture has set that heap up.
kr_obj_t new_number(const kr_obj_type_t *type, kr_int_t v) {
    number_t *n = kr_obj_malloc<number_t>(type);
    n->value = v;
    return kr_obj_from_ptr(n);
}

class Obj : public ObjEnv::Test {
  protected:
    // The environment is built first, as the tests allocate from its heap. The counters are
    // globals and would otherwise carry calls over from the previous test.
    void SetUp() override {
        ObjEnv::Test::SetUp();
        eq_calls = ne_calls = hash_calls = 0;
    }
};

// ---------------------------------------------------------------------------
// Encodings.
// ---------------------------------------------------------------------------
TEST(ObjEncoding, TypeOfWords) {
    EXPECT_EQ(kr_obj_get_type(0x0e), &kr_type_NoneType);
    EXPECT_EQ(kr_obj_get_type(0x1e), &kr_type_bool);
    EXPECT_EQ(kr_obj_get_type(0x3e), &kr_type_bool);
    // A qstr word holds its number above a low nibble of 6, so this is 0x56, the word for qstr 5.
    EXPECT_EQ(kr_obj_get_type((5 << 4) | 6)->name, KR_QSTR_str);
    EXPECT_EQ(kr_obj_get_type(0x00000002)->name, KR_QSTR_float);
    EXPECT_EQ(kr_obj_get_type(kr_obj_new_small_int(-7))->name, KR_QSTR_int);
    EXPECT_TRUE(std::isinf(kr_obj_float_get(0x00000002)));
    // Unlike None and the bools, which are bare words, the ellipsis is a real record, so its type
    // is read from memory.
    EXPECT_EQ(kr_obj_get_type(KR_OBJ_FROM_PTR(&kr_const_ellipsis_obj)), &kr_type_singleton);
}

TEST(ObjEncoding, Predicates) {
    // Each row has exactly one true column, since a word must belong to one kind only. An odd word
    // is a small int, low bits 00 a pointer, and low bits 10 are shared by qstrs, immediates and
    // floats. Among those the top nine bits decide: 0x007ffff6 has them clear and is a qstr,
    // 0x00800006 does not and is a float.
    struct {
        kr_obj_t word;
        bool small_int, obj, qstr, immediate, is_float;
    } cases[] = {
        {0x00000001, true, false, false, false, false},
        {0xffffffff, true, false, false, false, false},
        {0x00001000, false, true, false, false, false},
        {0x00000006, false, false, true, false, false},  // qstr 0
        {0x007ffff6, false, false, true, false, false},  // the largest qstr
        {0x00800006, false, false, false, false, true},  // top bits set: a float word
        {0x0000000e, false, false, false, true, false},  // None
        {0x0000003e, false, false, false, true, false},  // True
        {0x00000002, false, false, false, false, true},  // +inf
        {0x00400002, false, false, false, false, true},  // the NaN
        {0xc0000002, false, false, false, false, true},  // 1.0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(kr_obj_is_small_int(c.word), c.small_int);
        EXPECT_EQ(kr_obj_is_obj(c.word), c.obj);
        EXPECT_EQ(kr_obj_is_qstr(c.word), c.qstr);
        EXPECT_EQ(kr_obj_is_immediate_obj(c.word), c.immediate);
        EXPECT_EQ(kr_obj_is_float(c.word), c.is_float);
    }
}

// The tag takes one bit of the word, so a small int has one bit less than kr_int_t. That is why
// MAX + 1 and MIN - 1 can be computed here without overflow and still have to be refused.
TEST(ObjEncoding, SmallIntRange) {
    for (kr_int_t v : {KR_SMALL_INT_MIN, kr_int_t(-1), kr_int_t(0), kr_int_t(1), KR_SMALL_INT_MAX}) {
        EXPECT_TRUE(kr_small_int_fits(v));
        EXPECT_EQ(kr_obj_small_int_value(kr_obj_new_small_int(v)), v);
    }
    EXPECT_FALSE(kr_small_int_fits(KR_SMALL_INT_MAX + 1));
    EXPECT_FALSE(kr_small_int_fits(KR_SMALL_INT_MIN - 1));
}

TEST(ObjEncoding, FloatRoundTrip) {
    EXPECT_EQ(kr_obj_float_get(kr_obj_new_float(1.0f)), 1.0f);
    // Values whose two lowest mantissa bits already repeat the next two come back exactly.
    for (float f : {0.0f, -0.0f, 1.0f, -2.5f, 0.1f, 3.0e38f, 1.0e-38f, 1.0e-45f,
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        uint32_t b = std::bit_cast<uint32_t>(f);
        // This repeats the expected loss bit by bit. 0.1f is 0x3dcccccd: clearing the low two bits
        // gives 0x3dcccccc, bits 2 and 3 are both set, and the refill makes it 0x3dcccccf. The
        // smallest denormal, 1.0e-45f with bits 0x00000001, comes back as 0.
        uint32_t expect = (b & ~3u) | ((b >> 2) & 3);
        EXPECT_EQ(std::bit_cast<uint32_t>(kr_obj_float_get(kr_obj_new_float(f))), expect) << f;
        kr_obj_t w = kr_obj_new_float(f);
        EXPECT_TRUE(kr_obj_is_float(w));
        // A float word that answered to another predicate would be taken for a pointer or a qstr
        // by code that tests for those first.
        EXPECT_FALSE(kr_obj_is_qstr(w) || kr_obj_is_immediate_obj(w) || kr_obj_is_obj(w) || kr_obj_is_small_int(w));
    }
}

// The tag occupies two bits of the word, so two mantissa bits have no room. In 0x3f800008 bit 3 is
// set and bit 2 is clear, so the low bits come back as 10 and the result is 0x3f80000a; in
// 0x3f800003 both are clear, so the low bits come back as 00.
TEST(ObjEncoding, LostMantissaBitsAreRefilledFromTheNextTwo) {
    // (IEEE bits in, IEEE bits out): the low two bits repeat bits 2 and 3.
    struct {
        uint32_t in, out;
    } cases[] = {
        {0x3f800003, 0x3f800000}, {0x3f80000c, 0x3f80000f}, {0x3f800004, 0x3f800005},
        {0x3f800008, 0x3f80000a}, {0xbf7ffffd, 0xbf7fffff},
    };
    for (const auto &c : cases) {
        kr_obj_t w = kr_obj_new_float(std::bit_cast<float>(c.in));
        EXPECT_EQ(std::bit_cast<uint32_t>(kr_obj_float_get(w)), c.out) << std::hex << c.in;
    }
}

// The words listed above fit the IEEE bits plus 0x80800000, modulo 2^32, with the low two bits
// replaced by the tag: 1.0 is 0x3f800000 and becomes 0xc0000002. Stored that way, the NaN
// 0x7f800001 would turn into 0x00000002, the word for infinity, and 0x7f800004 into 0x00000006,
// which is qstr 0. Mapping every NaN to one word avoids both.
TEST(ObjEncoding, EveryNaNIsCanonical) {
    for (uint32_t bits : {0x7fc00000u, 0x7f800001u, 0xffc00000u, 0x7fffffffu, 0xffffffffu, 0x7fa00000u}) {
        float nan = std::bit_cast<float>(bits);
        ASSERT_TRUE(std::isnan(nan));
        kr_obj_t w = kr_obj_new_float(nan);
        EXPECT_EQ(w, 0x00400002u) << std::hex << bits;
        EXPECT_TRUE(std::isnan(kr_obj_float_get(w)));
    }
}

// ---------------------------------------------------------------------------
// Type records.
// ---------------------------------------------------------------------------
TEST(ObjType, PackedSlots) {
    // Slot index bytes are positions in the packed array, in slot order.
    EXPECT_EQ(number_type.slot_index_make_new, 0);
    // An index counts from 1, and 0 stands for an absent slot. number_type supplies print,
    // unary_op, binary_op, buffer and protocol, so these get 1 to 5 while make_new stays 0.
    EXPECT_EQ(number_type.slot_index_print, 1);
    EXPECT_EQ(number_type.slot_index_unary_op, 2);
    EXPECT_EQ(number_type.slot_index_binary_op, 3);
    EXPECT_EQ(number_type.slot_index_buffer, 4);
    EXPECT_EQ(number_type.slot_index_protocol, 5);
    EXPECT_EQ(number_type.slot_index_locals_dict, 0);
    EXPECT_EQ(KR_TYPE_GET_SLOT(&number_type, binary_op), number_binary_op);
    EXPECT_EQ(KR_TYPE_GET_SLOT_OR_NULL(&number_type, call), nullptr);
    // Absent slots take no room: bare_type has no slot words, bool has four.
    const uint8_t *idx = &bare_type.slot_index_make_new;
    // The walk from the first index byte relies on the index members being consecutive single
    // bytes, one for each slot.
    for (int k = 0; k < KR_SLOT_COUNT; ++k) {
        EXPECT_EQ(idx[k], 0);
    }
    EXPECT_EQ(kr_type_bool.slot_index_binary_op, 4);
    EXPECT_EQ(KR_TYPE_GET_SLOT(&kr_type_object, locals_dict)->map.used, 4u);
    // The record is a 20-byte head followed by twelve slot words of 4 bytes, 68 bytes in all. A
    // change in the head's layout shows up here.
    EXPECT_EQ(KR_TYPE_FULL_SIZE, 20u + 12u * 4u);
}

// Only the address matters: the test checks that it can be read back from the call slot, and a
// type counts as callable by having that slot filled.
kr_obj_t call_returns_none(kr_obj_t fun, size_t n_args, size_t n_kw, const kr_obj_t *args) { return kr_const_none; }

TEST_F(Obj, RunTimeTypeHasRoomForEverySlot) {
    // What a Python class gets: a heap record with all twelve slots.
    auto *t = static_cast<kr_obj_type_t *>(gc_alloc(KR_TYPE_FULL_SIZE, 0));
    ASSERT_NE(t, nullptr);
    t->base.type = &kr_type_type;
    t->name = KR_QSTR_object;
    // No index has been written yet, so this holds only because the memory from gc_alloc reads as
    // zero. Left-over bytes would look like filled slots.
    EXPECT_FALSE(KR_TYPE_HAS_SLOT(t, call));
    // In a full-size record each slot has a fixed place, its slot number plus one, so slots may be
    // set in any order. A static type packs its slots instead and has no room for more.
    KR_TYPE_SET_SLOT(t, call, KR_SLOT_CALL, call_returns_none);
    KR_TYPE_SET_SLOT(t, locals_dict, KR_SLOT_LOCALS_DICT, nullptr);
    KR_TYPE_SET_SLOT(t, make_new, KR_SLOT_MAKE_NEW, nullptr);
    EXPECT_EQ(t->slot_index_call, KR_SLOT_CALL + 1);
    // Storing a null pointer still sets the index, so the slot counts as present; locals_dict
    // takes the twelfth and last place.
    EXPECT_EQ(t->slot_index_locals_dict, 12);
    EXPECT_EQ(KR_TYPE_GET_SLOT(t, call), call_returns_none);
    kr_obj_base_t *o = kr_obj_malloc<kr_obj_base_t>(t);
    EXPECT_TRUE(kr_obj_is_callable(kr_obj_from_ptr(o)));
    EXPECT_FALSE(kr_obj_is_callable(kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type))));
    EXPECT_FALSE(kr_obj_is_callable(kr_obj_new_small_int(1)));
}

// The match follows the chain of bases upwards: KeyError reaches Exception through more than one
// step, siblings such as KeyError and IndexError do not match, and a base never matches its own
// subclass. ReloadException and KeyboardInterrupt hang outside Exception, so a handler for
// Exception lets them pass.
TEST(ObjType, ExceptionHierarchy) {
    struct {
        const kr_obj_type_t *type, *base;
        bool is_sub;
    } cases[] = {
        {&kr_type_IndexError, &kr_type_LookupError, true},
        {&kr_type_KeyError, &kr_type_Exception, true},
        {&kr_type_KeyError, &kr_type_IndexError, false},
        {&kr_type_OverflowError, &kr_type_ArithmeticError, true},
        {&kr_type_IndentationError, &kr_type_SyntaxError, true},
        {&kr_type_NotImplementedError, &kr_type_RuntimeError, true},
        {&kr_type_BrokenPipeError, &kr_type_OSError, true},
        {&kr_type_ReloadException, &kr_type_BaseException, true},
        {&kr_type_ReloadException, &kr_type_Exception, false},
        {&kr_type_KeyboardInterrupt, &kr_type_Exception, false},
        {&kr_type_MemoryError, &kr_type_Exception, true},
        {&kr_type_StopIteration, &kr_type_Exception, true},
        {&kr_type_Exception, &kr_type_ValueError, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qstr_str(c.type->name));
        // Both arguments are types here; the same function also takes an exception instance on the
        // left, as the constructor test at the end does.
        EXPECT_EQ(kr_obj_exception_match(KR_OBJ_FROM_PTR(c.type), KR_OBJ_FROM_PTR(c.base)), c.is_sub);
        EXPECT_TRUE(kr_obj_is_exception_type(KR_OBJ_FROM_PTR(c.type)));
    }
    EXPECT_FALSE(kr_obj_is_exception_type(KR_OBJ_FROM_PTR(&kr_type_bool)));
    EXPECT_EQ(kr_type_Exception.flags, 0);
}

// ---------------------------------------------------------------------------
// Truth, equality, hashing.
// ---------------------------------------------------------------------------
TEST_F(Obj, Truth) {
    EXPECT_FALSE(kr_obj_is_true(kr_const_none));
    EXPECT_FALSE(kr_obj_is_true(kr_const_false));
    EXPECT_TRUE(kr_obj_is_true(kr_const_true));
    EXPECT_FALSE(kr_obj_is_true(kr_obj_new_small_int(0)));
    EXPECT_TRUE(kr_obj_is_true(kr_obj_new_small_int(-3)));
    // Without a BOOL answer, the length decides; without a length, true.
    EXPECT_FALSE(kr_obj_is_true(new_number(&number_type, 0)));
    EXPECT_TRUE(kr_obj_is_true(new_number(&number_type, 2)));
    EXPECT_TRUE(kr_obj_is_true(kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type))));
}

// These pairs are settled without the test types, which the zero count at the end confirms. For 0
// == False the int cannot answer in the first pass, so the operands are swapped and the bool is
// asked, which compares as 0.
TEST_F(Obj, EqualityCheapCases) {
    struct {
        kr_obj_t a, b;
        bool equal;
    } cases[] = {
        {kr_obj_new_small_int(5), kr_obj_new_small_int(5), true},
        {kr_obj_new_small_int(5), kr_obj_new_small_int(6), false},
        {kr_obj_new_qstr(KR_QSTR_len), kr_obj_new_qstr(KR_QSTR_len), true},
        {kr_obj_new_qstr(KR_QSTR_len), kr_obj_new_qstr(KR_QSTR_list), false},
        {kr_obj_new_qstr(KR_QSTR_len), kr_obj_new_small_int(1), false},
        {kr_const_none, kr_const_none, true},
        {kr_const_none, kr_const_false, false},
        {kr_const_true, kr_obj_new_small_int(1), true},   // bool hands itself on as 1
        {kr_obj_new_small_int(0), kr_const_false, true},  // ... in the second pass too
        {kr_const_true, kr_obj_new_small_int(2), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(kr_obj_equal(c.a, c.b), c.equal);
        // The not-equal form must give the very True or False object, opposite to the plain
        // answer, so words are compared here.
        EXPECT_EQ(kr_obj_equal_not_equal(KR_BINARY_OP_NOT_EQUAL, c.a, c.b), kr_obj_new_bool(!c.equal));
    }
    EXPECT_EQ(eq_calls, 0);
}

TEST_F(Obj, StringsCompareByTextButNotWithBytes) {
    // Builds a heap string whose data points at the caller's literal, so the text must outlive the
    // record. The hash is left unset on purpose, as the code that needs it has to work it out.
    auto make = [](const kr_obj_type_t *type, const char *text) {
        auto *s = kr_obj_malloc<kr_obj_str_t>(type);
        s->data = reinterpret_cast<const byte *>(text);
        s->len = std::strlen(text);
        return kr_obj_from_ptr(s);
    };
    EXPECT_TRUE(kr_obj_equal(make(&kr_type_str, "len"), kr_obj_new_qstr(KR_QSTR_len)));
    EXPECT_TRUE(kr_obj_equal(kr_obj_new_qstr(KR_QSTR_len), make(&kr_type_str, "len")));
    EXPECT_FALSE(kr_obj_equal(make(&kr_type_str, "len"), make(&kr_type_str, "le")));
    // The hash of a heap str is its text's qstr hash, computed on demand.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, make(&kr_type_str, "len")), kr_obj_new_small_int(qstr_hash(KR_QSTR_len)));
    EXPECT_FALSE(kr_obj_equal(kr_obj_new_qstr(qstr_from_str("a")), make(&kr_type_bytes, "a")));
}

// The value -1 makes the equality slot answer false even for the same record. That answer is
// reached only because the type is flagged as not reflexive; otherwise two identical words would
// count as equal at once. `is` never asks a slot and compares words alone.
TEST_F(Obj, NotReflexiveTypeSkipsTheIdentityShortCut) {
    kr_obj_t nan = new_number(&number_type, -1);
    EXPECT_FALSE(kr_obj_equal(nan, nan));
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_IS, nan, nan), kr_const_true);
    // The not-equal slot declines, the equality slot then answers false, and the general code
    // turns that into True.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_NOT_EQUAL, nan, nan), kr_const_true);
    // The float word of a NaN is canonical, so `is` holds between any two NaNs.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_IS, kr_obj_new_float(NAN), kr_obj_new_float(-NAN)), kr_const_true);
}

TEST_F(Obj, OtherTypeEqualityIsAskedInTheSecondPass) {
    kr_obj_t one = new_number(&number_type, 1);
    // 1 == N1: small int first, so only the second pass (N1's equality) runs.
    EXPECT_TRUE(kr_obj_equal(kr_obj_new_small_int(1), one));
    EXPECT_EQ(eq_calls, 1);
    EXPECT_TRUE(kr_obj_equal(one, kr_obj_new_small_int(1)));
    EXPECT_FALSE(kr_obj_equal(one, kr_obj_new_small_int(2)));
    // Not-equal asks the NE form first (the type has EQ_HAS_NE) and falls back to EQ.
    EXPECT_EQ(kr_obj_equal_not_equal(KR_BINARY_OP_NOT_EQUAL, one, kr_obj_new_small_int(1)), kr_const_false);
    // One call was made to the not-equal slot, and it declined. Equality then found 1 == 1 and its
    // answer was inverted, which gives the False above.
    EXPECT_EQ(ne_calls, 1);
    // A type without EQ_OTHER_TYPES is never asked about another type.
    eq_calls = 0;
    kr_obj_t plain = new_number(&plain_number_type, 1);
    // The value would match, since the record holds 1. The answer is false because the type's
    // flags say that it compares only with its own kind, so its slot is not called.
    EXPECT_FALSE(kr_obj_equal(plain, kr_obj_new_small_int(1)));
    EXPECT_EQ(eq_calls, 0);
    // Distinct records without any equality are equal only to themselves.
    kr_obj_t a = kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type));
    kr_obj_t b = kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type));
    EXPECT_TRUE(kr_obj_equal(a, a));
    EXPECT_FALSE(kr_obj_equal(a, b));
}

// Equal keys must have equal hashes, so True hashes as 1, just as the int 1 does. A record without
// a hash slot uses its own address word, and a slot that declines, as for the value 13, ends in a
// TypeError.
TEST_F(Obj, Hashing) {
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, kr_obj_new_small_int(-9)), kr_obj_new_small_int(-9));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, kr_obj_new_qstr(KR_QSTR___name__)),
              kr_obj_new_small_int(qstr_hash(KR_QSTR___name__)));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, kr_const_true), kr_obj_new_small_int(1));
    kr_obj_t bare = kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, bare), kr_obj_new_small_int(kr_int_t(bare)));
    EXPECT_EQ(raised_type([] { kr_unary_op(KR_UNARY_OP_HASH, new_number(&number_type, 13)); }), &kr_type_TypeError);
}

// ---------------------------------------------------------------------------
// bool, None, singletons, object.
// ---------------------------------------------------------------------------
TEST_F(Obj, Bool) {
    // The slot is called directly, without the call machinery, with the type, the positional
    // count, the keyword count and the arguments. With both counts at 0 the argument pointer may
    // be null.
    kr_make_new_fun_t make_new = KR_TYPE_GET_SLOT(&kr_type_bool, make_new);
    kr_obj_t args[2] = {kr_obj_new_small_int(1), kr_obj_new_small_int(2)};
    EXPECT_EQ(make_new(&kr_type_bool, 0, 0, nullptr), kr_const_false);
    EXPECT_EQ(make_new(&kr_type_bool, 1, 0, args), kr_const_true);
    EXPECT_EQ(raised_type([&] { make_new(&kr_type_bool, 2, 0, args); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([] { kr_obj_len(kr_const_true); }), &kr_type_TypeError);
    // Arithmetic on a bool goes on with its int value, so True + 1 is the int 2 and -True is -1,
    // not a bool.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_ADD, kr_const_true, kr_obj_new_small_int(1)), kr_obj_new_small_int(2));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_NEGATIVE, kr_const_true), kr_obj_new_small_int(-1));
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_NOT, kr_const_true), kr_const_false);
}

TEST_F(Obj, PrintKinds) {
    struct {
        kr_obj_t o;
        kr_print_kind_t kind;
        const char *text;
    } cases[] = {
        {kr_const_none, PRINT_STR, "None"},   {kr_const_none, PRINT_JSON, "null"},
        {kr_const_true, PRINT_REPR, "True"},  {kr_const_true, PRINT_JSON, "true"},
        {kr_const_false, PRINT_STR, "False"}, {kr_const_false, PRINT_JSON, "false"},
        {KR_OBJ_NULL, PRINT_REPR, "(nil)"},   {KR_CONST_ELLIPSIS, PRINT_REPR, "Ellipsis"},
        {KR_CONST_NOTIMPLEMENTED, PRINT_STR, "NotImplemented"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printed(c.o, c.kind), c.text);
    }
    EXPECT_EQ(printed(kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type)), PRINT_REPR), "<object>");
    // A type that cannot print itself as JSON is refused.
    kr_obj_t n = new_number(&number_type, 3);
    EXPECT_EQ(printed(n, PRINT_STR), "N3");
    // Refusing is the only way to keep the output valid JSON, as "N3" would not parse.
    EXPECT_EQ(raised_type([&] { printed(n, PRINT_JSON); }), &kr_type_TypeError);
    // A pending exception (ctrl-C) stops printing at once.
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_FROM_PTR(&kr_state_ctx.vm.kr_kbd_exception);
    EXPECT_EQ(printed(kr_const_none, PRINT_STR), "");
    // The pending exception is global thread state. Left set, it would silence the printing in
    // whatever test runs next.
    kr_state_ctx.thread.kr_pending_exception = KR_OBJ_NULL;
}

// A built-in type such as bool is a type but not a class written in Python, so it is refused as
// firmly as an int is.
TEST_F(Obj, ObjectMethodsRefuseNonClasses) {
    EXPECT_EQ(raised_type([] { kr_obj_object___new__(KR_OBJ_FROM_PTR(&kr_type_bool)); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([] { kr_obj_object___new__(kr_obj_new_small_int(1)); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([] {
                  kr_obj_object___setattr__(kr_obj_new_small_int(1), kr_obj_new_qstr(KR_QSTR_value),
                                            kr_obj_new_small_int(2));
              }),
              &kr_type_TypeError);
    EXPECT_EQ(raised_type([] { kr_obj_object___delattr__(kr_const_none, kr_obj_new_qstr(KR_QSTR_value)); }),
              &kr_type_TypeError);
    kr_obj_t o = KR_TYPE_GET_SLOT(&kr_type_object, make_new)(&kr_type_object, 0, 0, nullptr);
    EXPECT_EQ(kr_obj_get_type(o), &kr_type_object);
    EXPECT_EQ(kr_obj_object___init__(o), kr_const_none);
    // One argument is announced but the pointer is null, so the count has to be refused before any
    // argument is read.
    EXPECT_EQ(raised_type([] { KR_TYPE_GET_SLOT(&kr_type_object, make_new)(&kr_type_object, 1, 0, nullptr); }),
              &kr_type_TypeError);
}

// ---------------------------------------------------------------------------
// Length, subscript, indices, ids, buffers, protocols, int coercion.
// ---------------------------------------------------------------------------
TEST_F(Obj, LenAndSubscript) {
    EXPECT_EQ(kr_obj_len(new_number(&number_type, 4)), kr_obj_new_small_int(4));
    EXPECT_EQ(kr_obj_len_maybe(kr_obj_new_small_int(4)), KR_OBJ_NULL);
    kr_obj_t n = new_number(&number_type, 4);
    // The third argument selects the operation: the sentinel loads, null deletes, and any other
    // value is stored. The type has no subscript slot, so all three must end in the same error.
    for (kr_obj_t value : {KR_OBJ_SENTINEL, KR_OBJ_NULL, kr_obj_new_small_int(1)}) {
        EXPECT_EQ(raised_type([&] { kr_obj_subscr(n, kr_obj_new_small_int(0), value); }), &kr_type_TypeError);
    }
}

// A plain index must lie in -len to len - 1, and a negative one has the length added: -1 with
// length 5 is 4 and -5 is 0, while -6 and 5 raise. A slice bound is clamped to 0 to len instead of
// raising, so 99 gives 5, -99 gives 0, and -1 on an empty sequence gives 0.
TEST_F(Obj, GetIndex) {
    struct {
        size_t len;
        kr_obj_t index;
        bool is_slice;
        long result; // -1: IndexError
    } cases[] = {
        {0, kr_obj_new_small_int(-1), false, -1}, {0, kr_obj_new_small_int(-1), true, 0},
        {5, kr_obj_new_small_int(-1), false, 4},  {5, kr_obj_new_small_int(5), false, -1},
        {5, kr_obj_new_small_int(5), true, 5},    {5, kr_obj_new_small_int(99), true, 5},
        {5, kr_obj_new_small_int(-99), true, 0},  {5, kr_obj_new_small_int(-5), false, 0},
        {5, kr_obj_new_small_int(-6), false, -1}, {5, kr_const_true, false, 1},
    };
    for (const auto &c : cases) {
        size_t got = 0;
        // The result is passed out through got because a raise leaves the lambda without a return
        // value. After a raise got still holds 0, so it is compared only when nothing was raised.
        const kr_obj_type_t *t = raised_type([&] { got = kr_get_index(&kr_type_bool, c.len, c.index, c.is_slice); });
        if (c.result < 0) {
            EXPECT_EQ(t, &kr_type_IndexError);
        } else {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(got, size_t(c.result));
        }
    }
    EXPECT_EQ(raised_type([] { kr_get_index(&kr_type_bool, 3, kr_const_none, false); }), &kr_type_TypeError);
    // An int-convertible object is accepted (its INT_MAYBE answer is 10 x its value).
    EXPECT_EQ(kr_get_index(&kr_type_bool, 30, new_number(&number_type, 2), false), 20u);
}

// The _maybe forms report failure through their result and the plain forms raise. The value is
// tested behind && because it counts only after success.
TEST_F(Obj, IntCoercion) {
    kr_int_t v = 0;
    EXPECT_TRUE(kr_obj_get_int_maybe(kr_const_true, &v) && v == 1);
    EXPECT_TRUE(kr_obj_get_int_maybe(kr_obj_new_small_int(-4), &v) && v == -4);
    EXPECT_FALSE(kr_obj_get_int_maybe(kr_const_none, &v));
    EXPECT_EQ(raised_type([] { kr_obj_get_int(kr_obj_new_qstr(KR_QSTR_int)); }), &kr_type_TypeError);
    kr_float_t f = 0;
    EXPECT_TRUE(kr_obj_get_float_maybe(kr_obj_new_small_int(3), &f) && f == 3.0f);
    EXPECT_TRUE(kr_obj_get_float_maybe(kr_obj_new_float(2.5f), &f) && f == 2.5f);
    EXPECT_EQ(raised_type([] { kr_obj_get_float(kr_const_none); }), &kr_type_TypeError);
    // Both parts start at 1 so that the zeros expected from False prove that they were written.
    kr_float_t re = 1, im = 1;
    EXPECT_TRUE(kr_obj_get_complex_maybe(kr_const_false, &re, &im) && re == 0.0f && im == 0.0f);
}

TEST_F(Obj, Ids) {
    kr_obj_t o = kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type));
    // The next check casts the address to a signed int. Below 0x80000000 it is the same number
    // signed or unsigned, so the test stops here if the heap lies higher.
    ASSERT_LT(o, 0x80000000u);
    EXPECT_EQ(kr_obj_id(o), kr_obj_new_small_int(kr_int_t(o)));
    // A word that is not a pointer reads as a signed number.
    EXPECT_EQ(kr_obj_id(kr_obj_new_small_int(5)), kr_obj_new_small_int(11));
    EXPECT_EQ(kr_obj_id(kr_const_none), kr_obj_new_small_int(0x0e));
}

TEST_F(Obj, BuffersAndProtocols) {
    kr_obj_t n = new_number(&number_type, 1);
    kr_buffer_info_t info;
    EXPECT_TRUE(kr_get_buffer(n, &info, KR_BUFFER_READ));
    EXPECT_EQ(info.len, 4u);
    // The buffer slot answers non-zero for anything but a read request; the plain form turns that
    // into false and the raising form into a TypeError.
    EXPECT_FALSE(kr_get_buffer(n, &info, KR_BUFFER_WRITE));
    EXPECT_EQ(raised_type([&] { kr_get_buffer_raise(n, &info, KR_BUFFER_WRITE); }), &kr_type_TypeError);
    EXPECT_FALSE(kr_get_buffer(kr_const_none, &info, KR_BUFFER_READ));

    // The lookup returns an untyped pointer, so the caller must cast it to the type that belongs
    // to the name it asked for. A type without a protocol slot and one whose record has another
    // name both give null.
    auto *proto = static_cast<const test_protocol_t *>(kr_proto_get(KR_QSTR_read, n));
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->answer(), 42);
    EXPECT_EQ(kr_proto_get(KR_QSTR_write, n), nullptr);
    EXPECT_EQ(kr_proto_get(KR_QSTR_read, kr_const_none), nullptr);
    EXPECT_EQ(raised_type([&] { kr_proto_get_or_throw(KR_QSTR_write, n); }), &kr_type_TypeError);
}

// A sequence whose length can shrink while it is iterated: item i is 100 + i.
struct shrinking_t {
    kr_obj_base_t base;
    kr_int_t len;
};
kr_obj_t shrinking_unary_op(kr_unary_op_t op, kr_obj_t o) {
    return op == KR_UNARY_OP_LEN ? kr_obj_new_small_int(kr_obj_to_ptr<shrinking_t>(o)->len) : KR_OBJ_NULL;
}
// The index is not checked against the length, so an iterator that asked for an item past the end
// would get a number back. The end of the iteration can therefore come only from the length.
kr_obj_t shrinking_subscr(kr_obj_t o, kr_obj_t index, kr_obj_t value) {
    return value == KR_OBJ_SENTINEL ? kr_obj_new_small_int(100 + kr_obj_small_int_value(index)) : KR_OBJ_NULL;
}
constinit const kr_obj_type_t shrinking_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_list,
    KR_TYPE_SLOTS(shrinking_unary_op, shrinking_subscr, kr_obj_generic_subscript_getiter)};

TEST_F(Obj, GenericSubscriptIterator) {
    shrinking_t *seq = kr_obj_malloc<shrinking_t>(&shrinking_type);
    seq->len = 3;
    // The iterator is built in this buffer, so it is usable only while the buffer is in scope.
    kr_obj_iter_buf_t buf;
    kr_obj_t it = KR_TYPE_GET_SLOT_AS(&shrinking_type, iter, getiter)(kr_obj_from_ptr(seq), &buf);
    EXPECT_EQ(it, KR_OBJ_FROM_PTR(&buf)); // built in the caller's buffer
    // An iterator of this kind carries its own step function, which takes the iterator back as its
    // argument. The same pointer therefore serves the heap iterator below, which counts from 0 on
    // its own.
    auto step = kr_obj_to_ptr<kr_obj_polymorph_iter_t>(it)->next;
    EXPECT_EQ(step(it), kr_obj_new_small_int(100));
    EXPECT_EQ(step(it), kr_obj_new_small_int(101));
    // Two items have been taken, so the next index is 2. With the old length of 3 this step would
    // have given 102; with the length now 2 it stops.
    seq->len = 2; // the length is asked again at every step
    EXPECT_EQ(step(it), KR_OBJ_STOP_ITERATION);
    // Without a buffer the iterator comes from the heap.
    kr_obj_t heap_it = kr_obj_generic_subscript_getiter(kr_obj_from_ptr(seq), nullptr);
    EXPECT_TRUE(gc_ptr_on_heap(kr_obj_to_ptr(heap_it)));
    EXPECT_EQ(step(heap_it), kr_obj_new_small_int(100));
}

// ---------------------------------------------------------------------------
// Generic operators with small ints and fallbacks.
// ---------------------------------------------------------------------------
TEST_F(Obj, SmallIntArithmetic) {
    auto si = kr_obj_new_small_int;
    // Division rounds towards minus infinity, and the remainder takes the divisor's sign: 7 // -2
    // is -4, leaving 7 - 8 = -1, and -7 // 2 is -4, leaving -7 + 8 = 1. Shifting right by 100 is
    // wider than the word, where a bare C++ shift is undefined, so the result must be 0 for a
    // positive value and -1 for a negative one.
    struct {
        kr_binary_op_t op;
        kr_int_t a, b, result;
    } cases[] = {
        {KR_BINARY_OP_FLOOR_DIVIDE, 7, -2, -4}, {KR_BINARY_OP_MODULO, 7, -2, -1},
        {KR_BINARY_OP_FLOOR_DIVIDE, -7, 2, -4}, {KR_BINARY_OP_MODULO, -7, 2, 1},
        {KR_BINARY_OP_RSHIFT, 1, 100, 0},       {KR_BINARY_OP_RSHIFT, -8, 100, -1},
        {KR_BINARY_OP_LSHIFT, 1, 29, 1 << 29},  {KR_BINARY_OP_POWER, 3, 4, 81},
        {KR_BINARY_OP_POWER, -2, 3, -8},        {KR_BINARY_OP_INPLACE_ADD, 2, 3, 5},
        {KR_BINARY_OP_MULTIPLY, -3, 7, -21},    {KR_BINARY_OP_XOR, 6, 3, 5},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kr_binary_op(c.op, si(c.a), si(c.b)), si(c.result)) << int(c.op) << " " << c.a << " " << c.b;
    }
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_LESS, si(1), si(2)), kr_const_true);
    // Both float results are powers of two, so losing two mantissa bits in the float word does not
    // change them and an exact comparison is right.
    EXPECT_EQ(kr_obj_float_get(kr_binary_op(KR_BINARY_OP_POWER, si(2), si(-1))), 0.5f);
    EXPECT_EQ(kr_obj_float_get(kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, si(1), si(4))), 0.25f);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_TRUE_DIVIDE, si(1), si(0)); }), &kr_type_ZeroDivisionError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_MODULO, si(1), si(0)); }), &kr_type_ZeroDivisionError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_LSHIFT, si(1), si(-1)); }), &kr_type_ValueError);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_SUBTRACT, si(1), kr_const_none); }), &kr_type_TypeError);
    // `1 in 2`: the container (an int) is asked and cannot answer.
    ObjEnv::raised_t r = ObjEnv::run([&] { kr_binary_op(KR_BINARY_OP_IN, si(1), si(2)); });
    EXPECT_EQ(r.type(), &kr_type_TypeError);
    EXPECT_EQ(printed(r.exc, PRINT_STR), "'int' object isn't iterable");
}

// The in-place form is declined by the record, and its plain addition then gives 5 + 1 = 6. With
// the int on the left, the int cannot add the record, so the record's reflected form gives 1001.
// Subtraction is answered by neither side and raises.
TEST_F(Obj, BinaryOpFallbacks) {
    kr_obj_t n = new_number(&number_type, 5);
    // In-place falls back to the plain form, plain to the reflected form of the other operand.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_INPLACE_ADD, n, kr_obj_new_small_int(1)), kr_obj_new_small_int(6));
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_ADD, kr_obj_new_small_int(1), n), kr_obj_new_small_int(1001));
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_SUBTRACT, n, kr_obj_new_small_int(1)); }),
              &kr_type_TypeError);
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_BOOL, kr_obj_from_ptr(kr_obj_malloc<kr_obj_object_t>(&bare_type))),
              kr_const_true);
    // INT_MAYBE is a question, so an object that cannot be converted gives null. An operation such
    // as negation has to produce a result and raises instead.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_INT_MAYBE, kr_const_none), KR_OBJ_NULL);
    EXPECT_EQ(raised_type([] { kr_unary_op(KR_UNARY_OP_NEGATIVE, kr_const_none); }), &kr_type_TypeError);
}

// ---------------------------------------------------------------------------
// Exceptions.
// ---------------------------------------------------------------------------
TEST_F(Obj, RaiseHelpersThrowTheirTypes) {
    EXPECT_EQ(raised_type([] { kr_raise_ValueError(KR_ERROR_TEXT("negative shift count")); }), &kr_type_ValueError);
    // An exception may be raised without a message, in which case the text is null. In the same
    // way StopIteration takes a null object when it has no value to carry.
    EXPECT_EQ(raised_type([] { kr_raise_TypeError(nullptr); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([] { kr_raise_IndexError_varg(KR_ERROR_TEXT("%q out of range"), KR_QSTR_index); }),
              &kr_type_IndexError);
    EXPECT_EQ(raised_type([] { kr_raise_OSError(2); }), &kr_type_OSError);
    EXPECT_EQ(raised_type([] { kr_raise_StopIteration(KR_OBJ_NULL); }), &kr_type_StopIteration);
    EXPECT_EQ(raised_type([] { kr_raise_type(&kr_type_KeyboardInterrupt); }), &kr_type_KeyboardInterrupt);
    EXPECT_EQ(raised_type([] { kr_raise_msg_str(&kr_type_RuntimeError, "plain text"); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised_type([] { kr_raise_MemoryError_emergency(); }), &kr_type_MemoryError);
}

TEST_F(Obj, ExceptionPrinting) {
    auto qs = [](qstr q) { return kr_obj_new_qstr(q); };
    kr_obj_t one[1] = {qs(KR_QSTR_value)};
    kr_obj_t two[2] = {qs(KR_QSTR_value), qs(KR_QSTR_key)};
    kr_obj_t e0 = kr_obj_new_exception(&kr_type_ValueError);
    kr_obj_t e1 = kr_obj_new_exception_args(&kr_type_ValueError, 1, one);
    kr_obj_t e2 = kr_obj_new_exception_args(&kr_type_ValueError, 2, two);
    // With one argument the string form is that argument alone, and with two it is the whole
    // tuple; the repr form keeps the tuple's brackets, and with them the trailing comma of a
    // single argument. PRINT_EXC puts the type name and a colon in front. The subclass flag leaves
    // the name out and keeps ": value", so that a caller can write another name before it.
    struct {
        kr_obj_t exc;
        kr_print_kind_t kind;
        const char *text;
    } cases[] = {
        {e1, PRINT_REPR, "ValueError('value',)"},
        {e1, PRINT_STR, "value"},
        {e1, PRINT_EXC, "ValueError: value"},
        {e2, PRINT_STR, "('value', 'key')"},
        {e0, PRINT_STR, ""},
        {e0, PRINT_EXC, "ValueError: "},
        {e0, PRINT_REPR, "ValueError()"},
        {e1, kr_print_kind_t(PRINT_EXC | PRINT_EXC_SUBCLASS), ": value"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printed(c.exc, c.kind), c.text);
    }
    ObjEnv::raised_t r = ObjEnv::run([] { kr_raise_msg(&kr_type_RuntimeError, KR_ERROR_TEXT("name too long")); });
    EXPECT_EQ(printed(r.exc, PRINT_EXC), "RuntimeError: name too long");
    r = ObjEnv::run([] { kr_raise_TypeError_varg(KR_ERROR_TEXT("can't convert %q to %q"), KR_QSTR_NoneType, KR_QSTR_int); });
    EXPECT_EQ(printed(r.exc, PRINT_STR), "can't convert NoneType to int");
}

TEST_F(Obj, ExceptionAttributes) {
    // One function serves both directions through a pair of cells. A load starts with null in the
    // first cell and finds the value there, or still null if there is no such attribute.
    auto load = [](kr_obj_t exc, qstr attr) {
        kr_obj_t dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
        kr_obj_exception_attr(exc, attr, dest);
        return dest[0];
    };
    // A store starts with the sentinel in the first cell and the new value in the second. The
    // first cell becomes null only if the store was accepted, so a sentinel left there means that
    // the attribute cannot be written.
    auto store = [](kr_obj_t exc, qstr attr, kr_obj_t value) {
        kr_obj_t dest[2] = {KR_OBJ_SENTINEL, value};
        kr_obj_exception_attr(exc, attr, dest);
        return dest[0] == KR_OBJ_NULL; // handled
    };
    kr_obj_t seven = kr_obj_new_small_int(7);
    kr_obj_t stop = kr_obj_new_exception_args(&kr_type_StopIteration, 1, &seven);
    EXPECT_EQ(load(stop, KR_QSTR_value), seven);
    EXPECT_EQ(load(kr_obj_new_exception(&kr_type_StopIteration), KR_QSTR_value), kr_const_none);
    // The OSError attributes are read from the arguments by position. Three are given here, so
    // filename2 has nothing to show and reads as None.
    kr_obj_t os_args[3] = {kr_obj_new_small_int(2), kr_obj_new_qstr(KR_QSTR_read), kr_obj_new_qstr(KR_QSTR_main)};
    kr_obj_t os = kr_obj_new_exception_args(&kr_type_OSError, 3, os_args);
    EXPECT_EQ(load(os, KR_QSTR_errno), os_args[0]);
    EXPECT_EQ(load(os, KR_QSTR_strerror), os_args[1]);
    EXPECT_EQ(load(os, KR_QSTR_filename), os_args[2]);
    EXPECT_EQ(load(os, KR_QSTR_filename2), kr_const_none);
    EXPECT_EQ(load(stop, KR_QSTR_errno), KR_OBJ_NULL); // not an OSError: no such attribute

    kr_obj_t cause = kr_obj_new_exception(&kr_type_KeyError);
    EXPECT_EQ(load(os, KR_QSTR___cause__), kr_const_none);
    EXPECT_TRUE(store(os, KR_QSTR___cause__, cause));
    EXPECT_EQ(load(os, KR_QSTR___cause__), cause);
    // Nothing set this flag directly; setting the cause switches it on.
    EXPECT_EQ(load(os, KR_QSTR___suppress_context__), kr_const_true);
    EXPECT_TRUE(store(os, KR_QSTR___cause__, os)); // a cycle is allowed (printing guards it)
    EXPECT_EQ(raised_type([&] { store(os, KR_QSTR___cause__, kr_obj_new_small_int(5)); }), &kr_type_TypeError);
    EXPECT_FALSE(store(os, KR_QSTR_args, kr_const_none)); // read-only: left unanswered
    EXPECT_TRUE(store(os, KR_QSTR___traceback__, kr_const_none));
    // Storing None clears the traceback, and reading it back gives the shared empty traceback
    // object, not None.
    EXPECT_EQ(load(os, KR_QSTR___traceback__), KR_OBJ_FROM_PTR(&kr_const_empty_traceback_obj));
}

// An entry is three words: file, line and block. The count is in words, so five entries give 15,
// and the fifth starts at 12, with its line at 13 and its block at 14.
TEST_F(Obj, TracebackGrowsThreeWordsAtATime) {
    kr_obj_t e = kr_obj_new_exception(&kr_type_ValueError);
    size_t n;
    size_t *values;
    kr_obj_exception_get_traceback(e, &n, &values);
    EXPECT_EQ(n, 0u);
    for (size_t line = 1; line <= 5; ++line) {
        kr_obj_exception_add_traceback(e, KR_QSTR__0x3c_module_0x3e_, line, line == 5 ? 0 : KR_QSTR_main);
    }
    // The array is fetched again because adding entries may move it; a pointer taken before an add
    // must not be used after it.
    kr_obj_exception_get_traceback(e, &n, &values);
    ASSERT_EQ(n, 15u);
    EXPECT_EQ(values[0], KR_QSTR__0x3c_module_0x3e_);
    EXPECT_EQ(values[13], 5u);
    EXPECT_EQ(values[14], 0u);
    kr_obj_exception_clear_traceback(e);
    kr_obj_exception_get_traceback(e, &n, &values);
    EXPECT_EQ(n, 0u);
}

TEST_F(Obj, ExceptionsDegradeWhenNothingCanBeAllocated) {
    // A locked heap refuses every allocation, as an exhausted one does.
    gc_lock();
    // With no memory for a new object, the raise fills in the one emergency object. Its type is
    // right, but the message needs memory of its own and is dropped, so the text ends after the
    // colon.
    ObjEnv::raised_t r = ObjEnv::run([] { kr_raise_ValueError(KR_ERROR_TEXT("negative shift count")); });
    EXPECT_EQ(r.type(), &kr_type_ValueError);
    EXPECT_EQ(r.exc, KR_OBJ_FROM_PTR(&kr_state_ctx.vm.kr_emergency_exception_obj));
    EXPECT_EQ(printed(r.exc, PRINT_EXC), "ValueError: ");
    // Recording a traceback falls back to the emergency record, then gives up silently.
    kr_obj_exception_add_traceback(r.exc, KR_QSTR_main, 1, KR_QSTR_main);
    size_t n;
    size_t *values;
    kr_obj_exception_get_traceback(r.exc, &n, &values);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ObjEnv::raised_type([] { m_malloc(64); }), &kr_type_MemoryError);
    // Reused again, the emergency object does not carry a chain from its last use.
    kr_obj_exception_get_native(r.exc)->cause = kr_obj_exception_get_native(r.exc);
    ObjEnv::raised_t again = ObjEnv::run([] { kr_raise_type(&kr_type_KeyError); });
    // Both handles name the same object, so the ValueError kept in r has now become a KeyError. An
    // emergency exception may be looked at only until the next raise that reuses it.
    EXPECT_EQ(again.exc, r.exc);
    EXPECT_EQ(again.type(), &kr_type_KeyError);
    EXPECT_EQ(kr_obj_exception_get_native(again.exc)->cause, nullptr);
    gc_unlock();
    // With the heap back, a new exception is a fresh object with its message.
    r = ObjEnv::run([] { kr_raise_ValueError(KR_ERROR_TEXT("negative shift count")); });
    EXPECT_NE(r.exc, KR_OBJ_FROM_PTR(&kr_state_ctx.vm.kr_emergency_exception_obj));
    EXPECT_EQ(printed(r.exc, PRINT_STR), "negative shift count");
}

TEST_F(Obj, ExceptionConstructorRefusesKeywords) {
    // The array serves twice. Announced as one keyword argument it is a name followed by its
    // value; announced as two positional ones it is the arguments 'key' and 1, and the exception's
    // value is then the first.
    kr_obj_t args[2] = {kr_obj_new_qstr(KR_QSTR_key), kr_obj_new_small_int(1)};
    EXPECT_EQ(raised_type([&] { kr_obj_exception_make_new(&kr_type_ValueError, 0, 1, args); }), &kr_type_TypeError);
    kr_obj_t e = kr_obj_exception_make_new(&kr_type_ValueError, 2, 0, args);
    EXPECT_EQ(kr_obj_exception_get_value(e), args[0]);
    EXPECT_TRUE(kr_obj_is_native_exception_instance(e));
    EXPECT_TRUE(kr_obj_exception_match(e, KR_OBJ_FROM_PTR(&kr_type_Exception)));
    // As an operator, the match answers with a bool object, and the right side must be an
    // exception type; None raises instead of giving False.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_EXCEPTION_MATCH, e, KR_OBJ_FROM_PTR(&kr_type_LookupError)), kr_const_false);
    EXPECT_EQ(raised_type([&] { kr_binary_op(KR_BINARY_OP_EXCEPTION_MATCH, e, kr_const_none); }), &kr_type_TypeError);
}

} // namespace
