// Lists, tuples, ranges, slices, dicts, OrderedDict, sets and frozensets:
// the storage rules scripts cannot see (slot counts as lists grow and
// shrink, nulled tails, table copies), the sort's protection of the list it
// sorts, and the Python programs of tests/containers against CPython's
// outputs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/print_ext.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/runtime_engine.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "vm_fixture.h"

namespace {

using vm_fixture::g_out;

// Leaves room for the sorting test's lists of 2000 and 3000 items, whose arrays are replaced by
// larger ones as they grow.
constexpr size_t HEAP = 2 * 1024 * 1024;
// Both areas are static and go to start again for every test, so an object or pointer kept from
// one test would point into memory that the next one has set up afresh. The alignment matches the
// heap's 16-byte blocks.
alignas(16) byte heap_area[HEAP];
alignas(16) byte pystack_area[64 * 1024];
// OrderedDict without an import, for brevity in the sources below.
void add_ordereddict_builtin() {
    // Writes straight into the main module's dict, so scripts find the type as an ordinary global.
    // The name is interned first because these dicts are keyed by qstr.
    kr_obj_dict_store(kr_obj_from_ptr(&kr_state_ctx.vm.dict_main), kr_obj_new_qstr(qstr_from_str("OrderedDict")),
                      kr_obj_from_ptr(&kr_type_ordereddict));
}

// Gives every test a freshly started interpreter, for tests that call the C API directly as well
// as for those that run Python source and compare what it prints.
class ContainerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The interpreter has to be up before the next call, which interns a string and stores
        // into the main dict, both part of the interpreter's state.
        vm_fixture::start(heap_area, HEAP, pystack_area, sizeof(pystack_area));
        add_ordereddict_builtin();
    }
    void TearDown() override { vm_fixture::stop(); }

    static std::string run(const std::string &src) { return vm_fixture::run(src); }

    // The exception type [f] raises, or null.
    template <typename F> static const kr_obj_type_t *raised(F f) { return vm_fixture::raised(f); }
};

kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }
kr_obj_list_t *as_list(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_list_t>(o); }

// Calls a method by name as a script would, so the tests also go through attribute lookup. An
// exception raised by the method passes through to the caller, where raised can catch it.
kr_obj_t call_method(kr_obj_t self, const char *name, std::initializer_list<kr_obj_t> args) {
    // The first two slots are filled by kr_load_method and the arguments follow from index 2.
    // There is room for four arguments; a fifth would be written past the array.
    kr_obj_t m[2 + 4];
    kr_load_method(self, qstr_from_str(name), m);
    size_t n = 0;
    for (kr_obj_t a : args) {
        m[2 + n++] = a;
    }
    return kr_call_method_n_kw(n, 0, m);
}

// Slots from len to alloc - 1 hold null.
void expect_null_tail(kr_obj_t list) {
    // A stale object left past the end would be invisible to scripts, which see only len items, so
    // the check reads the storage directly.
    const kr_obj_list_t *l = as_list(list);
    // Four slots is the least a list holds here, even when it is empty. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_GE(l->alloc, 4u);
    ASSERT_GE(l->alloc, l->len);
    for (size_t i = l->len; i < l->alloc; ++i) {
        EXPECT_EQ(l->items[i], KR_OBJ_NULL) << "slot " << i;
    }
}

// ---------------------------------------------------------------------------
// Records: one 16-byte heap block each on the board, and a tuple's items
// inline after its length.
// ---------------------------------------------------------------------------
TEST_F(ContainerTest, RecordsHaveTheirBoardLayout) {
    // These sizes hold with 4-byte pointers: a list is a type pointer, two counts and an items
    // pointer, 4 * 4 = 16 bytes. A build with 8-byte pointers stops here at compile time.
    static_assert(sizeof(kr_obj_list_t) == 16 && sizeof(kr_obj_dict_t) == 16);
    static_assert(sizeof(kr_obj_set_t) == 16 && sizeof(kr_obj_slice_t) == 16);
    static_assert(offsetof(kr_obj_tuple_t, items) == 8 && sizeof(kr_bound_slice_t) == 12);
    kr_obj_t items[3] = {small(1), small(2), small(3)};
    kr_obj_t t = kr_obj_new_tuple(3, items);
    EXPECT_EQ(gc_nbytes(kr_obj_to_ptr(t)), 32u); // 8 + 12 bytes, in 16-byte blocks
    EXPECT_EQ(kr_obj_to_ptr<kr_obj_tuple_t>(t)->items[2], small(3));
    // Compared by identity: a length of zero gives the one shared constant and no new heap object,
    // so the items pointer may be null.
    EXPECT_EQ(kr_obj_new_tuple(0, nullptr), KR_CONST_EMPTY_TUPLE);
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    EXPECT_EQ(gc_nbytes(kr_obj_to_ptr(l)), 16u);
    EXPECT_EQ(gc_nbytes(as_list(l)->items), 16u); // 4 slots
    kr_obj_t s = kr_obj_new_slice(small(1), kr_const_none, small(2));
    // The slice keeps None as it was given. Bounds are worked out later, when a sequence length is
    // known.
    EXPECT_EQ(kr_obj_to_ptr<kr_obj_slice_t>(s)->stop, kr_const_none);
    // The empty tuple's hash is its own address.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, KR_CONST_EMPTY_TUPLE),
              small(kr_obj_small_int_value(kr_obj_from_ptr(&kr_const_empty_tuple_obj) << 1 | 1)));
}

// ---------------------------------------------------------------------------
// List storage.
// ---------------------------------------------------------------------------
TEST_F(ContainerTest, ListGrowsByDoublingAndShrinksByHalving) {
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    // The fifth append finds the four slots full and doubles them to eight, which leaves slots 5
    // to 7 to be checked for null.
    for (int i = 0; i < 5; ++i) {
        kr_obj_list_append(l, small(i));
    }
    EXPECT_EQ(as_list(l)->alloc, 8u);
    expect_null_tail(l);
    call_method(l, "pop", {});
    EXPECT_EQ(as_list(l)->alloc, 8u); // 4 items: 2 * 4 is not below 8
    // Taking the first item moves the others down. With 3 items left, 2 * 3 = 6 is below 8, so the
    // array halves to 4 and the one spare slot must be null.
    call_method(l, "pop", {small(0)});
    EXPECT_EQ(as_list(l)->len, 3u);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    expect_null_tail(l);
    // A length above the minimum gets exactly that many slots: 9, not the 16 that repeated
    // doubling from 4 would reach.
    EXPECT_EQ(kr_obj_new_list(9, nullptr) != 0 ? as_list(kr_obj_new_list(9, nullptr))->alloc : 0, 9u);
}

TEST_F(ContainerTest, ExtendAndSliceAssignmentSizeExactly) {
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    kr_obj_t items[6] = {small(1), small(2), small(3), small(4), small(5), small(6)};
    kr_obj_t other = kr_obj_new_list(6, items);
    // The empty list's 4 slots cannot take six items, so the array grows with four to spare and
    // later appends need not grow it at once.
    call_method(l, "extend", {other});
    EXPECT_EQ(as_list(l)->alloc, 0u + 6 + 4); // len + other len + 4
    // If the length were read again while copying, the list would chase its own growing end. Taken
    // once, it is 6, and the result is 12 items.
    call_method(l, "extend", {l});            // itself: reads its length first
    EXPECT_EQ(as_list(l)->len, 12u);
    EXPECT_EQ(as_list(l)->alloc, 6u + 6 + 4);                  // 10 slots were too few: len + n + 4
    expect_null_tail(l);

    // a[2:3] = 20 items: grown to exactly the needed slots.
    kr_obj_t twenty = kr_obj_new_list(0, nullptr);
    for (int i = 0; i < 20; ++i) {
        kr_obj_list_append(twenty, small(100 + i));
    }
    // One item is replaced by twenty, so the length becomes 12 - 1 + 20 = 31, more than the 16
    // slots at hand.
    kr_obj_subscr(l, kr_obj_new_slice(small(2), small(3), kr_const_none), twenty);
    EXPECT_EQ(as_list(l)->len, 31u);
    EXPECT_EQ(as_list(l)->alloc, 31u);
    EXPECT_EQ(as_list(l)->items[2], small(100));
    // The 4 stood at index 3, just after the replaced range, and moved up by 20 - 1 = 19 places to
    // index 22.
    EXPECT_EQ(as_list(l)->items[22], small(4));
    // del a[0:25]: the freed tail is nulled, then the array halves.
    kr_obj_subscr(l, kr_obj_new_slice(small(0), small(25), kr_const_none), KR_OBJ_NULL);
    // A null value passed to kr_obj_subscr means delete. Of 31 items 25 go, which leaves 6.
    EXPECT_EQ(as_list(l)->len, 6u);
    // One deletion halves the array once: 31 / 2 = 15, although 15 is still more than twice the 6
    // items left.
    EXPECT_EQ(as_list(l)->alloc, 15u);
    expect_null_tail(l);
}

TEST_F(ContainerTest, ClearResetsToFourNullSlots) {
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    // Forty appends double the slots from 4 through 8, 16 and 32 to 64, so a single halving on
    // clear would leave 32 and fail the check for 4.
    for (int i = 0; i < 40; ++i) {
        kr_obj_list_append(l, small(i));
    }
    call_method(l, "clear", {});
    EXPECT_EQ(as_list(l)->len, 0u);
    EXPECT_EQ(as_list(l)->alloc, 4u);
    expect_null_tail(l);
}

TEST_F(ContainerTest, DirectAccessSetsLengthAndStores) {
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    // Lengthening fills the new places with None rather than null, because they now lie below len
    // and scripts can read them.
    kr_obj_list_set_len(l, 6);
    size_t len;
    kr_obj_t *items;
    // Hands out a pointer to the list's own array, not a copy. It stays good only until something
    // resizes the list, so it is not used after the set_len below.
    kr_obj_list_get(l, &len, &items);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(items[5], kr_const_none);
    // Negative indices count from the end: -1 + 6 = 5. The write shows through items because a
    // store does not move the array.
    kr_obj_list_store(l, small(-1), small(7));
    EXPECT_EQ(items[5], small(7));
    kr_obj_list_set_len(l, 2);
    expect_null_tail(l);
    // Index 2 equals the length. A store replaces existing items and does not append, so this is
    // out of range even though the slot exists in memory.
    EXPECT_EQ(raised([&] { kr_obj_list_store(l, small(2), small(0)); }), &kr_type_IndexError);
}

TEST_F(ContainerTest, RepetitionTooLargeIsOverflowError) {
    kr_obj_t items[2] = {small(1), small(2)};
    kr_obj_t l = kr_obj_new_list(2, items);
    // The size has to be refused before anything is allocated or copied; a wrapped product could
    // pass for a small size and let the copy run past the block.
    EXPECT_EQ(raised([&] { kr_binary_op(KR_BINARY_OP_MULTIPLY, l, small(KR_SMALL_INT_MAX)); }),
              &kr_type_OverflowError);
    kr_obj_t t = kr_obj_new_tuple(2, items);
    // A quarter of the largest count is still refused for the tuple, so the limit is not merely
    // the largest small int.
    EXPECT_EQ(raised([&] { kr_binary_op(KR_BINARY_OP_MULTIPLY, t, small(KR_SMALL_INT_MAX / 4)); }),
              &kr_type_OverflowError);
    // A negative count acts as zero, and the empty result is the shared constant again, not a new
    // tuple.
    EXPECT_EQ(kr_binary_op(KR_BINARY_OP_MULTIPLY, t, small(-5)), KR_CONST_EMPTY_TUPLE);
}

// ---------------------------------------------------------------------------
// Sorting.
// ---------------------------------------------------------------------------
TEST_F(ContainerTest, SortOrdersLargeInputsBothWays) {
    kr_obj_t l = kr_obj_new_list(0, nullptr);
    // A fixed seed makes every run sort the same input, so a failure can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        // The unsigned product wraps modulo 2 to the 32nd, as the generator needs. Its low bits
        // repeat quickly, so they are shifted out, and % 500 then puts about four copies of each
        // value among the 2000 items.
        x = x * 1103515245u + 12345u;
        kr_obj_list_append(l, small(kr_int_t((x >> 8) % 500)));
    }
    // The null key here and the None key below both mean sorting by the items themselves.
    kr_obj_list_sort_items(l, KR_OBJ_NULL, false);
    for (size_t i = 1; i < 2000; ++i) {
        ASSERT_LE(kr_obj_small_int_value(as_list(l)->items[i - 1]), kr_obj_small_int_value(as_list(l)->items[i]));
    }
    // This run starts from the ascending result above, so it also covers input in exactly the
    // opposite order.
    kr_obj_list_sort_items(l, kr_const_none, true);
    for (size_t i = 1; i < 2000; ++i) {
        ASSERT_GE(kr_obj_small_int_value(as_list(l)->items[i - 1]), kr_obj_small_int_value(as_list(l)->items[i]));
    }
    // Already sorted and all-equal inputs stay within the stack limit.
    kr_obj_t same = kr_obj_new_list(0, nullptr);
    // The first half is 1500 sevens and the second rises from 1500 to 2999. A quicksort that split
    // such input badly could recurse once per item.
    for (int i = 0; i < 3000; ++i) {
        kr_obj_list_append(same, small(i < 1500 ? 7 : i));
    }
    kr_obj_list_sort_items(same, KR_OBJ_NULL, false);
    EXPECT_EQ(as_list(same)->items[2999], small(2999));
}

TEST_F(ContainerTest, SortKeepsEveryItemWhenTheListIsChangedOrAComparisonRaises) {
    // The key function appends to the list and clears it during the sort, yet the three original
    // items come back in order along with the ValueError. In the second list the failed comparison
    // leaves an unspecified order, so it is printed through sorted. The last append shows that the
    // first list still works normally.
    EXPECT_EQ(run("m = [3, 1, 2]\n"
                  "def k(v):\n"
                  "    m.append(v)\n"
                  "    m.clear()\n"
                  "    return v\n"
                  "try:\n"
                  "    m.sort(key=k)\n"
                  "except ValueError:\n"
                  "    print('changed', m)\n"
                  "n = [2, 'a', 1, 3]\n"
                  "try:\n"
                  "    n.sort()\n"
                  "except TypeError:\n"
                  "    print(len(n), sorted(n, key=str))\n"
                  "print(m.append(0), m)\n"),
              "changed [1, 2, 3]\n4 [1, 2, 3, 'a']\nNone [1, 2, 3, 0]\n");
}

// ---------------------------------------------------------------------------
// Slices.
// ---------------------------------------------------------------------------
TEST_F(ContainerTest, SliceBoundsFollowTheRules) {
    // want holds the resolved bounds for a sequence of len items, and count is how many items
    // those bounds select.
    struct Case {
        kr_obj_t start, stop, step;
        kr_int_t len;
        kr_bound_slice_t want;
        size_t count;
    };
    const kr_obj_t N = kr_const_none;
    // Bounds are clamped to the ends the step can reach. For -9:99:2 over 5 items, -9 + 5 is below
    // 0 and becomes 0, and 99 becomes 5, which selects 0, 2 and 4. With a negative step the stop
    // may be -1, meaning just before index 0; it must not be read as a Python index again.
    const Case cases[] = {
        {N, N, N, 5, {0, 5, 1}, 5},
        {N, N, small(-1), 5, {4, -1, -1}, 5},
        {small(-2), N, N, 5, {3, 5, 1}, 2},
        {small(-9), small(99), small(2), 5, {0, 5, 2}, 3},
        {small(99), small(-99), small(-2), 5, {4, -1, -2}, 3},
        {small(3), small(1), N, 5, {3, 1, 1}, 0},
        {N, N, small(-3), 0, {-1, -1, -3}, 0},
        {small(KR_SMALL_INT_MAX), small(KR_SMALL_INT_MIN), small(-1), 4, {3, -1, -1}, 4},
    };
    for (const Case &c : cases) {
        kr_bound_slice_t b = kr_obj_slice_indices(kr_obj_new_slice(c.start, c.stop, c.step), c.len);
        EXPECT_EQ(b.start, c.want.start);
        EXPECT_EQ(b.stop, c.want.stop);
        EXPECT_EQ(b.step, c.want.step);
        EXPECT_EQ(kr_bound_slice_len(b), c.count);
    }
    kr_bound_slice_t fast;
    // For 3:1 the stop is raised to the start, giving the empty range 3:3, where the table above
    // keeps 1. Code that moves memory can then take stop - start as a length without going below
    // zero.
    EXPECT_FALSE(kr_seq_get_fast_slice_indexes(5, kr_obj_new_slice(small(3), small(1), kr_const_none), &fast) &&
                 fast.stop != fast.start);
    EXPECT_EQ(fast.stop, 3);
    // A step of zero would make no progress through the sequence and has no length to divide out.
    EXPECT_EQ(raised([] { kr_obj_slice_indices(kr_obj_new_slice(kr_const_none, kr_const_none, small(0)), 3); }), &kr_type_ValueError);
}

// ---------------------------------------------------------------------------
// Dicts and sets.
// ---------------------------------------------------------------------------
TEST_F(ContainerTest, DictCopyHasAnIdenticalOwnTable) {
    kr_obj_t d = kr_obj_new_dict(0);
    for (int i = 0; i < 10; ++i) {
        kr_obj_dict_store(d, small(i * 7), small(i));
    }
    // Deletes the third key, 2 * 7, so the copy is made from a table in which a slot has been used
    // and emptied.
    kr_obj_dict_delete(d, small(14));
    kr_obj_t c = kr_obj_dict_copy(d);
    const kr_map_t &m = kr_obj_to_ptr<kr_obj_dict_t>(d)->map;
    const kr_map_t &n = kr_obj_to_ptr<kr_obj_dict_t>(c)->map;
    EXPECT_EQ(n.alloc, m.alloc);
    EXPECT_EQ(n.used, m.used);
    // Separate storage is what makes a later store in one dict invisible in the other.
    EXPECT_NE(n.table, m.table);
    // The bytes match slot for slot, emptied slots included, so a lookup probes the copy just as
    // it probes the original and needs no rehash.
    EXPECT_EQ(memcmp(n.table, m.table, m.alloc * sizeof(kr_map_elem_t)), 0);
    EXPECT_EQ(kr_obj_dict_len(c), 9u);
    EXPECT_EQ(raised([&] { kr_obj_dict_get(c, small(14)); }), &kr_type_KeyError);
    EXPECT_EQ(kr_obj_dict_get(c, small(21)), small(3));
}

TEST_F(ContainerTest, FixedDictRefusesChanges) {
    // The list type's method table is a constant dict. Changing it would alter every list, so each
    // way of writing to it must raise.
    kr_obj_t fixed = kr_obj_from_ptr(&kr_obj_list_locals_dict);
    EXPECT_EQ(raised([&] { kr_obj_dict_store(fixed, small(1), small(2)); }), &kr_type_TypeError);
    // The key is one that list does have, so the TypeError comes from the table being fixed and
    // not from a missing key.
    EXPECT_EQ(raised([&] { kr_obj_dict_delete(fixed, kr_obj_new_qstr(KR_QSTR_append)); }), &kr_type_TypeError);
    EXPECT_EQ(raised([&] { call_method(fixed, "popitem", {}); }), &kr_type_TypeError);
    EXPECT_EQ(raised([&] { call_method(fixed, "clear", {}); }), &kr_type_TypeError);
    // Even an update from an empty dict is refused, so the check comes before any look at what
    // would be stored.
    EXPECT_EQ(raised([&] { call_method(fixed, "update", {kr_obj_new_dict(0)}); }), &kr_type_TypeError);
    EXPECT_NE(kr_obj_dict_copy(fixed), KR_OBJ_NULL);
}

TEST_F(ContainerTest, OrderedDictUsesTheOrderedMapMode) {
    // Removing 3 from the middle must leave the rest in insertion order, which is neither sorted
    // order nor one that a hash table would promise.
    EXPECT_EQ(run("o = OrderedDict()\n"
                  "for k in [5, 3, 9, 1]:\n"
                  "    o[k] = -k\n"
                  "del o[3]\n"
                  "print(list(o), o)\n"),
              "[5, 9, 1] OrderedDict({5: -5, 9: -9, 1: -1})\n");
}

TEST_F(ContainerTest, SetStoreAndHashes) {
    kr_obj_t items[4] = {small(1), small(2), small(1), kr_obj_new_qstr(KR_QSTR_append)};
    // The second 1 is dropped as a duplicate, so four items give three members.
    kr_obj_t s = kr_obj_new_set(4, items);
    EXPECT_EQ(kr_obj_len(s), small(3));
    kr_obj_set_store(s, small(2));
    EXPECT_EQ(kr_obj_len(s), small(3));
    // A list has no hash and so cannot be a member. The set itself is refused a hash below because
    // its contents can change.
    EXPECT_EQ(raised([&] { kr_obj_set_store(s, kr_obj_new_list(0, nullptr)); }), &kr_type_TypeError);
    EXPECT_EQ(raised([&] { kr_unary_op(KR_UNARY_OP_HASH, s); }), &kr_type_TypeError);
    kr_obj_t f = kr_call_function_1(kr_obj_from_ptr(&kr_type_frozenset), s);
    // The hash is a plain sum, starting from the frozenset type's address, so it does not depend
    // on the order of the members in the table. The small ints 1 and 2 add their own values.
    kr_int_t want = kr_int_t(kr_obj_from_ptr(&kr_type_frozenset)) + 1 + 2 +
                    kr_obj_small_int_value(kr_unary_op(KR_UNARY_OP_HASH, items[3]));
    // Shifting left and setting the low bit tags the sum as a small int and loses its top bit.
    // Reading the value back gives the part of the sum that fits.
    EXPECT_EQ(kr_unary_op(KR_UNARY_OP_HASH, f), small(kr_obj_small_int_value(kr_obj_t(want) << 1 | 1)));
    // A frozenset cannot change, so making one from another returns the same object instead of a
    // copy.
    EXPECT_EQ(kr_call_function_1(kr_obj_from_ptr(&kr_type_frozenset), f), f);
}

// The growing loops stop adding at a cap, and only upper limits are printed for them, because how
// many new keys are visited depends on the table. In the list loop, five pops leave five items and
// index 5 is past the end. In the OrderedDict loop, deleting a moves b to place 0, so the walk
// goes on at c and b remains.
TEST_F(ContainerTest, ChangingAContainerWhileIteratingNeverReadsOutsideIt) {
    // Each loop changes what it walks; the iterators read the current table
    // or length at every step, so they end without touching freed memory
    // (the sanitizer build checks that) and without running for ever.
    EXPECT_EQ(run("d = {0: 0}\n"
                  "n = 0\n"
                  "for k in d:\n"
                  "    n += 1\n"
                  "    if n < 200:\n"
                  "        d[n] = n\n"
                  "print(len(d) <= 200, n <= 200)\n"
                  "s = set(range(50))\n"
                  "for x in s:\n"
                  "    s.discard(x + 1)\n"
                  "    s.clear() if x == 30 else None\n"
                  "print(len(s))\n"
                  "t = set([1])\n"
                  "m = 0\n"
                  "for x in t:\n"
                  "    m += 1\n"
                  "    if m < 300:\n"
                  "        t.add(m * 7)\n"
                  "print(m <= 300)\n"
                  "l = list(range(10))\n"
                  "for x in l:\n"
                  "    l.pop()\n"
                  "print(l)\n"
                  "o = OrderedDict(a=1, b=2, c=3)\n"
                  "for k in o:\n"
                  "    del o[k]\n"
                  "print(list(o))\n"
                  "v = {1: 1, 2: 2}\n"
                  "for item in v.items():\n"
                  "    v.clear()\n"
                  "print(v)\n"),
              "True True\n0\nTrue\n[0, 1, 2, 3, 4]\n['b']\n{}\n");
}

// The first comparison already empties the 40-item list, so a loop that kept the old length would
// make 39 more reads of dead slots. M also has 40 items so that the list comparison gets as far as
// comparing items and is not settled by length.
TEST_F(ContainerTest, ItemEqualityThatChangesTheListReadsOnlyLiveItems) {
    // __eq__ empties the list being searched or compared; every step reads
    // the list again, so nothing past its new end is touched.
    EXPECT_EQ(run("L = []\n"
                  "class E:\n"
                  "    def __eq__(self, other):\n"
                  "        del L[:]\n"
                  "        return False\n"
                  "def fill():\n"
                  "    L[:] = [E() for i in range(40)]\n"
                  "fill()\n"
                  "print(5 in L, len(L))\n"
                  "fill()\n"
                  "print(L.count(5), len(L))\n"
                  "fill()\n"
                  "try:\n"
                  "    L.index(5)\n"
                  "except ValueError:\n"
                  "    print('ValueError', len(L))\n"
                  "fill()\n"
                  "M = [5] * 40\n"
                  "print(L == M, len(L))\n"
                  "fill()\n"
                  "try:\n"
                  "    L.remove(5)\n"
                  "except ValueError:\n"
                  "    print('ValueError', len(L))\n"),
              "False 0\n0 0\nValueError 0\nFalse 0\nValueError 0\n");
}

TEST_F(ContainerTest, JsonModeTakesTheExtensionsSeparatorsAndQuotesKeys) {
    std::string out;
    // The lambda captures nothing, so it converts to a plain function pointer, and the string
    // reaches it through the data pointer.
    kr_print_ext_t ext = {{&out, [](void *data, const char *str, size_t len) {
                               static_cast<std::string *>(data)->append(str, len);
                           }},
                          ",", ":"};
    kr_obj_t one[1] = {small(5)};
    kr_obj_t items[3] = {small(1), kr_obj_new_tuple(1, one), kr_const_none};
    kr_obj_t d = kr_obj_new_dict(0);
    kr_obj_dict_store(d, small(7), kr_obj_new_list(3, items));
    // Only the base is passed, and the separators are reached from it, so it has to sit inside a
    // whole kr_print_ext_t.
    kr_obj_print_helper(&ext.base, d, PRINT_JSON);
    // JSON keys must be strings, so the key 7 gains quotes while the value 1 does not. The tuple
    // prints as an array and None as null.
    EXPECT_EQ(out, "{\"7\":[1,[5],null]}");

    // The printer still points at this same string, so it is emptied rather than replaced.
    out.clear();
    kr_obj_t o = kr_call_function_0(kr_obj_from_ptr(&kr_type_ordereddict));
    kr_obj_dict_store(o, kr_const_none, kr_const_true);
    kr_obj_dict_store(o, kr_const_false, small(2));
    kr_obj_print_helper(&ext.base, o, PRINT_JSON);
    EXPECT_EQ(out, "{\"null\":true,\"false\":2}"); // no type name in this mode
}

// ---------------------------------------------------------------------------
// The Python programs of tests/containers, against CPython's outputs.
// ---------------------------------------------------------------------------
std::string read_file(const std::string &path) {
    // Binary mode keeps line ends as they are in the file, since the text is compared byte for
    // byte. A file that cannot be opened gives an empty string and no error.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string programs_dir() {
    // Cuts the source path at its last /unit/ and goes to the sibling directory, so
    // tests/unit/test_containers.cpp leads to tests/containers/.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/unit/")) + "/containers/";
}

// Inherits the start and stop of the interpreter, so each program runs with no globals left over
// from another.
class ContainerProgram : public ContainerTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(ContainerProgram, PrintsWhatCPythonPrints) {
    std::string base = programs_dir() + GetParam();
    std::string src = read_file(base + ".py");
    // Without this check a missing program would run as empty source, print nothing, and match an
    // expected file that is missing too.
    ASSERT_FALSE(src.empty()) << base;
    EXPECT_EQ(run(src), read_file(base + ".py.exp"));
}

// Each name is the common stem of a .py file and its .py.exp file. A program added to the
// directory runs only once it is listed here.
INSTANTIATE_TEST_SUITE_P(Programs, ContainerProgram, ::testing::Values("lists", "tuples_ranges", "dicts", "sets", "chosen_behaviour"));

} // namespace
