// The gc module: running a collection, switching automatic collection off
// and on, and the heap's free and used byte counts.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

kr_obj_t gc_collect_fn() {
    gc_collect();
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

kr_obj_t gc_disable_fn() {
    kr_state_ctx.mem.gc_auto_collect_enabled = 0;
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);

kr_obj_t gc_enable_fn() {
    kr_state_ctx.mem.gc_auto_collect_enabled = 1;
    return kr_const_none;
}
KR_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);

kr_obj_t gc_isenabled_fn() { return kr_obj_new_bool(kr_state_ctx.mem.gc_auto_collect_enabled != 0); }
KR_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);

// Free bytes now, plus what the heap could still grow by: a program asking
// how much it may allocate gets the whole answer.
kr_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    return kr_obj_new_int_from_uint(info.free + info.max_new_split);
}
KR_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);

kr_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return kr_obj_new_int_from_uint(info.used);
}
KR_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

constinit const kr_rom_map_elem_t gc_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_gc)},
    {KR_ROM_QSTR(KR_QSTR_collect), KR_ROM_PTR(&gc_collect_obj)},
    {KR_ROM_QSTR(KR_QSTR_disable), KR_ROM_PTR(&gc_disable_obj)},
    {KR_ROM_QSTR(KR_QSTR_enable), KR_ROM_PTR(&gc_enable_obj)},
    {KR_ROM_QSTR(KR_QSTR_isenabled), KR_ROM_PTR(&gc_isenabled_obj)},
    {KR_ROM_QSTR(KR_QSTR_mem_free), KR_ROM_PTR(&gc_mem_free_obj)},
    {KR_ROM_QSTR(KR_QSTR_mem_alloc), KR_ROM_PTR(&gc_mem_alloc_obj)},
};

constinit const kr_obj_dict_t gc_globals = KR_CONST_DICT(gc_globals_table);

} // namespace

constinit const kr_obj_module_t kr_module_gc = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&gc_globals)};
