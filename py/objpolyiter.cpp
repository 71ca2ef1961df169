// The polymorphic iterator that owns an outside resource: allocated with a
// finaliser mark, so that the collector's call of __del__ hands the record
// to the owner's finaliser (a directory listing closes its handle there).
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objiterators.h"
#include "py/runtime.h"

namespace {

// Provides an iterator whose stepping and clean-up are both supplied by its creator as function
// pointers. A next call goes through the type's slot to the record's iternext, and __del__, found
// through the locals table, goes to its finaliser. The constructor takes a byte count so that the
// creator can keep its own state behind the common part.
kr_obj_t finaliser_iter_next(kr_obj_t self_in) {
    return kr_obj_to_ptr<kr_obj_polymorph_with_finaliser_iter_t>(self_in)->iternext(self_in);
}

kr_obj_t finaliser_iter_del(kr_obj_t self_in) {
    kr_obj_polymorph_with_finaliser_iter_t *it = kr_obj_to_ptr<kr_obj_polymorph_with_finaliser_iter_t>(self_in);
    // A null finaliser is allowed and makes __del__ do nothing.
    if (it->finaliser != nullptr) {
        it->finaliser(self_in);
    }
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_1(finaliser_iter_del_obj, finaliser_iter_del);

constinit const kr_rom_map_elem_t finaliser_iter_locals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___del__), KR_ROM_PTR(&finaliser_iter_del_obj)},
};
constinit const kr_obj_dict_t finaliser_iter_locals = KR_CONST_DICT(finaliser_iter_locals_table);

} // namespace

constinit const kr_obj_type_t kr_type_polymorph_with_finaliser_iter = {
    {&kr_type_type}, KR_TYPE_FLAG_ITER_NEXT, KR_QSTR_iterator,
    KR_TYPE_SLOTS(kr_iternext_fun_t(finaliser_iter_next), &finaliser_iter_locals)};

kr_obj_polymorph_with_finaliser_iter_t *kr_obj_new_polymorph_with_finaliser_iter(size_t num_bytes,
                                                                                kr_iternext_fun_t iternext,
                                                                                kr_iter_finaliser_fun_t finaliser) {
    // A request below the size of the common record, zero included, is raised to it, because both
    // pointers are written below in any case; a larger one is kept.
    if (num_bytes < sizeof(kr_obj_polymorph_with_finaliser_iter_t)) {
        num_bytes = sizeof(kr_obj_polymorph_with_finaliser_iter_t);
    }
    auto *it = static_cast<kr_obj_polymorph_with_finaliser_iter_t *>(
        kr_obj_malloc_with_finaliser_helper(num_bytes, &kr_type_polymorph_with_finaliser_iter));
    it->iternext = iternext;
    it->finaliser = finaliser;
    return it;
}
