// Warm reboot: the firmware starts over in a fresh process image, with the
// same command line and therefore the same flash image. The image is in the
// file already (it is mapped shared); it is synced and closed first.
#include <stdio.h>
#include <unistd.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>
#include <zephyr_sim/sim.h>

namespace {
char **saved_argv;
} // namespace

void sim_set_command_line(int argc, char **argv) {
    (void)argc;
    saved_argv = argv;
}

void sys_reboot(int type) {
    (void)type;
    fflush(stdout);
    fflush(stderr);
    sim_terminal_restore();
    sim_flash_close();
    if (saved_argv) {
        execv("/proc/self/exe", saved_argv);
        printk("zephyr-sim: reboot failed: the executable cannot be started again\n");
    } else {
        printk("zephyr-sim: reboot without a command line to start again\n");
    }
    _exit(1);
}
