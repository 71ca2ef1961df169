// Small helpers of the kernel's utility header.
#pragma once

#ifndef BIT
#define BIT(n) (1ul << (n))
#endif
#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))
#define MIN(a, b) (((a) < (b)) ? (a) : (b))
#define MAX(a, b) (((a) > (b)) ? (a) : (b))
