// deque: a fixed-capacity ring buffer (collections.deque).
#pragma once
#include "py/obj.h"

extern const kr_obj_type_t kr_type_deque;
