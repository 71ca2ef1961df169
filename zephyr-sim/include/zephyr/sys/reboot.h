// System reboot. A warm reboot of the simulated board starts the firmware
// over in a fresh process with the same command line and the same flash image.
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

[[noreturn]] void sys_reboot(int type);
