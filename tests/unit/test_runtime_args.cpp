// Argument tables of native bindings (kr_arg_parse_all) and the arity check
// of built-in functions: values by kind, defaults, required and keyword-only
// entries, and the TypeErrors for every misuse, naming the argument.
#include "obj_test_env.h"

#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime_engine.h"

namespace {

using ObjEnv::run;

// Returns the text of the exception's value, so a test can compare messages. A value that is not a
// string gives "", which then fails a comparison with a non-empty message instead of being read as
// string data.
std::string message_of(kr_obj_t exc) {
    kr_obj_t v = kr_obj_exception_get_value(exc);
    if (!kr_obj_is_str(v)) {
        return "";
    }
    size_t len;
    const char *s = kr_obj_str_get_data(v, &len);
    return std::string(s, len);
}

// Interns the text and wraps its number as an object. The same text gives the same number, so two
// separate calls can be compared with ==, as the check of vals[2] against a second q("abc") does.
kr_obj_t q(const char *s) { return kr_obj_new_qstr(qstr_from_str(s)); }

// Runs one three-entry table through the parser. Table and results are parallel: vals[i] belongs
// to allowed[i], and the entry's kind flag decides which union member may be read: u_int, u_bool
// or u_obj.
class RuntimeArgs : public ObjEnv::Test {
  protected:
    // (speed, *, verbose=False, name) with speed required.
    static constexpr kr_arg_t allowed[] = {
        {KR_QSTR_start, KR_ARG_REQUIRED | KR_ARG_INT, {.u_int = 0}},
        {KR_QSTR_end, KR_ARG_BOOL | KR_ARG_KW_ONLY, {.u_bool = false}},
        {KR_QSTR_key, KR_ARG_OBJ | KR_ARG_KW_ONLY, {.u_obj = kr_const_none}},
    };
    // Not initialised here, so read it only after a parse that raised nothing; the tests assert
    // that first.
    kr_arg_val_t vals[3];

    // Parses positional [pos] and keyword pairs [kw] (name, value ...).
    ObjEnv::raised_t parse(std::initializer_list<kr_obj_t> pos, std::initializer_list<kr_obj_t> kw) {
        // Positional and keyword objects together must fit in these 8 slots, as nothing checks the
        // bound. The largest call here uses 6.
        kr_obj_t args[8];
        size_t n = 0;
        for (kr_obj_t o : pos) {
            args[n++] = o;
        }
        for (kr_obj_t o : kw) {
            args[n++] = o;
        }
        // The array holds the positionals first, then alternating names and values. The parser
        // wants the number of pairs, hence the division: 6 keyword objects are 3 pairs, so kw must
        // have an even length.
        return run([&] { kr_arg_parse_all_kw_array(pos.size(), kw.size() / 2, args, 3, allowed, vals); });
    }
};

TEST_F(RuntimeArgs, ValuesByKindAndDefaults) {
    ASSERT_EQ(parse({kr_const_true}, {}).exc, KR_OBJ_NULL);
    EXPECT_EQ(vals[0].u_int, 1); // True is accepted as 1
    EXPECT_FALSE(vals[1].u_bool);
    EXPECT_EQ(vals[2].u_obj, kr_const_none);

    // All three entries are given by keyword here, so the required one is satisfied without any
    // positional argument.
    ASSERT_EQ(parse({}, {q("start"), kr_obj_new_small_int(-7), q("end"), kr_obj_new_small_int(3),
                         q("key"), q("abc")})
                  .exc,
              KR_OBJ_NULL);
    EXPECT_EQ(vals[0].u_int, -7);
    EXPECT_TRUE(vals[1].u_bool); // truth of the value
    EXPECT_EQ(vals[2].u_obj, q("abc"));
}

TEST_F(RuntimeArgs, MisuseRaisesTypeErrorNamingTheArgument) {
    struct case_t {
        std::initializer_list<kr_obj_t> pos, kw;
        const char *message; // null: only the type is checked
    };
    kr_obj_t one = kr_obj_new_small_int(1);
    const case_t cases[] = {
        {{}, {}, "'start' argument required"},
        {{q("x")}, {}, nullptr},                                 // a string for an int
        {{one, kr_const_true}, {}, nullptr},                     // keyword-only given positionally
        {{one}, {q("colour"), one}, "unexpected keyword argument 'colour'"},
        {{one}, {q("start"), one}, nullptr},                     // given positionally and by keyword
    };
    for (const case_t &c : cases) {
        ObjEnv::raised_t r = parse(c.pos, c.kw);
        ASSERT_EQ(r.type(), &kr_type_TypeError);
        if (c.message != nullptr) {
            // One side is a std::string, so this compares characters, not pointers.
            EXPECT_EQ(message_of(r.exc), c.message);
        }
    }
}

// A signature packs the minimum, the maximum and whether keywords are taken. Both bounds are
// inclusive: with (2, 3, false), 2 and 3 arguments pass while 1 and 4 raise TypeError.
TEST_F(RuntimeArgs, ArityOfBuiltinFunctions) {
    struct case_t {
        size_t n_args, n_kw;
        uint32_t sig;
        bool ok;
    };
    const case_t cases[] = {
        {0, 0, kr_fun_builtin_sig(0, 0xffff, true), true},
        {5, 2, kr_fun_builtin_sig(0, 0xffff, true), true},
        {2, 0, kr_fun_builtin_sig(2, 3, false), true},
        {3, 0, kr_fun_builtin_sig(2, 3, false), true},
        {1, 0, kr_fun_builtin_sig(2, 3, false), false},
        {4, 0, kr_fun_builtin_sig(2, 3, false), false},
        {2, 1, kr_fun_builtin_sig(2, 3, false), false}, // keywords to a function without them
        {1, 0, kr_fun_builtin_sig(1, 1, false), true},
        {0, 0, kr_fun_builtin_sig(1, 1, false), false},
        {1, 0, kr_fun_builtin_sig(1, 0xffff, false), true},
        {1000, 0, kr_fun_builtin_sig(1, 0xffff, false), true},
    };
    for (const case_t &c : cases) {
        ObjEnv::raised_t r = run([&] { kr_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        EXPECT_EQ(r.exc == KR_OBJ_NULL, c.ok) << c.n_args << " " << c.n_kw << " " << c.sig;
        if (!c.ok) {
            EXPECT_EQ(r.type(), &kr_type_TypeError);
        }
    }
}

// Range limits are inclusive: 5 passes in 0..5 and 6 does not. The exception type depends on the
// validator: ValueError for ranges, minimum and length, IndexError for an index, TypeError for a
// wrong type. False counts as an int.
TEST_F(RuntimeArgs, Validators) {
    EXPECT_EQ(run([] { kr_arg_validate_int_range(5, 0, 5, KR_QSTR_start); }).exc, KR_OBJ_NULL);
    EXPECT_EQ(ObjEnv::raised_type([] { kr_arg_validate_int_range(6, 0, 5, KR_QSTR_start); }), &kr_type_ValueError);
    EXPECT_EQ(ObjEnv::raised_type([] { kr_arg_validate_int_min(-1, 0, KR_QSTR_start); }), &kr_type_ValueError);
    EXPECT_EQ(ObjEnv::raised_type([] { kr_arg_validate_index_range(9, 0, 8, KR_QSTR_index); }), &kr_type_IndexError);
    EXPECT_EQ(ObjEnv::raised_type([] { kr_arg_validate_length(3, 4, KR_QSTR_key); }), &kr_type_ValueError);
    EXPECT_EQ(ObjEnv::raised_type([] { kr_arg_validate_type_int(kr_const_none, KR_QSTR_key); }), &kr_type_TypeError);
    EXPECT_EQ(run([] { kr_arg_validate_type_int(kr_const_false, KR_QSTR_key); }).exc, KR_OBJ_NULL);
}

} // namespace
