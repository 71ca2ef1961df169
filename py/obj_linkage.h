// Names the unit tests of the object layer still use from the time when the
// layer referred to the types built on it weakly. The firmware refers to
// those types directly and includes none of this; new code uses the real
// records (py/objstr.h, py/objtuple.h, py/objtype.h) instead.
#pragma once
#include "py/gc.h"
#include "py/malloc.h"
#include "py/obj.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/stackctrl.h"

// Declared weak so that tests may still ask whether a facility is linked;
// in this firmware every one of them always is.
extern const kr_obj_type_t kr_type_int __attribute__((weak));
extern const kr_obj_type_t kr_type_str __attribute__((weak));
extern const kr_obj_type_t kr_type_bytes __attribute__((weak));
extern const kr_obj_type_t kr_type_float __attribute__((weak));
extern const kr_obj_type_t kr_type_tuple __attribute__((weak));

using kr_linked_str_layout_t = kr_obj_str_t;
using kr_linked_polymorph_iter_layout_t = kr_obj_polymorph_iter_t;
