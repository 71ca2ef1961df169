// An exception raised with no handler at all: restart into safe mode. A
// weak definition: the board's entry may supply its own. A build without a
// supervisor (unit tests) stops through the failed-assertion path.
#include "py/fatal.h"
#include "py/nlr.h"

enum safe_mode_t : int;
extern void reset_into_safe_mode(safe_mode_t reason) __attribute__((weak));
static constexpr int SAFE_MODE_NLR_JUMP_FAIL = 7;

__attribute__((weak)) void nlr_jump_fail(void *val) {
    (void)val;
    if (reset_into_safe_mode) {
        reset_into_safe_mode(safe_mode_t(SAFE_MODE_NLR_JUMP_FAIL));
    }
    kr_internal_fault();
}
