// The kernel console. On the simulated board it is the process's standard
// error, written unbuffered: text is out before printk returns.
#pragma once
#include <stdarg.h>
#include <stddef.h>

void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprintk(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
int snprintk(char *str, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
