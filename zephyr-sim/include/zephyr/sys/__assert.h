// Kernel assertions: a failed one prints where it failed on the kernel
// console and stops the board through the fatal-error path.
#pragma once
#include <zephyr/sys/printk.h>

[[noreturn]] void z_sim_assert_fail(const char *file, int line, const char *condition);

#define __ASSERT(test, ...)                                                                                \
    do {                                                                                                   \
        if (!(test)) z_sim_assert_fail(__FILE__, __LINE__, #test);                                         \
    } while (0)
#define __ASSERT_NO_MSG(test) __ASSERT(test, "")
