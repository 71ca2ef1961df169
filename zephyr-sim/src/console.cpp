// The kernel console (printk) and log output, both on standard error, which
// the host does not buffer: text is out before the call returns. One call's
// text is written in one piece, so lines from different threads do not mix.
#include <stdarg.h>
#include <stdio.h>
#include <zephyr/logging/log.h>
#include <zephyr/sys/printk.h>

void vprintk(const char *fmt, va_list ap) {
    char line[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    if ((size_t)n < sizeof line) {
        fwrite(line, 1, (size_t)n, stderr);
    } else {
        flockfile(stderr);
        vfprintf(stderr, fmt, ap);
        funlockfile(stderr);
    }
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

int snprintk(char *str, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(str, size, fmt, ap);
    va_end(ap);
    return n;
}

void z_sim_log(int level, const char *module, const char *fmt, ...) {
    static const char *const level_names[] = {"", "err", "wrn", "inf", "dbg"};
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    printk("<%s> %s: %s\n", level_names[level >= 1 && level <= 4 ? level : 0], module, text);
}
