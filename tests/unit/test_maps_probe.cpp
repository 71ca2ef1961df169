// Hash-mode maps and sets against a plain model of their probing: for keys
// of every kind the runtime tells apart on its quick paths (small ints,
// bools, floats equal to ints, qstrs, heap strs, big ints), a random run of
// lookups, adds and removals must leave the same slots, in the same places,
// as the model's literal walk. Iteration order is table order, so a quick
// path that put a key into another slot would show to programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "obj_test_env.h"
#include "py/map.h"
#include "py/objint.h"
#include "py/objstr.h"

namespace {

kr_obj_t si(kr_int_t v) { return kr_obj_new_small_int(v); }

// The table as the lookups are documented to leave it: start at hash mod
// alloc, step by one, remember the first deleted slot; an add that meets no
// never-used slot reuses a deleted one, after clearing the deletion marks at
// the same size when at least an eighth of the slots are deleted, and grows
// when every slot is live.
struct model_t {
    std::vector<kr_obj_t> keys, values;
    size_t used = 0;
    bool all_qstrs = true;
    kr_obj_t found = KR_OBJ_NULL; // the stored key the last lookup matched

    static size_t hash(kr_obj_t k) {
        kr_obj_t h = kr_unary_op(KR_UNARY_OP_HASH, k);
        return size_t(kr_obj_small_int_value(h));
    }
    static bool live(kr_obj_t k) { return k != KR_OBJ_NULL && k != KR_OBJ_SENTINEL; }

    void refill(size_t alloc) {
        std::vector<kr_obj_t> old_keys = keys, old_values = values;
        keys.assign(alloc, KR_OBJ_NULL);
        values.assign(alloc, KR_OBJ_NULL);
        for (size_t i = 0; i < old_keys.size(); ++i) {
            if (live(old_keys[i])) {
                size_t pos = hash(old_keys[i]) % alloc;
                while (keys[pos] != KR_OBJ_NULL) {
                    pos = (pos + 1) % alloc;
                }
                keys[pos] = old_keys[i];
                values[pos] = old_values[i];
            }
        }
    }
    void grow() {
        refill(get_hash_alloc_greater_or_equal_to(keys.size() + 1));
        all_qstrs = true;
        for (kr_obj_t k : keys) {
            all_qstrs = all_qstrs && (!live(k) || kr_obj_is_qstr(k));
        }
    }

    // The slot of [k] after the operation, or -1 (a removal gives the slot
    // it emptied).
    long lookup(kr_obj_t k, kr_map_lookup_kind_t kind) {
        const bool add = (kind & KR_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
        const bool remove = (kind & KR_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
        found = KR_OBJ_NULL;
        if (keys.empty()) {
            if (!add) {
                return -1;
            }
            grow();
        }
        for (;;) {
            const size_t alloc = keys.size();
            size_t pos = hash(k) % alloc;
            long avail = -1;
            size_t n = alloc;
            for (; n != 0; --n, pos = (pos + 1) % alloc) {
                kr_obj_t key = keys[pos];
                if (key == KR_OBJ_NULL) {
                    break;
                }
                if (key == KR_OBJ_SENTINEL) {
                    avail = avail < 0 ? long(pos) : avail;
                    continue;
                }
                if (key == k || kr_obj_equal(key, k)) {
                    found = key;
                    if (remove) {
                        --used;
                        keys[pos] = keys[(pos + 1) % alloc] == KR_OBJ_NULL ? KR_OBJ_NULL : KR_OBJ_SENTINEL;
                    }
                    return long(pos);
                }
            }
            if (!add) {
                return -1;
            }
            if (n != 0 && avail < 0) {
                avail = long(pos);
            }
            if (n == 0 && avail >= 0 && (alloc - used) * 8 >= alloc) {
                refill(alloc);
                continue;
            }
            if (avail >= 0) {
                ++used;
                keys[size_t(avail)] = k;
                values[size_t(avail)] = KR_OBJ_NULL;
                all_qstrs = all_qstrs && kr_obj_is_qstr(k);
                return avail;
            }
            grow();
        }
    }
};

class MapsProbe : public ::testing::Test {
  protected:
    void SetUp() override { ObjEnv::start(); }
    void TearDown() override { ObjEnv::stop(); }

    // Small ints that crowd the first slots, ints past any table size and
    // negative ones, values equal to small ints in other encodings, and keys
    // that no small int can equal.
    // Held in a heap block the test keeps, so that the heap keys live.
    struct pool_t {
        kr_obj_t *items;
        size_t n;
        kr_obj_t operator[](size_t i) const { return items[i]; }
        size_t size() const { return n; }
    };
    static pool_t key_pool() {
        std::vector<kr_obj_t> pool;
        for (kr_int_t v = -8; v < 70; ++v) {
            pool.push_back(si(v));
        }
        for (kr_int_t v : {1000, 4831, 100003, KR_SMALL_INT_MAX, KR_SMALL_INT_MIN}) {
            pool.push_back(si(v));
        }
        pool.push_back(kr_const_true);
        pool.push_back(kr_const_false);
        pool.push_back(kr_obj_new_float(3.0f));
        pool.push_back(kr_obj_new_float(2.5f));
        pool.push_back(kr_obj_new_int_from_ll(1LL << 40));
        pool.push_back(kr_obj_new_qstr(KR_QSTR_append));
        pool.push_back(kr_obj_new_qstr(KR_QSTR_key));
        pool.push_back(kr_obj_new_str("not an interned text", 20));
        // A heap record equal to the qstr (kr_obj_new_str would intern it).
        auto *text = kr_obj_malloc<kr_obj_str_t>(&kr_type_str);
        text->data = reinterpret_cast<const byte *>("append");
        text->len = 6;
        pool.push_back(kr_obj_from_ptr(text));
        kr_obj_t *items = m_new<kr_obj_t>(pool.size());
        std::copy(pool.begin(), pool.end(), items);
        return {items, pool.size()};
    }
};

TEST_F(MapsProbe, MapSlotsMatchTheModel) {
    const pool_t pool = key_pool();
    // Only small ints in the first runs: tables stay on the word-compare
    // probe; then every kind mixed in.
    for (size_t kinds : {size_t(83), pool.size()}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed);
            kr_map_t m;
            kr_map_init(&m, 0);
            model_t model;
            // Tables of a few sizes: removals outweigh adds in some runs.
            const unsigned remove_share = seed;
            for (int step = 0; step < 3000; ++step) {
                const kr_obj_t k = pool[rng() % kinds];
                const unsigned r = rng() % 8;
                const kr_map_lookup_kind_t kind = r < remove_share ? KR_MAP_LOOKUP_REMOVE_IF_FOUND
                                                  : r < 6          ? KR_MAP_LOOKUP_ADD_IF_NOT_FOUND
                                                                   : KR_MAP_LOOKUP;
                kr_map_elem_t *e = kr_map_lookup(&m, k, kind);
                const long want = model.lookup(k, kind);
                ASSERT_EQ(e == nullptr ? -1 : long(e - m.table), want) << "step " << step;
                if (e != nullptr && kind == KR_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    e->value = si(step);
                    model.values[size_t(want)] = si(step);
                }
                if (e != nullptr && kind == KR_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    ASSERT_EQ(e->value, model.values[size_t(want)]);
                }
                ASSERT_EQ(m.used, model.used);
                ASSERT_EQ(m.alloc, model.keys.size());
                ASSERT_EQ(bool(m.all_keys_are_qstrs), model.all_qstrs);
                for (size_t i = 0; i < m.alloc; ++i) {
                    ASSERT_EQ(m.table[i].key, model.keys[i]) << "step " << step << " slot " << i;
                    if (model_t::live(model.keys[i])) {
                        ASSERT_EQ(m.table[i].value, model.values[i]);
                    }
                }
            }
            kr_map_deinit(&m);
        }
    }
}

// Keys looked up again at once, in the same map or in another that may hold
// the same key (in another slot), with tables freed now and then: the entry
// (or the free slot of a miss) remembered from the lookup before must be
// used only for its own table as it still is, and an add or removal through
// it must leave the slots the probe would.
TEST_F(MapsProbe, RepeatedKeysInTwoMapsMatchTheModel) {
    const pool_t pool = key_pool();
    for (size_t kinds : {size_t(83), pool.size()}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 rng(seed * 13);
            kr_map_t maps[2];
            model_t models[2];
            kr_map_init(&maps[0], 0);
            kr_map_init(&maps[1], 0);
            kr_obj_t k = pool[0];
            for (int step = 0; step < 4000; ++step) {
                if (rng() % 2 == 0) {
                    k = pool[rng() % kinds];
                }
                const size_t which = rng() % 4 == 0 ? 1 - (step & 1) : step & 1;
                kr_map_t &m = maps[which];
                model_t &model = models[which];
                if (rng() % 128 == 0) {
                    // The other map's table freed: a new table may take its
                    // place in the heap.
                    kr_map_clear(&maps[1 - which]);
                    models[1 - which] = model_t{};
                }
                const unsigned r = rng() % 8;
                const kr_map_lookup_kind_t kind = r < seed ? KR_MAP_LOOKUP_REMOVE_IF_FOUND
                                                  : r < 5  ? KR_MAP_LOOKUP_ADD_IF_NOT_FOUND
                                                           : KR_MAP_LOOKUP;
                kr_map_elem_t *e = kr_map_lookup(&m, k, kind);
                const long want = model.lookup(k, kind);
                ASSERT_EQ(e == nullptr ? -1 : long(e - m.table), want) << "step " << step;
                if (e != nullptr && kind == KR_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    e->value = si(step);
                    model.values[size_t(want)] = si(step);
                }
                ASSERT_EQ(m.used, model.used);
                ASSERT_EQ(m.alloc, model.keys.size());
                for (size_t i = 0; i < m.alloc; ++i) {
                    ASSERT_EQ(m.table[i].key, model.keys[i]) << "step " << step << " slot " << i;
                }
            }
            kr_map_deinit(&maps[0]);
            kr_map_deinit(&maps[1]);
        }
    }
}

TEST_F(MapsProbe, SetSlotsMatchTheModel) {
    const pool_t pool = key_pool();
    for (size_t kinds : {size_t(83), pool.size()}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed * 7);
            kr_set_t s;
            kr_set_init(&s, 0);
            model_t model;
            const unsigned remove_share = seed;
            for (int step = 0; step < 3000; ++step) {
                const kr_obj_t k = pool[rng() % kinds];
                const unsigned r = rng() % 8;
                const kr_map_lookup_kind_t kind = r < remove_share ? KR_MAP_LOOKUP_REMOVE_IF_FOUND
                                                  : r < 6          ? KR_MAP_LOOKUP_ADD_IF_NOT_FOUND
                                                  : r < 7          ? KR_MAP_LOOKUP
                                                           : KR_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
                const kr_obj_t got = kr_set_lookup(&s, k, kind);
                const long want = model.lookup(k, kind);
                // Found (or removed): the element stored; added: the key.
                const kr_obj_t expect = want < 0 ? KR_OBJ_NULL : model.found != KR_OBJ_NULL ? model.found : k;
                ASSERT_EQ(got, expect) << "step " << step;
                ASSERT_EQ(s.used, model.used);
                ASSERT_EQ(s.alloc, model.keys.size());
                for (size_t i = 0; i < s.alloc; ++i) {
                    ASSERT_EQ(s.table[i], model.keys[i]) << "step " << step << " slot " << i;
                }
            }
            kr_set_clear(&s);
        }
    }
}

} // namespace
