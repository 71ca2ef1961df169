// The methods of `object`, callable directly by the class machinery.
#pragma once
#include "py/obj.h"

kr_obj_t kr_obj_object___init__(kr_obj_t self);
// A fresh instance of the Python class [cls]; TypeError for anything else.
kr_obj_t kr_obj_object___new__(kr_obj_t cls);
// Store into / remove from the member map of a Python-class instance; the
// name must be a string. TypeError for other objects, AttributeError for
// removing a missing name.
kr_obj_t kr_obj_object___setattr__(kr_obj_t self, kr_obj_t name, kr_obj_t value);
kr_obj_t kr_obj_object___delattr__(kr_obj_t self, kr_obj_t name);
