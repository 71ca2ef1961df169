// The supervisor's entry on the kernel's main thread.
//
// Until the run cycle exists it boots the port, runs one interpreter start
// and teardown, reports the memory figures on the kernel console and
// returns, so that the simulated board's process ends.
#include "supervisor/shared/varnisk_main.h"
#include "port/supervisor/port.h"
#include "py/gc.h"
#include "supervisor/shared/vm_lifecycle.h"
#include <zephyr/kernel.h>

#define VARNISK_VERSION_BANNER "Varnisk 0.1.0-dev on " __DATE__ "; Raspberry Pi Pico with rp2040"
#define VARNISK_BOARD_ID "raspberrypi_rpi_pico_zephyr"

namespace {

void report_outer_heap(const char *when) {
    size_t total = port_heap_get_total_size(), used = port_heap_get_used_size();
    printk("outer heap %s: total %u, used %u, free %u bytes\n", when, (unsigned)total, (unsigned)used,
           (unsigned)(total - used));
}

} // namespace

int varnisk_main(void) {
    k_thread_priority_set(k_current_get(), 14);
    port_heap_init();
    printk("%s\nBoard ID:%s\n", VARNISK_VERSION_BANNER, VARNISK_BOARD_ID);
    report_outer_heap("at boot");

    if (!start_kr()) return 1;
    gc_info_t info;
    gc_info(&info);
    printk("interpreter started: heap area %u bytes (%u in its pool), frame stack %u bytes\n",
           (unsigned)supervisor_heap_start_size(), (unsigned)info.total, (unsigned)supervisor_pystack_size());
    report_outer_heap("with an interpreter");
    cleanup_after_vm(KR_OBJ_NULL);
    report_outer_heap("after teardown");

    printk("not built yet: the file system, boot.py and code.py, the REPL and the USB console; "
           "the board stops here\n");
    return 0;
}

