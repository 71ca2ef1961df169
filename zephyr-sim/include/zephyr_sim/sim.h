// Services of the simulated board that have no counterpart on the board:
// the flash image behind the flash device, simulated interrupts, and the
// host commands of the board's executable. Only the stand-in, host/ and
// tests use this header.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Size of the board's flash and of its image file.
#define SIM_FLASH_SIZE (2u * 1024u * 1024u)
#define SIM_FLASH_PAGE_SIZE 4096u

// Opens the flash image at `path` and makes the flash device ready. A missing
// file is created as an erased image (all 0xFF); a shorter one is extended
// with erased bytes; a longer one is used for its first SIM_FLASH_SIZE bytes
// and never truncated. Returns false (with a message on the console) when the
// image cannot be used; the device then stays not ready.
bool sim_flash_open(const char *path);
// Writes the image back and makes the device not ready.
void sim_flash_close(void);
// Path of the open image, or null.
const char *sim_flash_path(void);

// Runs `fn(arg)` as an interrupt handler would: under the global lock, with
// k_is_in_isr() true. For simulated devices that deliver interrupts.
void sim_run_isr(void (*fn)(void *), void *arg);

// The command line of the process, kept for a warm reboot.
void sim_set_command_line(int argc, char **argv);

// A host command of the board's executable (`varnisk NAME ARGS...`). host/
// defines the table `sim_host_commands`, ended by an entry with a null name.
// The stand-in's library holds an empty table that the linker takes only
// when no library before it (host/) defines one.
typedef struct {
    const char *name;
    const char *usage;   // arguments, e.g. "FILE"
    const char *summary; // one line for --help
    // Runs on the board's main thread with the flash image open; argv[0] is
    // the command name. The result is the process's exit status.
    int (*run)(int argc, char **argv);
} sim_host_command_t;

extern "C" const sim_host_command_t sim_host_commands[];
