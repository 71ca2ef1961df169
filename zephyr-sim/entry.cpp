// Process entry of the simulated board. Parses the host options, opens the
// flash image, starts the kernel and then runs, on the kernel's main thread,
// either a host command (`varnisk NAME ARGS...`, provided by host/) or the
// firmware's main. The process exits with their result.
#define ZEPHYR_SIM_KEEP_MAIN
#include "src/sim_internal.h"
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zephyr/kernel.h>
#include <zephyr_sim/sim.h>

// main() settles everything that can fail cheaply on the host side first: options, then the
// command name, then the flash image. What is left to run is packed into a MainCall and passed to
// zsim::run_main_thread(), which calls run_on_main_thread() and gives back its result. Usage
// errors exit with 2, a flash image that cannot be opened with 1.
int zephyr_app_main(void);

namespace {

constexpr int exit_usage = 2;

// Lives on main()'s stack, which stays valid because main() waits for the result.
struct MainCall {
    const sim_host_command_t *command; // null: the firmware's main
    int argc;
    char **argv;
};

int run_on_main_thread(void *arg) {
    MainCall *call = (MainCall *)arg;
    if (call->command) return call->command->run(call->argc, call->argv);
    return zephyr_app_main();
}

// build/<preset>/flash.bin: the image next to the executable.
void default_flash_path(char *path, size_t size) {
    // readlink() does not terminate the string, so one byte is held back for the zero written
    // below.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // Without the link the image is looked for in the current directory.
    if (n <= 0) {
        snprintf(path, size, "flash.bin");
        return;
    }
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    // Cutting at the last slash leaves the directory: /a/b/varnisk becomes /a/b, and the image
    // /a/b/flash.bin.
    if (slash) *slash = 0;
    snprintf(path, size, "%s/flash.bin", exe);
}

const sim_host_command_t *find_command(const char *name) {
    // The table ends at the entry whose name is null.
    for (const sim_host_command_t *c = sim_host_commands; c->name; ++c) {
        if (strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

void print_help(const char *program) {
    printf("usage: %s [--flash PATH] [COMMAND [ARGS...]]\n\n"
           "Without a command the simulated board boots the firmware. Its USB console\n"
           "port is this terminal (raw keys; Ctrl-] leaves), its kernel console is\n"
           "standard error.\n\n"
           "options:\n"
           "  --flash PATH   flash image of the board (default: flash.bin next to the\n"
           "                 executable; created erased on first use)\n"
           "  --help         this text\n\n"
           "commands:\n",
           program);
    int listed = 0;
    for (const sim_host_command_t *c = sim_host_commands; c->name; ++c, ++listed) {
        // A longer name and usage text is cut to 63 characters; beyond 22 it pushes the summary to
        // the right.
        char head[64];
        snprintf(head, sizeof head, "%s %s", c->name, c->usage ? c->usage : "");
        printf("  %-22s %s\n", head, c->summary ? c->summary : "");
    }
    if (!listed) printf("  (none in this build)\n");
}

} // namespace

int main(int argc, char **argv) {
    sim_set_command_line(argc, argv);
    // The extra 16 bytes leave room for "/flash.bin" after a directory of full length.
    char flash_path[PATH_MAX + 16];
    default_flash_path(flash_path, sizeof flash_path);

    int i = 1;
    // Stops at the first argument without a dash, so options after the command name belong to the
    // command.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            print_help(argv[0]);
            return 0;
        }
        if (strcmp(argv[i], "--flash") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "%s: --flash needs the path of a flash image\n", argv[0]);
                return exit_usage;
            }
            // Steps over the path so that the loop does not take it for the command. If the option
            // is repeated, the last one wins.
            snprintf(flash_path, sizeof flash_path, "%s", argv[++i]);
            continue;
        }
        if (strncmp(argv[i], "--flash=", 8) == 0) {
            snprintf(flash_path, sizeof flash_path, "%s", argv[i] + 8);
            continue;
        }
        fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], argv[i]);
        return exit_usage;
    }

    // The command sees its own name as argv[0]: for "varnisk --flash x.bin NAME a", i is 3 and the
    // command gets argc 2.
    MainCall call = {nullptr, argc - i, argv + i};
    if (i < argc) {
        call.command = find_command(argv[i]);
        if (!call.command) {
            fprintf(stderr, "%s: unknown command %s (see --help)\n", argv[0], argv[i]);
            return exit_usage;
        }
    }

    // Opened only after the command name is known to be good, so a typo does not create an image.
    if (!sim_flash_open(flash_path)) return 1;
    // The board's console port is the terminal the board was started from.
    if (!call.command) sim_usb_console_use_stdio();
    zsim::timers_start();
    int result = zsim::run_main_thread(run_on_main_thread, &call);
    fflush(stdout);
    sim_flash_close();
    return result;
}
