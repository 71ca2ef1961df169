// Classes, instances and attribute resolution below what the programs of
// tests/py/classes show against CPython: class records, the inheritance
// search, native bases, the stack limit, the rules where this runtime and
// CPython differ, and the exceptions errors raise.
#include <gtest/gtest.h>

#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "vm_fixture.h"

namespace {

using vm_fixture::g_out;

// The two arrays below are handed to vm_fixture::start before each test, so an object, class or
// type pointer made in one test must not be kept for another.
constexpr size_t HEAP = 2 * 1024 * 1024;
alignas(16) byte heap_area[HEAP];
alignas(16) byte pystack_area[64 * 1024];
// SetUp and TearDown bracket each test with a start and a stop of the interpreter. A table-driven
// test is one test, so all programs in its table share a single start, and each has to define the
// classes and helpers it uses.
class ClassTest : public ::testing::Test {
  protected:
    void SetUp() override { vm_fixture::start(heap_area, HEAP, pystack_area, sizeof(pystack_area)); }
    void TearDown() override { vm_fixture::stop(); }

    static std::string run(const std::string &src) { return vm_fixture::run(src); }

    // The exception type [src] raises, or null.
    static const kr_obj_type_t *raised(const std::string &src) {
        // The module runs inside the lambda so that an exception leaving its top level is turned
        // into a type pointer that can be compared by address.
        return vm_fixture::raised([&] { vm_fixture::exec_module(src); });
    }
};

// Makes a class the way Python's type(name, bases, dict) does, with a new empty dict for each
// class so that no two share members. A refused base raises, so callers without a handler must
// pass bases that are accepted.
kr_obj_t new_class(const char *name, std::initializer_list<kr_obj_t> bases) {
    kr_obj_t args[3] = {kr_obj_new_qstr(qstr_from_str(name)),
                        kr_obj_new_tuple(bases.size(), bases.size() ? bases.begin() : nullptr), kr_obj_new_dict(0)};
    return kr_call_function_n_kw(kr_obj_from_ptr(&kr_type_type), 3, 0, args);
}

void set_attr(kr_obj_t cls, const char *name, kr_obj_t value) {
    // Goes through the ordinary attribute store after the class exists, so attributes can be added
    // to a base that already has subclasses, as the diamond test does.
    kr_store_attr(cls, qstr_from_str(name), value);
}

// ---------------------------------------------------------------------------
// Class records and the inheritance search, at the C++ level.
// ---------------------------------------------------------------------------
TEST_F(ClassTest, ClassRecordHasTheFlagsSlotsAndParentOfItsBases) {
    kr_obj_t a = new_class("A", {});
    const kr_obj_type_t *ta = kr_obj_to_ptr<const kr_obj_type_t>(a);
    // An exact match, so one flag more or less fails. It is read while A has no subclass, because
    // making B below has to leave KR_TYPE_FLAG_HAS_SUBCLASSES set in this same record.
    EXPECT_EQ(ta->flags, 0x021c);
    EXPECT_FALSE(KR_TYPE_HAS_SLOT(ta, parent));
    EXPECT_EQ(KR_TYPE_GET_SLOT(ta, make_new), &kr_obj_instance_make_new);
    EXPECT_EQ(KR_TYPE_GET_SLOT(ta, attr), &kr_obj_instance_attr);
    EXPECT_EQ(KR_TYPE_GET_SLOT_AS(ta, iter, getiter), &kr_obj_instance_getiter);
    // The record is a single heap block: the fixed part, the slots and the extra words, rounded up
    // to a multiple of 16. A need of 100 bytes gives 115 / 16 * 16 = 112, while 96 stays 96.
    EXPECT_EQ(gc_nbytes(ta), ((sizeof(kr_obj_type_t) + (10 + KR_CLASS_EXTRA_WORDS) * sizeof(void *)) + 15) / 16 * 16);

    kr_obj_t b = new_class("B", {a});
    const kr_obj_type_t *tb = kr_obj_to_ptr<const kr_obj_type_t>(b);
    // With one base the parent slot holds that type directly. With no base the slot is absent, and
    // with several it holds a tuple, so code reading the slot must tell these three forms apart.
    EXPECT_EQ(KR_TYPE_GET_SLOT(tb, parent), ta);
    EXPECT_TRUE(ta->flags & KR_TYPE_FLAG_HAS_SUBCLASSES);
    // B already derives from A, so CPython would refuse this order of bases for lack of a
    // consistent method resolution order. Here the class is made.
    kr_obj_t c = new_class("C", {a, b});
    const void *parent = KR_TYPE_GET_SLOT(kr_obj_to_ptr<const kr_obj_type_t>(c), parent);
    EXPECT_TRUE(kr_obj_is_exact_type(kr_obj_from_ptr(parent), &kr_type_tuple));
}

TEST_F(ClassTest, DiamondIsSearchedDepthFirstLeftToRight) {
    // D(B, E), B(A), E(A): D, B, A, E, A.
    kr_obj_t a = new_class("A", {});
    kr_obj_t b = new_class("B", {a});
    kr_obj_t e = new_class("E", {a});
    kr_obj_t d = new_class("D", {b, e});
    set_attr(a, "x", kr_obj_new_small_int(1));
    set_attr(e, "x", kr_obj_new_small_int(2));
    set_attr(e, "y", kr_obj_new_small_int(3));
    // The search goes down through B to A before it tries E, so A's 1 wins. CPython's order D, B,
    // E, A would give 2.
    EXPECT_EQ(kr_load_attr(d, qstr_from_str("x")), kr_obj_new_small_int(1));
    // Only E has y, so the search must go on to the second base after the whole branch through B
    // has failed.
    EXPECT_EQ(kr_load_attr(d, qstr_from_str("y")), kr_obj_new_small_int(3));
    kr_obj_t inst = kr_call_function_0(d);
    EXPECT_EQ(kr_load_attr(inst, qstr_from_str("x")), kr_obj_new_small_int(1));
}

TEST_F(ClassTest, SubclassTestFollowsEveryParent) {
    kr_obj_t a = new_class("A", {});
    kr_obj_t b = new_class("B", {a});
    kr_obj_t x = new_class("X", {});
    kr_obj_t d = new_class("D", {x, b});
    // A is reachable only through D's second base, so a search that gave up after X would answer
    // false.
    EXPECT_TRUE(kr_obj_is_subclass_fast(d, a));
    EXPECT_TRUE(kr_obj_is_subclass_fast(d, x));
    EXPECT_FALSE(kr_obj_is_subclass_fast(a, d));
    // A first argument that is no type is simply false at this level. The Python function
    // issubclass raises TypeError for it, as the error table below checks.
    EXPECT_FALSE(kr_obj_is_subclass_fast(kr_obj_new_small_int(3), a));
    // A has no parent slot, yet it counts as a subclass of object. This function returns a Python
    // bool object, unlike the fast form above.
    EXPECT_EQ(kr_obj_is_subclass(a, kr_obj_from_ptr(&kr_type_object)), kr_const_true);
}

TEST_F(ClassTest, NativeBaseIsCastAndConstructedLate) {
    kr_obj_t l = new_class("L", {kr_obj_from_ptr(&kr_type_list)});
    kr_obj_t inst = kr_call_function_0(l);
    kr_obj_t sub = kr_obj_cast_to_native_base(inst, &kr_type_list);
    ASSERT_TRUE(kr_obj_is_exact_type(sub, &kr_type_list));
    // An object that already is the native type comes back unchanged, so callers may cast without
    // checking first. A type that is not among the bases gives KR_OBJ_NULL.
    EXPECT_EQ(kr_obj_cast_to_native_base(sub, &kr_type_list), sub);
    EXPECT_EQ(kr_obj_cast_to_native_base(inst, &kr_type_dict), KR_OBJ_NULL);

    const kr_obj_type_t *native = nullptr;
    // Allocates the instance without running any constructor and reports the native base found.
    // Until that base is constructed, subobj[0] holds a marker in place of the list.
    kr_obj_t blank = kr_obj_new_instance(kr_obj_to_ptr<const kr_obj_type_t>(l), &native);
    EXPECT_EQ(native, &kr_type_list);
    kr_obj_t marker = kr_obj_to_ptr<kr_obj_instance_t>(blank)->subobj[0];
    nlr_buf_t nlr;
    // nlr_push gives 0 on the first pass, and a raise comes back here with a nonzero value.
    // nlr_pop therefore belongs only to the path on which nothing was raised.
    if (nlr_push(&nlr) == 0) {
        kr_obj_assert_native_inited(marker);
        nlr_pop();
        ADD_FAILURE() << "no NotImplementedError";
    } else {
        EXPECT_EQ(kr_obj_get_type(kr_obj_from_ptr(nlr.ret_val)), &kr_type_NotImplementedError);
    }
}

// ---------------------------------------------------------------------------
// Behaviour of this runtime's own rules, where CPython gives no reference.
// ---------------------------------------------------------------------------
struct ProgramCase {
    const char *what;
    const char *src;
    const char *out;
};

TEST_F(ClassTest, OwnRulesOfTheRuntime) {
    // In the property case, object.__setattr__ puts 'member' in the instance beside the property.
    // The next load finds the member, but p.v = 1 still runs the setter, which stores nothing, so
    // the last load prints 'member' again. In the __set_name__ case, k is assigned after a in the
    // class body and is still visible to the hook, so the hook runs once the whole body is stored.
    // The head helper cuts a repr to a fixed prefix, so the text after it is not checked.
    const ProgramCase cases[] = {
        {"diamond searched depth first, A before E",
         "class A:\n x = 'A'\nclass B(A): pass\nclass E(A):\n x = 'E'\nclass D(B, E): pass\nprint(D.x, D().x)\n",
         "A A\n"},
        {"a member under a property's name hides it on load, a store still calls the setter",
         "class P:\n"
         " def _set(s, v): print('setter', v)\n"
         " v = property(lambda s: 'getter', _set)\n"
         "p = P()\nprint(p.v)\nobject.__setattr__(p, 'v', 'member')\nprint(p.v)\np.v = 1\nprint(p.v)\n",
         "getter\nmember\nsetter 1\nmember\n"},
        {"__getattr__ is not asked for accessor names",
         "class G:\n def __getattr__(s, n): return 'fb ' + n\n"
         "g = G()\nprint(g.x, g.__getattribute__)\n"
         "def probe(n):\n try:\n  return eval_attr(n)\n except AttributeError:\n  return 'none'\n"
         "def eval_attr(n):\n"
         " if n == 1: return g.__get__\n if n == 2: return g.__set__\n if n == 3: return g.__delete__\n"
         " if n == 4: return g.__setattr__\n if n == 5: return g.__delattr__\n if n == 6: return g.__set_name__\n"
         " return g.__getattr__\n"
         "print([probe(n) for n in range(1, 7)])\n",
         "fb x fb __getattribute__\n['none', 'none', 'none', 'none', 'none', 'none']\n"},
        {"native part built from the call's arguments when __init__ skips super",
         "class T(list):\n def __init__(self, items): self.n = 5\nt = T([1, 2])\nprint(len(t), t.n, t[1])\n",
         "2 5 2\n"},
        {"instance __dict__ is a read-only copy",
         "class A: pass\na = A()\na.x = 1\nd = a.__dict__\ntry:\n d['y'] = 2\nexcept TypeError:\n print('fixed')\n"
         "print(d['x'], len(a.__dict__))\n",
         "fixed\n1 1\n"},
        {"class __dict__ is a copy: stores to it do not reach the class",
         "class A:\n k = 1\nprint(A.__dict__['k'])\nA.k = 2\nprint(A.__dict__['k'], A.k)\n", "1\n2 2\n"},
        {"__bases__ of classes with none, one and two bases",
         "class A: pass\nclass B(A): pass\nclass C(A, B): pass\n"
         "print(len(A.__bases__), A.__bases__[0] is object, B.__bases__[0] is A, len(C.__bases__))\n"
         "print(object.__bases__)\n",
         "1 True True 2\n()\n"},
        {"repr without __repr__ names the class",
         "def head(s, n):\n r = ''\n for i in range(n): r += s[i]\n return r\n"
         "class A: pass\nprint(head(repr(A()), 10))\nprint(type(A()).__name__)\nprint(repr(type('Z', (), {})))\n",
         "<A object \nA\n<class 'Z'>\n"},
        {"accessors added before subclassing set the flag for later instances",
         "class A: pass\na = A()\nA.p = property(lambda s: 'p')\nprint(a.p)\nclass B(A): pass\nprint(B().p)\n",
         "p\np\n"},
        {"super printed", "def head(s, n):\n r = ''\n for i in range(n): r += s[i]\n return r\n"
         "class A:\n def f(self): return super()\nclass B(A): pass\nprint(head(str(A.f(B())), 27))\n",
         "<super: <class 'A'>, <B obj\n"},
        {"__set_name__ called once the class exists",
         "class D:\n"
         " def __set_name__(s, owner, name): print('set_name', name, owner.__name__, hasattr_k(owner))\n"
         "def hasattr_k(c):\n try:\n  c.k\n  return True\n except AttributeError:\n  return False\n"
         "class O:\n a = D()\n k = 1\n",
         "set_name a O True\n"},
    };
    for (const ProgramCase &c : cases) {
        EXPECT_EQ(run(c.src), c.out) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Errors, as Python programs.
// ---------------------------------------------------------------------------
struct ErrorCase {
    const char *what;
    const char *src;
    // Compared by address with the type raised, so a subclass of it does not match.
    const kr_obj_type_t *type;
};

TEST_F(ClassTest, ErrorsAreTheNamedExceptions) {
    // Some rows mark the edge of a rule shown above. A property may be added before a class is
    // subclassed but not after. A list subclass whose __init__ skips super gets its list built
    // afterwards, but using the list inside that __init__ raises NotImplementedError. For __len__,
    // a wrong type is a TypeError and -1 a ValueError, in a truth test too.
    const ErrorCase cases[] = {
        {"type with two arguments", "type('A', ())", &kr_type_TypeError},
        {"type with four arguments", "type('A', (), {}, 1)", &kr_type_TypeError},
        {"type with a keyword", "type(x=1)", &kr_type_TypeError},
        {"name not a string", "type(1, (), {})", &kr_type_TypeError},
        {"bases not a tuple", "type('A', [], {})", &kr_type_TypeError},
        {"dict not a dict", "type('A', (), 1)", &kr_type_TypeError},
        {"base not a type", "type('A', (1,), {})", &kr_type_TypeError},
        {"two native bases", "class A(list, dict): pass", &kr_type_TypeError},
        {"one native base twice", "class A(list): pass\nclass B(list): pass\nclass C(A, B): pass", &kr_type_TypeError},
        {"__init__ returns 0", "class A:\n def __init__(self): return 0\nA()", &kr_type_TypeError},
        {"instance not callable", "class A: pass\nA()()", &kr_type_TypeError},
        {"unhashable with __eq__", "class A:\n def __eq__(s, o): return True\nhash(A())", &kr_type_TypeError},
        {"__int__ not an int", "class A:\n def __int__(s): return 'x'\nint(A())", &kr_type_TypeError},
        {"issubclass of an int", "issubclass(3, int)", &kr_type_TypeError},
        {"issubclass of a list", "issubclass(int, [int])", &kr_type_TypeError},
        {"isinstance of a non-class", "isinstance(1, 2)", &kr_type_TypeError},
        {"super of a non-type", "super(1, 2)", &kr_type_TypeError},
        {"super of an unrelated obj", "class A: pass\nsuper(A, 1)", &kr_type_TypeError},
        {"super with one argument", "super(int)", &kr_type_TypeError},
        {"unreadable property", "class A:\n p = property(None)\nA().p", &kr_type_AttributeError},
        {"read-only property", "class A:\n p = property(lambda s: 1)\nA().p = 2", &kr_type_AttributeError},
        {"missing attribute", "class A: pass\nA().x", &kr_type_AttributeError},
        {"delete missing", "class A: pass\ndel A().x", &kr_type_AttributeError},
        {"property after subclassing", "class A: pass\nclass B(A): pass\nA.p = property(lambda s: 1)",
         &kr_type_AttributeError},
        {"store on a native type", "int.x = 1", &kr_type_AttributeError},
        {"staticmethod of two", "staticmethod(1, 2)", &kr_type_TypeError},
        {"__len__ not an int", "class A:\n def __len__(s): return 'x'\nlen(A())", &kr_type_TypeError},
        {"__len__ negative", "class A:\n def __len__(s): return -1\nlen(A())", &kr_type_ValueError},
        {"__len__ negative in a truth test", "class A:\n def __len__(s): return -1\nbool(A())",
         &kr_type_ValueError},

        {"native part unconstructed",
         "class L(list):\n def __init__(self):\n  self.append(1)\nL()", &kr_type_NotImplementedError},
    };
    for (const ErrorCase &c : cases) {
        // The streamed text is evaluated only when the comparison fails, so a passing program runs
        // once and a failing one runs again to show its output.
        EXPECT_EQ(raised(c.src), c.type) << c.what << "\n" << run(c.src);
    }
}

// What [fn] raised, or null.
template <typename F> const kr_obj_type_t *raised_by(F &&fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // A raise inside fn jumps straight to the nonzero branch, skipping the rest of fn and the
        // nlr_pop below.
        fn();
        nlr_pop();
        return nullptr;
    }
    return kr_obj_get_type(kr_obj_from_ptr(nlr.ret_val));
}

TEST_F(ClassTest, DeepBaseChainsStopAtTheStackLimit) {
    // Every base but the last is searched by recursion: a long chain of
    // first bases must end in RuntimeError, not overflow the machine stack.
    // A chain of single bases is followed by a loop and works at any depth.
    kr_obj_t x = new_class("X", {});
    kr_obj_t c = x;
    kr_obj_t s = kr_obj_from_ptr(&kr_type_list);
    for (int i = 0; i < 400; ++i) {
        // Each C has the previous C as its first base and X as its last, so the recursion goes one
        // level deeper per class. Each S has a single base.
        c = new_class("C", {c, x});
        s = new_class("S", {s});
    }
    // Set only after both chains exist, so that building them is not held to it. 2048 bytes over
    // 400 levels is about 5 bytes a level, less than a call frame takes, so a recursive search
    // must hit the limit.
    kr_stack_set_limit(kr_stack_usage() + 2048);
    kr_obj_t dest[2];
    // The name exists nowhere and int is no ancestor, so neither this search nor the next can end
    // early on a match.
    EXPECT_EQ(raised_by([&] { kr_load_method_maybe(c, qstr_from_str("missing"), dest); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised_by([&] { kr_obj_is_subclass_fast(c, kr_obj_from_ptr(&kr_type_int)); }), &kr_type_RuntimeError);
    EXPECT_EQ(raised_by([&] { kr_call_function_0(c); }), &kr_type_RuntimeError);
    // Measured afresh from the current depth. 8192 bytes over 400 levels is about 20 a level,
    // still too little for recursion, so success below shows that single bases are followed by a
    // loop.
    kr_stack_set_limit(kr_stack_usage() + 8192);
    EXPECT_TRUE(kr_obj_is_subclass_fast(s, kr_obj_from_ptr(&kr_type_list)));
    kr_obj_t inst = kr_call_function_0(s);
    EXPECT_TRUE(kr_obj_is_exact_type(kr_obj_cast_to_native_base(inst, &kr_type_list), &kr_type_list));
    // AttributeError rather than RuntimeError shows that the search reached the end of the chain
    // and found nothing.
    EXPECT_EQ(raised_by([&] { kr_load_attr(inst, qstr_from_str("missing")); }), &kr_type_AttributeError);
}

} // namespace
