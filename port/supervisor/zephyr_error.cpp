// Operating-system error codes as Python exceptions: the code's name (or the
// number) on the kernel console, then OSError with the positive code.
#include "port/supervisor/port.h"
#include "py/runtime.h"
#include <zephyr/sys/printk.h>

namespace {

struct ErrorName {
    int code;
    const char *name;
};

constexpr ErrorName error_names[] = {
    {-5, "EIO"},           {-22, "EINVAL"},        {-88, "ENOSYS"},        {-112, "EADDRINUSE"},
    {-120, "EALREADY"},    {-121, "EDESTADDRREQ"}, {-122, "EMSGSIZE"},     {-123, "EPROTONOSUPPORT"},
    {-125, "EADDRNOTAVAIL"}, {-126, "ENETRESET"},  {-127, "EISCONN"},      {-128, "ENOTCONN"},
    {-134, "ENOTSUP"},
};

} // namespace

void raise_zephyr_error(int err) {
    if (err == 0) return;
    const char *name = nullptr;
    for (const ErrorName &e : error_names) {
        if (e.code == err) name = e.name;
    }
    if (name) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    kr_raise_OSError(-err);
}
