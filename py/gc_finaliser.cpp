// Finalisers: the collector calls __del__ of a garbage object before its
// memory is freed. Any exception it raises is printed and dropped, and the
// collection goes on.
#include "py/gc.h"
#include "py/obj.h"
#include "py/qstr.h"

// Attribute lookup and the protected call belong to the runtime; a build
// without them (heap-only unit tests) has no Python finalisers to run.
extern void kr_load_method_maybe(kr_obj_t base, qstr attr, kr_obj_t *dest) __attribute__((weak));
extern kr_obj_t kr_call_function_1_protected(kr_obj_t fun, kr_obj_t arg) __attribute__((weak));

void gc_run_finaliser(void *obj) {
    if (!kr_load_method_maybe || !kr_call_function_1_protected) {
        return;
    }
    kr_obj_t dest[2] = {KR_OBJ_NULL, KR_OBJ_NULL};
    kr_load_method_maybe(kr_obj_from_ptr(obj), KR_QSTR___del__, dest);
    if (dest[0] != KR_OBJ_NULL) {
        kr_call_function_1_protected(dest[0], dest[1]);
    }
}
