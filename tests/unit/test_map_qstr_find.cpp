// Identifier lookups on the name and attribute paths: the key-word scan and
// the remembered slots must find exactly what kr_map_lookup finds, whatever
// happened to the map since a slot was remembered.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "obj_test_env.h"
#include "py/map.h"
#include "py/map_qstr_find.h"
#include "py/objstr.h"

namespace {

kr_obj_t si(kr_int_t v) { return kr_obj_new_small_int(v); }

class MapQstrFind : public ObjEnv::Test {
  protected:
    static void put(kr_map_t *m, kr_obj_t k, kr_obj_t v) { kr_map_lookup(m, k, KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = v; }

    // Every way of finding [q] agrees with the plain lookup; the hinted
    // ones are asked twice, so that a slot remembered by the first answer
    // is also checked by the second.
    static void expect_agree(kr_map_t *m, qstr q, const void *owner) {
        kr_map_elem_t *want = kr_map_lookup(m, kr_obj_new_qstr(q), KR_MAP_LOOKUP);
        ASSERT_EQ(kr_map_find_qstr(m, q), want) << qstr_str(q);
        ASSERT_EQ(kr_map_find_qstr_hinted(m, owner, q), want) << qstr_str(q);
        ASSERT_EQ(kr_map_find_qstr_hinted(m, owner, q), want) << qstr_str(q);
        ASSERT_EQ(kr_map_find_qstr_hinted(m, m, q), want) << qstr_str(q);
    }
};

TEST_F(MapQstrFind, EveryTableKindAndSize) {
    // Small tables are scanned, large ones probed, ordered ones scanned at
    // any size; all must see a key exactly when the lookup does.
    struct {
        bool ordered;
        size_t n_keys;
    } cases[] = {{false, 0}, {false, 1}, {false, 2}, {false, 12}, {false, 13}, {false, 40}, {true, 3}, {true, 40}};
    for (const auto &c : cases) {
        kr_map_t m;
        kr_map_init(&m, 0);
        m.is_ordered = c.ordered;
        for (size_t i = 0; i < c.n_keys; ++i) {
            put(&m, kr_obj_new_qstr(qstr(2 * i + 1)), si(kr_int_t(i)));
        }
        for (qstr q = 1; q < 2 * c.n_keys + 4; ++q) {
            expect_agree(&m, q, &cases);
        }
        kr_map_deinit(&m);
    }
}

TEST_F(MapQstrFind, HeapStrKeysAreFoundByTheirText) {
    // A heap str key equal to a qstr's text is that qstr's entry: the map
    // is no longer all-qstr, and identity scans must not be trusted.
    const char *text = qstr_str(KR_QSTR_len);
    auto *s = kr_obj_malloc<kr_obj_str_t>(&kr_type_str);
    s->data = reinterpret_cast<const byte *>(text);
    s->len = std::strlen(text);
    s->hash = qstr_compute_hash(s->data, s->len);
    for (int ordered = 0; ordered < 2; ++ordered) {
        kr_map_t m;
        kr_map_init(&m, 0);
        m.is_ordered = ordered;
        put(&m, kr_obj_new_qstr(KR_QSTR_list), si(1));
        put(&m, kr_obj_from_ptr(s), si(2));
        ASSERT_FALSE(m.all_keys_are_qstrs);
        kr_map_elem_t *e = kr_map_find_qstr(&m, KR_QSTR_len);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, si(2));
        expect_agree(&m, KR_QSTR_len, &m);
        expect_agree(&m, KR_QSTR_list, &m);
        expect_agree(&m, KR_QSTR_print, &m);
        kr_map_deinit(&m);
    }
}

TEST_F(MapQstrFind, RememberedSlotsSurviveEveryChange) {
    // Several maps share one owner, so they overwrite each other's hints;
    // keys are added, removed (leaving tombstones or free slots, moving
    // ordered entries down), tables grow and are cleared, and int keys
    // come and go, turning identity comparison off and on again.
    std::mt19937 rng(2718);
    constexpr size_t N_MAPS = 4;
    kr_map_t maps[N_MAPS];
    for (size_t i = 0; i < N_MAPS; ++i) {
        kr_map_init(&maps[i], 0);
        maps[i].is_ordered = i == 3;
    }
    const int shared_owner = 0;
    const qstr n_names = 60;
    for (int step = 0; step < 20000; ++step) {
        kr_map_t *m = &maps[rng() % N_MAPS];
        qstr q = qstr(1 + rng() % n_names);
        switch (rng() % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            put(m, kr_obj_new_qstr(q), si(step));
            break;
        case 5:
        case 6:
        case 7:
            kr_map_lookup(m, kr_obj_new_qstr(q), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
            break;
        case 8:
            put(m, si(kr_int_t(q)), si(step));
            break;
        case 9:
            kr_map_lookup(m, si(kr_int_t(q)), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
            break;
        case 10:
            if (rng() % 50 == 0) {
                bool ordered = m->is_ordered;
                kr_map_clear(m);
                m->is_ordered = ordered;
            }
            break;
        default:
            break;
        }
        expect_agree(m, q, &shared_owner);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    for (kr_map_t &m : maps) {
        for (qstr q = 1; q <= n_names; ++q) {
            expect_agree(&m, q, &shared_owner);
        }
        kr_map_deinit(&m);
    }
}

} // namespace
