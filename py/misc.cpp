#include "py/misc.h"
