// Hash maps and sets: growth through the capacity list, probing with
// tombstones, ordered maps, constant tables, keyword maps over argument
// arrays, unhashable keys and a randomised comparison with a model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "obj_test_env.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objstr.h"

namespace {

using ObjEnv::raised_type;

// Checks the runtime's hash maps and sets by calling kr_map_lookup and kr_set_lookup with each
// lookup kind, then comparing answers, counters and often the exact table slots. The fixture's put
// and get wrap the map lookups, and si and qs build the keys and values. A custom key type counts
// its hash calls in the global hash_calls, which SetUp zeroes before each test. Tests that index
// m.table rely on insertion order and on small ints hashing to themselves, so changing a key, a
// capacity or the order of the puts moves the expected slots.
kr_obj_t si(kr_int_t v) { return kr_obj_new_small_int(v); }
kr_obj_t qs(qstr q) { return kr_obj_new_qstr(q); }

// A key type that counts how often it is hashed; value 13 is unhashable.
struct key_t {
    kr_obj_base_t base;
    kr_int_t value;
};
int hash_calls = 0;
kr_obj_t key_unary_op(kr_unary_op_t op, kr_obj_t o) {
    // Operations other than hashing are answered with KR_OBJ_NULL, so hash_calls counts hashing
    // alone.
    if (op != KR_UNARY_OP_HASH) {
        return KR_OBJ_NULL;
    }
    // Counted before the value is examined, so a refused hash of 13 counts as well.
    ++hash_calls;
    kr_int_t v = kr_obj_to_ptr<const key_t>(o)->value;
    // KR_OBJ_NULL is how the type declines to hash; UnhashableKeysRaiseTypeError expects the
    // lookup to turn it into a TypeError.
    return v == 13 ? KR_OBJ_NULL : si(v);
}
constinit const kr_obj_type_t key_type = {{&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_key, KR_TYPE_SLOTS(key_unary_op)};
kr_obj_t new_key(kr_int_t v) {
    key_t *k = kr_obj_malloc<key_t>(&key_type);
    k->value = v;
    return kr_obj_from_ptr(k);
}

class Map : public ObjEnv::Test {
  protected:
    void SetUp() override {
        ObjEnv::Test::SetUp();
        hash_calls = 0;
    }
    // Adds the key or finds the existing entry, then overwrites its value. There is no null check:
    // an add that cannot succeed is expected to raise, which leaves before the store.
    static void put(kr_map_t *m, kr_obj_t k, kr_obj_t v) { kr_map_lookup(m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = v; }
    // A missing key and a stored KR_OBJ_NULL would look the same here, so the tests store only
    // real objects as values.
    static kr_obj_t get(kr_map_t *m, kr_obj_t k) {
        kr_map_elem_t *e = kr_map_lookup(m, k, KR_MAP_LOOKUP);
        return e == nullptr ? KR_OBJ_NULL : e->value;
    }
};

TEST(MapSizes, CapacityList) {
    // The last two rows fit x + x / 2 made odd: 54908 + 27454 = 82362 becomes 82363, and 100001 +
    // 50000 = 150001 is odd already. 54907 returns itself, so the bound is inclusive.
    struct {
        size_t x, size;
    } cases[] = {
        {0, 0},     {1, 2},         {2, 2},         {3, 4},         {7, 8},
        {13, 17},   {18, 23},       {54907, 54907}, {54908, 82363}, {100001, 150001},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(c.x), c.size) << c.x;
    }
}

TEST_F(Map, GrowsOnlyWhenFull) {
    kr_map_t m;
    kr_map_init(&m, 0);
    EXPECT_EQ(m.alloc, 0u);
    // (entries after the insertion, capacity then)
    struct {
        int n;
        size_t alloc;
    } steps[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 6}, {7, 8}, {12, 12}, {13, 17}, {18, 23}};
    // Carried over between rows, so a single map grows through all the capacities. The second
    // entry still fits in 2 slots; the third finds the table full and asks for at least 3, which
    // gives 4.
    int inserted = 0;
    for (const auto &s : steps) {
        while (inserted < s.n) {
            put(&m, si(inserted * 3), si(inserted));
            ++inserted;
        }
        EXPECT_EQ(m.alloc, s.alloc) << s.n;
        EXPECT_EQ(m.used, size_t(s.n));
    }
    // Reading back all 18 keys shows that no growth step lost or misplaced an entry.
    for (int i = 0; i < inserted; ++i) {
        EXPECT_EQ(get(&m, si(i * 3)), si(i));
    }
    kr_map_deinit(&m);
}

TEST_F(Map, QstrKeyedMapsCompareByIdentity) {
    kr_map_t m;
    kr_map_init(&m, 4);
    put(&m, qs(KR_QSTR_len), si(1));
    put(&m, qs(KR_QSTR_list), si(2));
    EXPECT_TRUE(m.all_keys_are_qstrs);
    // A key that is neither a qstr nor a str cannot be present: no hashing.
    EXPECT_EQ(kr_map_lookup(&m, new_key(5), KR_MAP_LOOKUP), nullptr);
    EXPECT_EQ(kr_map_lookup(&m, new_key(5), KR_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(hash_calls, 0);
    // An int key clears the flag; once it is gone a rehash sets it again.
    put(&m, si(7), si(3));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    EXPECT_NE(kr_map_lookup(&m, si(7), KR_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    // Removal does not recompute the flag. A stale false only costs fuller comparisons, so it may
    // wait for the next rehash.
    EXPECT_FALSE(m.all_keys_are_qstrs);
    kr_map_rehash(&m);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_EQ(get(&m, qs(KR_QSTR_list)), si(2));
    EXPECT_EQ(m.used, 2u);
    // ... but not while a non-qstr key remains.
    put(&m, si(8), si(4));
    kr_map_rehash(&m);
    // Were the flag set here, a lookup of 8 would be answered as missing without hashing, as shown
    // for new_key(5) above.
    EXPECT_FALSE(m.all_keys_are_qstrs);
    EXPECT_EQ(get(&m, si(8)), si(4));
    kr_map_deinit(&m);
}

TEST_F(Map, ClearAndDeinit) {
    kr_map_t m;
    kr_map_init(&m, 0);
    // Set while the map is still empty, because entries already placed by hash would not sit in
    // insertion order.
    m.is_ordered = 1;
    put(&m, si(1), si(1));
    kr_map_clear(&m);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_TRUE(m.is_ordered);
    // The int key had cleared this flag; an emptied map starts again as qstr-only, while the
    // ordering choice is kept.
    EXPECT_TRUE(m.all_keys_are_qstrs);
    put(&m, qs(KR_QSTR_len), si(2));
    EXPECT_EQ(get(&m, qs(KR_QSTR_len)), si(2));
    kr_map_deinit(&m);
    EXPECT_EQ(m.used, 0u);
    EXPECT_TRUE(m.is_ordered); // the flags stay
}

TEST_F(Map, RemovalLeavesTombstoneOrNever) {
    kr_map_t m;
    kr_map_init(&m, 8);
    // Small ints hash to themselves: 1 and 9 share home slot 1; 2 goes to slot 3.
    put(&m, si(1), si(10));
    // 9 has to go in before 2. The other way round, 2 would take its home slot 2 and push 9 to
    // slot 3.
    put(&m, si(9), si(90));
    put(&m, si(2), si(20));
    ASSERT_EQ(m.table[1].key, si(1));
    ASSERT_EQ(m.table[2].key, si(9));
    ASSERT_EQ(m.table[3].key, si(2));
    // Removing from the middle of a chain leaves a tombstone; the removed value can still be read.
    kr_map_elem_t *e = kr_map_lookup(&m, si(9), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    // The entry points into the table itself, so its value must be read before a later insertion
    // reuses the slot.
    EXPECT_EQ(e->value, si(90));
    // Slot 3 is still occupied, and key 2 has its home at slot 2: a never-used mark here would end
    // its probe one step too early.
    EXPECT_EQ(m.table[2].key, KR_OBJ_SENTINEL);
    // The end of a chain becomes never-used.
    kr_map_lookup(&m, si(2), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.table[3].key, KR_OBJ_NULL);
    EXPECT_EQ(m.used, 1u);
    // A later insertion on the chain reuses the tombstone.
    put(&m, si(17), si(170));
    // 17 % 8 = 1, so the probe passes key 1 and the tombstone and stops at never-used slot 3. Only
    // then is 17 known to be absent, and it goes into the tombstone rather than slot 3.
    EXPECT_EQ(m.table[2].key, si(17));
    EXPECT_EQ(get(&m, si(17)), si(170));
    EXPECT_EQ(get(&m, si(9)), KR_OBJ_NULL);
    // Missing keys: null for lookup and removal, map unchanged.
    EXPECT_EQ(kr_map_lookup(&m, si(25), KR_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
    EXPECT_EQ(m.used, 2u);
    kr_map_deinit(&m);
}

TEST_F(Map, FullTableOfTombstonesIsReusedNotGrown) {
    kr_map_t m;
    kr_map_init(&m, 4);
    for (int i = 0; i < 4; ++i) {
        put(&m, si(i), si(i));
    }
    // Each removed key has an occupied or deleted slot after it, so all three become tombstones
    // and key 3 stays the only live entry.
    for (int i = 0; i < 3; ++i) {
        kr_map_lookup(&m, si(i), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
    // No never-used slot is left; an insertion takes the first tombstone it met.
    put(&m, si(8), si(8));
    // 8 % 4 = 0, and the walk goes round the whole table without meeting a never-used slot. Only a
    // table full of live keys may grow, so the capacity stays 4.
    EXPECT_EQ(m.alloc, 4u);
    EXPECT_EQ(get(&m, si(8)), si(8));
    EXPECT_EQ(get(&m, si(3)), si(3));
    kr_map_deinit(&m);
}

TEST_F(Map, OrderedMapKeepsInsertionOrder) {
    kr_map_t m;
    kr_map_init(&m, 0);
    m.is_ordered = 1;
    // Deliberately not in alphabetical order, so a sorted table could not pass for one in
    // insertion order.
    const qstr keys[] = {KR_QSTR_zip, KR_QSTR_abs, KR_QSTR_len, KR_QSTR_map, KR_QSTR_int, KR_QSTR_sum};
    for (size_t i = 0; i < 6; ++i) {
        put(&m, qs(keys[i]), si(kr_int_t(i)));
    }
    EXPECT_EQ(m.alloc, 8u); // grown 4 at a time
    kr_map_elem_t *removed = kr_map_lookup(&m, qs(KR_QSTR_len), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->value, si(2));
    // The entry at index 2 is taken out and entries 3 to 5 move down to 2 to 4, which frees slot 5
    // to carry the removed value back to the caller.
    EXPECT_EQ(removed, &m.table[5]); // just past the new end, with a null key
    EXPECT_EQ(removed->key, KR_OBJ_NULL);
    const qstr expect[] = {KR_QSTR_zip, KR_QSTR_abs, KR_QSTR_map, KR_QSTR_int, KR_QSTR_sum};
    ASSERT_EQ(m.used, 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.table[i].key, qs(expect[i]));
    }
    put(&m, si(3), si(33));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    // Ordered insertion appends at index used, here 5, and so overwrites the entry that removed
    // points to.
    EXPECT_EQ(m.table[5].key, si(3));
    kr_map_deinit(&m);
}

const kr_rom_map_elem_t rom_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_builtins)},
    {KR_ROM_QSTR(KR_QSTR_len), KR_ROM_INT(1)},
    {KR_ROM_QSTR(KR_QSTR_print), KR_ROM_PTR(&kr_const_ellipsis_obj)},
};
constinit const kr_obj_dict_t rom_dict = KR_CONST_DICT(rom_table);

// A heap string record holding [text] (which must outlive it).
kr_obj_t heap_string(const kr_obj_type_t *type, const char *text) {
    auto *s = kr_obj_malloc<kr_obj_str_t>(type);
    s->data = reinterpret_cast<const byte *>(text);
    s->len = std::strlen(text);
    // Hashed with the qstr function over the same text, so a probe for this record starts at the
    // slot where the equal qstr key begins.
    s->hash = qstr_compute_hash(s->data, s->len);
    return kr_obj_from_ptr(s);
}

TEST_F(Map, HeapStrFindsTheQstrKeyOfTheSameText) {
    kr_obj_t heap_len = heap_string(&kr_type_str, "len");
    kr_map_t m;
    kr_map_init(&m, 0);
    put(&m, qs(KR_QSTR_len), si(1));
    ASSERT_TRUE(m.all_keys_are_qstrs);
    EXPECT_EQ(get(&m, heap_len), si(1)); // full comparison despite the qstr-only flag
    // Same length as "len" and different only in the last byte, so the contents have to be
    // compared.
    EXPECT_EQ(get(&m, heap_string(&kr_type_str, "lem")), KR_OBJ_NULL);
    // Ordered mode compares the same way.
    kr_map_t o;
    kr_map_init(&o, 0);
    o.is_ordered = 1;
    put(&o, qs(KR_QSTR_len), si(2));
    EXPECT_EQ(get(&o, heap_len), si(2));
    kr_map_deinit(&o);
    kr_map_deinit(&m);
}

TEST_F(Map, ConstantTables) {
    // The cast only satisfies the lookup's signature; the table is constant, so this test uses
    // nothing but plain lookups on it.
    kr_map_t *m = const_cast<kr_map_t *>(&rom_dict.map);
    EXPECT_TRUE(m->is_fixed && m->is_ordered && m->all_keys_are_qstrs);
    EXPECT_EQ(m->used, 3u);
    EXPECT_EQ(get(m, qs(KR_QSTR_len)), si(1));
    EXPECT_EQ(get(m, qs(KR_QSTR_print)), KR_CONST_ELLIPSIS);
    EXPECT_EQ(get(m, qs(KR_QSTR_zip)), KR_OBJ_NULL);
    EXPECT_EQ(get(m, si(1)), KR_OBJ_NULL);
    // The first size_t of the map packs the flags and the entry count, so the constant initialiser
    // must produce the same word as kr_map_fixed_header_word(3).
    EXPECT_EQ(*reinterpret_cast<const size_t *>(&rom_dict.map), kr_map_fixed_header_word(3));
}

TEST_F(Map, KeywordMapOverArgumentArray) {
    // Two positional arguments come first, then two key and value pairs laid out like map entries;
    // args + 2 with a count of 2 covers just the pairs.
    kr_obj_t args[] = {si(1), si(2), qs(KR_QSTR_sep), qs(KR_QSTR_), qs(KR_QSTR_end), si(0)};
    kr_map_t kw;
    kr_map_init_fixed_table(&kw, 2, args + 2);
    EXPECT_EQ(get(&kw, qs(KR_QSTR_end)), si(0));
    EXPECT_EQ(get(&kw, qs(KR_QSTR_sep)), qs(KR_QSTR_));
    EXPECT_EQ(get(&kw, qs(KR_QSTR_step)), KR_OBJ_NULL);
    kr_map_deinit(&kw); // never frees a table it does not own
    EXPECT_EQ(args[4], qs(KR_QSTR_end));
}

TEST_F(Map, ModifyingAFixedMapIsAnInternalFault) {
    kr_map_t *m = const_cast<kr_map_t *>(&rom_dict.map);
    // KR_QSTR_zip is not in the table, so the add would need a new slot. EXPECT_DEATH runs the
    // call in a child process, and the test run itself goes on.
    EXPECT_DEATH(kr_map_lookup(m, qs(KR_QSTR_zip), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND), "");
}

TEST_F(Map, UnhashableKeysRaiseTypeError) {
    kr_map_t m;
    kr_map_init(&m, 0);
    // This hashable key also clears the qstr-only flag. Otherwise the plain lookup of new_key(13)
    // below would return null without hashing, and nothing would be raised.
    put(&m, new_key(4), si(4));
    EXPECT_EQ(raised_type([&] { put(&m, new_key(13), si(13)); }), &kr_type_TypeError);
    EXPECT_EQ(raised_type([&] { get(&m, new_key(13)); }), &kr_type_TypeError);
    EXPECT_EQ(m.used, 1u);
    kr_map_deinit(&m);
}

TEST_F(Map, GrowthFailureLeavesTheMapIntact) {
    kr_map_t m;
    // Two slots, both filled below, so the third key cannot go in without a new table.
    kr_map_init(&m, 2);
    put(&m, si(1), si(1));
    put(&m, si(2), si(2));
    // While the collector is locked, heap allocation fails, which makes the growth raise. The
    // small int key and value need no heap, so the table is the only allocation involved.
    gc_lock();
    EXPECT_EQ(raised_type([&] { put(&m, si(3), si(3)); }), &kr_type_MemoryError);
    gc_unlock();
    EXPECT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.used, 2u);
    EXPECT_EQ(get(&m, si(1)), si(1));
    EXPECT_EQ(get(&m, si(3)), KR_OBJ_NULL);
    kr_map_deinit(&m);
}

TEST_F(Map, RandomOperationsMatchAModel) {
    // Int keys (hashed by value, many collisions) and qstr keys mixed.
    std::mt19937 rng(12345);
    // Ordered by the raw object word. This works because no two pool keys are equal without being
    // the same word.
    std::map<kr_obj_t, kr_obj_t> model;
    std::vector<kr_obj_t> pool;
    for (int i = 0; i < 300; ++i) {
        pool.push_back(si(i * 37 - 4000));
    }
    for (qstr q = 1; q < 200 && q < kr_qstr_const_count; ++q) {
        pool.push_back(qs(q));
    }
    for (int ordered = 0; ordered < 2; ++ordered) {
        // The generator is not reseeded, so the ordered pass runs a different sequence of
        // operations from the hashed one.
        model.clear();
        kr_map_t m;
        kr_map_init(&m, 0);
        m.is_ordered = ordered;
        for (int step = 0; step < 6000; ++step) {
            kr_obj_t k = pool[rng() % pool.size()];
            switch (rng() % 3) {
            case 0: {
                kr_obj_t v = si(step);
                put(&m, k, v);
                model[k] = v;
                break;
            }
            case 1: {
                kr_map_elem_t *e = kr_map_lookup(&m, k, KR_MAP_LOOKUP_REMOVE_IF_FOUND);
                auto it = model.find(k);
                ASSERT_EQ(e != nullptr, it != model.end());
                if (e != nullptr) {
                    ASSERT_EQ(e->value, it->second);
                    model.erase(it);
                }
                break;
            }
            default: {
                auto it = model.find(k);
                ASSERT_EQ(get(&m, k), it == model.end() ? KR_OBJ_NULL : it->second);
            }
            }
            ASSERT_EQ(m.used, model.size());
        }
        // Covers each pool key once more, including keys that the random steps may not have
        // touched since a rehash or a move.
        for (kr_obj_t k : pool) {
            auto it = model.find(k);
            ASSERT_EQ(get(&m, k), it == model.end() ? KR_OBJ_NULL : it->second);
        }
        kr_map_deinit(&m);
    }
}

TEST_F(Map, SetOperations) {
    kr_set_t s;
    kr_set_init(&s, 0);
    EXPECT_EQ(kr_set_remove_first(&s), KR_OBJ_NULL);
    EXPECT_EQ(kr_set_lookup(&s, si(5), KR_MAP_LOOKUP), KR_OBJ_NULL);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(kr_set_lookup(&s, si(i), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND), si(i));
    }
    EXPECT_EQ(s.used, 100u);
    EXPECT_EQ(s.alloc, 127u);
    // The lookup returns the stored element, not the key that was passed in.
    EXPECT_EQ(kr_set_lookup(&s, kr_const_true, KR_MAP_LOOKUP), si(1)); // True == 1
    // The combined kind toggles membership.
    EXPECT_EQ(kr_set_lookup(&s, si(7), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), si(7));
    EXPECT_EQ(kr_set_lookup(&s, si(7), KR_MAP_LOOKUP), KR_OBJ_NULL);
    EXPECT_EQ(kr_set_lookup(&s, si(7), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), si(7));
    EXPECT_EQ(kr_set_lookup(&s, si(7), KR_MAP_LOOKUP), si(7));
    // Removal marks: a tombstone mid-chain, never-used at a chain's end.
    kr_set_t small;
    kr_set_init(&small, 8);
    kr_set_lookup(&small, si(1), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    kr_set_lookup(&small, si(9), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // Elements leave in table order. 1 sits in its home slot 1 and 9, which shares that home, was
    // pushed to slot 2.
    EXPECT_EQ(kr_set_remove_first(&small), si(1));
    EXPECT_EQ(small.table[1], KR_OBJ_SENTINEL);
    EXPECT_EQ(kr_set_remove_first(&small), si(9));
    EXPECT_EQ(small.table[2], KR_OBJ_NULL);
    EXPECT_EQ(kr_set_lookup(&small, si(9), KR_MAP_LOOKUP), KR_OBJ_NULL);
    kr_set_clear(&small);

    size_t n = 0;
    while (kr_set_remove_first(&s) != KR_OBJ_NULL) {
        ++n;
    }
    // Key 7 was toggled out and back in, so the count is still the full 100.
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(raised_type([&] { kr_set_lookup(&s, new_key(13), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND); }), &kr_type_TypeError);
    kr_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
}

TEST_F(Map, DictRecord) {
    kr_obj_t d = kr_obj_new_dict(3);
    EXPECT_EQ(kr_obj_get_type(d), &kr_type_dict);
    kr_obj_dict_t *dict = kr_obj_to_ptr<kr_obj_dict_t>(d);
    // The requested capacity is taken as it is; get_hash_alloc_greater_or_equal_to(3) would have
    // given 4.
    EXPECT_EQ(dict->map.alloc, 3u);
    EXPECT_TRUE(dict->map.all_keys_are_qstrs);
    put(&dict->map, qs(KR_QSTR___name__), qs(KR_QSTR___main__));
    // Reachable from a root, the table survives a collection.
    kr_state_ctx.thread.dict_globals = dict;
    gc_collect();
    EXPECT_EQ(get(&dict->map, qs(KR_QSTR___name__)), qs(KR_QSTR___main__));
    // Drops the root again, so the shared state does not keep pointing at this test's dict.
    kr_state_ctx.thread.dict_globals = nullptr;
}

} // namespace
