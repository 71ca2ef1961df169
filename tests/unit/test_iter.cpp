// Iterators and small containers: what programs cannot see — attribute
// tuples (built only by native modules), iterators built in the caller's
// buffer so that a loop allocates nothing, and the deque's ring dropping its
// references to popped and overwritten items.
#include <gtest/gtest.h>

#include "obj_test_env.h"
#include "py/objdeque.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objiterators.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime_engine.h"

namespace {

using ObjEnv::printed;
using ObjEnv::raised_type;

class IterTest : public ObjEnv::Test {};

kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }

kr_obj_t new_deque(size_t maxlen, kr_int_t flags) {
    kr_obj_t args[3] = {KR_CONST_EMPTY_TUPLE, small(kr_int_t(maxlen)), small(flags)};
    return KR_TYPE_GET_SLOT(&kr_type_deque, make_new)(&kr_type_deque, 3, 0, args);
}

size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// self + index squared below index 3, then IndexError: a stand-in __getitem__.
kr_obj_t squares_below_3(kr_obj_t self, kr_obj_t index) {
    kr_int_t i = kr_obj_small_int_value(index);
    if (i >= 3) {
        kr_raise_type(&kr_type_IndexError);
    }
    return small(kr_obj_small_int_value(self) + i * i);
}
KR_DEFINE_CONST_FUN_OBJ_2(squares_below_3_obj, squares_below_3);

constexpr qstr uname_fields[] = {KR_QSTR_name, KR_QSTR_start};

TEST_F(IterTest, AttributeTupleReadsFieldsPrintsThemAndIsATuple) {
    kr_obj_t items[2] = {kr_obj_new_qstr(KR_QSTR_iterator), small(3)};
    kr_obj_t t = kr_obj_new_attrtuple(uname_fields, 2, items);
    EXPECT_EQ(printed(t, PRINT_REPR), "(name='iterator', start=3)");
    EXPECT_EQ(printed(t, PRINT_STR), "(name='iterator', start=3)");
    EXPECT_EQ(kr_load_attr(t, KR_QSTR_start), small(3));
    EXPECT_EQ(kr_obj_subscr(t, small(0), KR_OBJ_SENTINEL), items[0]);
    EXPECT_EQ(kr_obj_len(t), small(2));
    EXPECT_TRUE(kr_obj_equal(t, kr_obj_new_tuple(2, items)));
    EXPECT_EQ(raised_type([&] { kr_load_attr(t, KR_QSTR_stop); }), &kr_type_AttributeError);
    EXPECT_EQ(raised_type([&] { kr_store_attr(t, KR_QSTR_start, small(4)); }), &kr_type_AttributeError);
}

TEST_F(IterTest, LoopsOverDequeAndGetitemObjectsAllocateNothing) {
    kr_obj_t d = new_deque(4, 0);
    kr_obj_t dest[2];
    kr_load_method(d, KR_QSTR_append, dest);
    for (kr_int_t i = 0; i < 6; ++i) {
        kr_obj_t call[3] = {dest[0], dest[1], small(i)};
        kr_call_method_n_kw(1, 0, call);
    }
    size_t before = heap_used();
    kr_obj_iter_buf_t buf;
    kr_obj_t it = kr_getiter(d, &buf);
    EXPECT_EQ(it, kr_obj_from_ptr(&buf));
    kr_int_t sum = 0;
    for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        sum += kr_obj_small_int_value(v);
    }
    EXPECT_EQ(sum, 2 + 3 + 4 + 5);
    EXPECT_EQ(heap_used(), before);

    // The __getitem__ iterator over a bound method lives in the buffer too.
    kr_obj_t getitem[2] = {kr_obj_from_ptr(&squares_below_3_obj), small(100)};
    before = heap_used();
    it = kr_obj_new_getitem_iter(getitem, &buf);
    EXPECT_EQ(it, kr_obj_from_ptr(&buf));
    EXPECT_EQ(kr_iternext(it), small(100));
    EXPECT_EQ(kr_iternext(it), small(101));
    EXPECT_EQ(kr_iternext(it), small(104));
    EXPECT_EQ(heap_used(), before);
    EXPECT_EQ(kr_iternext(it), KR_OBJ_STOP_ITERATION); // the IndexError it caught is allocated
}

// Items the deque no longer holds must not stay reachable from its ring.
TEST_F(IterTest, DequeRingForgetsDroppedItems) {
    // Two items go in (the tuple first or second), then one call drops the
    // tuple: as the oldest (append), the newest (appendleft) or by popping.
    struct step_t {
        bool tuple_first;
        qstr method;
        bool with_arg;
    };
    const step_t cases[] = {{true, KR_QSTR_append, true},
                            {false, KR_QSTR_appendleft, true},
                            {false, KR_QSTR_pop, false},
                            {true, KR_QSTR_popleft, false}};
    for (const step_t &c : cases) {
        kr_obj_t d = new_deque(2, 0);
        kr_obj_t m[2];
        auto call = [&](qstr name, kr_obj_t arg) {
            kr_load_method(d, name, m);
            kr_obj_t words[3] = {m[0], m[1], arg};
            return kr_call_method_n_kw(arg == KR_OBJ_NULL ? 0 : 1, 0, words);
        };
        kr_obj_t a = kr_obj_new_tuple(1, nullptr);
        call(KR_QSTR_append, c.tuple_first ? a : small(1));
        call(KR_QSTR_append, c.tuple_first ? small(1) : a);
        call(c.method, c.with_arg ? small(2) : KR_OBJ_NULL);
        EXPECT_EQ(kr_obj_len(d), small(c.with_arg ? 2 : 1));
        // The ring (the fifth word of the record) is the only array the
        // deque points at: no word of it may still hold the dropped tuple.
        kr_obj_t *ring = *reinterpret_cast<kr_obj_t **>(kr_obj_to_ptr<byte>(d) + 4 * sizeof(void *));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NE(ring[i], a) << qstr_str(c.method) << " slot " << i;
        }
    }
}

TEST_F(IterTest, ConstructorsCheckTheirArguments) {
    kr_obj_t one[1] = {KR_CONST_EMPTY_TUPLE};
    EXPECT_EQ(raised_type([&] { KR_TYPE_GET_SLOT(&kr_type_deque, make_new)(&kr_type_deque, 1, 0, one); }),
              &kr_type_TypeError);
    kr_obj_t neg[2] = {KR_CONST_EMPTY_TUPLE, small(-1)};
    EXPECT_EQ(raised_type([&] { KR_TYPE_GET_SLOT(&kr_type_deque, make_new)(&kr_type_deque, 2, 0, neg); }),
              &kr_type_ValueError);
    // A maxlen whose ring cannot be sized is refused, not wrapped.
    kr_obj_t huge[2] = {KR_CONST_EMPTY_TUPLE, small(KR_SMALL_INT_MAX)};
    const kr_obj_type_t *t =
        raised_type([&] { KR_TYPE_GET_SLOT(&kr_type_deque, make_new)(&kr_type_deque, 2, 0, huge); });
    EXPECT_TRUE(t == &kr_type_ValueError || t == &kr_type_MemoryError);
    EXPECT_EQ(raised_type([&] { KR_TYPE_GET_SLOT(&kr_type_map, make_new)(&kr_type_map, 1, 0, one); }),
              &kr_type_TypeError);
    kr_obj_t five[1] = {small(5)};
    EXPECT_EQ(raised_type([&] { KR_TYPE_GET_SLOT(&kr_type_reversed, make_new)(&kr_type_reversed, 1, 0, five); }),
              &kr_type_TypeError);
}

} // namespace

namespace {

// A countdown from the word after the three header words; the finaliser
// counts its calls.
struct countdown_t {
    kr_obj_polymorph_with_finaliser_iter_t head;
    kr_int_t left;
};
int g_finalised = 0;
kr_obj_t countdown_next(kr_obj_t self_in) {
    countdown_t *c = kr_obj_to_ptr<countdown_t>(self_in);
    return c->left == 0 ? KR_OBJ_STOP_ITERATION : kr_obj_new_small_int(c->left--);
}
void countdown_close(kr_obj_t) { ++g_finalised; }

// Allocated in a frame of its own so that no word of the test's frame keeps it.
__attribute__((noinline)) kr_obj_t make_and_drain_countdown() {
    countdown_t *c = reinterpret_cast<countdown_t *>(
        kr_obj_new_polymorph_with_finaliser_iter(sizeof(countdown_t), countdown_next, countdown_close));
    c->left = 3;
    kr_obj_t it = kr_getiter(kr_obj_from_ptr(c), nullptr);
    kr_int_t sum = 0;
    for (kr_obj_t v; (v = kr_iternext(it)) != KR_OBJ_STOP_ITERATION;) {
        sum += kr_obj_small_int_value(v);
    }
    return kr_obj_new_small_int(sum);
}

__attribute__((noinline)) void clobber_stack() {
    volatile kr_obj_t words[64];
    for (auto &w : words) {
        w = 0;
    }
}

TEST_F(IterTest, FinaliserIteratorStepsAndIsClosedByTheCollector) {
    g_finalised = 0;
    EXPECT_EQ(make_and_drain_countdown(), kr_obj_new_small_int(3 + 2 + 1));
    clobber_stack();
    gc_collect();
    EXPECT_EQ(g_finalised, 1);
}

} // namespace
