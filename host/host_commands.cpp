// The host commands of the simulated board's executable. Each command lives
// in its own file under host/ and is listed here.
#include <zephyr_sim/sim.h>

int fat_host_command(int argc, char **argv);
int host_dis_main(int argc, char **argv);
int host_compile_main(int argc, char **argv);
extern "C" const sim_host_command_t host_run_command;

extern "C" const sim_host_command_t sim_host_commands[] = {
    {"fat", "IMAGE COMMAND [ARGS]", "prepare or inspect a FAT drive image (mkfs, ls, put, get, rm, mkdir, mv, df, label)",
     fat_host_command},
    host_run_command,
    {"dis", "FILE.py", "print the bytecode the board compiles FILE.py to", host_dis_main},
    {"compile", "FILE.py [-o OUT.krv]", "compile FILE.py to a compiled module the board imports", host_compile_main},
    {nullptr, nullptr, nullptr, nullptr},
};
