// Remembered absences of names: once a hinted lookup has found a name
// missing from a large qstr-keyed table, every way the name can appear in
// that table afterwards must make the next lookup find it.
#include <gtest/gtest.h>

#include <functional>

#include "obj_test_env.h"
#include "py/map.h"
#include "py/map_qstr_find.h"
#include "py/objdict.h"

namespace {

kr_obj_t si(kr_int_t v) { return kr_obj_new_small_int(v); }
kr_obj_t qs(qstr q) { return kr_obj_new_qstr(q); }

class MapsQstrMiss : public ObjEnv::Test {
  protected:
    static constexpr size_t N_KEYS = 20;
    static constexpr qstr ABSENT = 200;

    // A dict of N_KEYS qstr keys in which ABSENT has just been looked up,
    // twice, through the hinted path.
    static kr_obj_dict_t *dict_missing_absent() {
        kr_obj_dict_t *d = kr_obj_to_ptr<kr_obj_dict_t>(kr_obj_new_dict(0));
        for (size_t i = 0; i < N_KEYS; ++i) {
            kr_obj_dict_store(kr_obj_from_ptr(d), qs(qstr(i + 1)), si(kr_int_t(i)));
        }
        EXPECT_FALSE(d->map.is_ordered);
        EXPECT_GT(d->map.alloc, KR_MAP_QSTR_SCAN_MAX);
        EXPECT_EQ(kr_map_find_qstr_hinted(&d->map, d, ABSENT), nullptr);
        EXPECT_EQ(kr_map_find_qstr_hinted(&d->map, d, ABSENT), nullptr);
        EXPECT_TRUE(kr_map_qstr_known_absent(&d->map, ABSENT));
        return d;
    }
};

TEST_F(MapsQstrMiss, EveryWayANameAppearsIsSeen) {
    struct {
        const char *how;
        std::function<kr_obj_t(kr_obj_dict_t *)> change; // gives the dict to look in
    } cases[] = {
        {"stored", [](kr_obj_dict_t *d) {
             kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT), si(-1));
             return kr_obj_from_ptr(d);
         }},
        {"added by lookup", [](kr_obj_dict_t *d) {
             kr_map_lookup(&d->map, qs(ABSENT), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(-1);
             return kr_obj_from_ptr(d);
         }},
        {"added after a removal", [](kr_obj_dict_t *d) {
             kr_map_lookup(&d->map, qs(1), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
             kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT), si(-1));
             return kr_obj_from_ptr(d);
         }},
        {"added in a grown table", [](kr_obj_dict_t *d) {
             for (qstr q = 100; q < 140; ++q) {
                 kr_obj_dict_store(kr_obj_from_ptr(d), qs(q), si(0));
             }
             kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT), si(-1));
             return kr_obj_from_ptr(d);
         }},
        {"added after clearing", [](kr_obj_dict_t *d) {
             kr_map_clear(&d->map);
             for (size_t i = 0; i < N_KEYS; ++i) {
                 kr_obj_dict_store(kr_obj_from_ptr(d), qs(qstr(i + 50)), si(0));
             }
             kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT), si(-1));
             return kr_obj_from_ptr(d);
         }},
        {"in a copy given it", [](kr_obj_dict_t *d) {
             kr_obj_t c = kr_obj_dict_copy(kr_obj_from_ptr(d));
             kr_obj_dict_store(c, qs(ABSENT), si(-1));
             return c;
         }},
    };
    for (const auto &c : cases) {
        kr_obj_dict_t *d = dict_missing_absent();
        kr_obj_dict_t *in = kr_obj_to_ptr<kr_obj_dict_t>(c.change(d));
        kr_map_elem_t *e = kr_map_find_qstr_hinted(&in->map, in, ABSENT);
        ASSERT_NE(e, nullptr) << c.how;
        EXPECT_EQ(e->value, si(-1)) << c.how;
        EXPECT_FALSE(kr_map_qstr_known_absent(&in->map, ABSENT)) << c.how;
    }
}

TEST_F(MapsQstrMiss, ChangesThatKeepTheNameAwayStillAnswerNull) {
    kr_obj_dict_t *d = dict_missing_absent();
    kr_map_lookup(&d->map, qs(2), KR_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(kr_map_find_qstr_hinted(&d->map, d, ABSENT), nullptr);
    kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT + 1), si(0));
    EXPECT_EQ(kr_map_find_qstr_hinted(&d->map, d, ABSENT), nullptr);
    // Remembered again after the change, and found once stored.
    EXPECT_TRUE(kr_map_qstr_known_absent(&d->map, ABSENT));
    kr_obj_dict_store(kr_obj_from_ptr(d), qs(ABSENT), si(5));
    ASSERT_NE(kr_map_find_qstr_hinted(&d->map, d, ABSENT), nullptr);
}

TEST_F(MapsQstrMiss, OnlyQstrHashTablesAreRemembered) {
    // Ordered tables have entries appended in place (instance members); a
    // table with other keys may hold a heap str equal to the name.
    kr_map_t small, ordered, mixed;
    kr_map_init(&small, 0);
    kr_map_init(&ordered, 0);
    ordered.is_ordered = 1;
    kr_map_init(&mixed, 0);
    for (qstr q = 1; q <= 30; ++q) {
        kr_map_lookup(&ordered, qs(q), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(0);
        kr_map_lookup(&mixed, qs(q), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(0);
        if (q <= 5) {
            kr_map_lookup(&small, qs(q), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(0);
        }
    }
    kr_map_lookup(&mixed, si(7), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(0);
    struct {
        kr_map_t *m;
        bool remembered;
    } cases[] = {{&small, true}, {&ordered, false}, {&mixed, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(kr_map_find_qstr_hinted(c.m, c.m, ABSENT), nullptr);
        EXPECT_EQ(kr_map_qstr_known_absent(c.m, ABSENT), c.remembered);
    }
    // A small table is filled in place by the scanned add.
    kr_map_lookup(&small, qs(ABSENT), KR_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = si(9);
    kr_map_elem_t *e = kr_map_find_qstr_hinted(&small, &small, ABSENT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, si(9));
    for (const auto &c : cases) {
        kr_map_deinit(c.m);
    }
}

} // namespace
