// The empty table of host commands, for a build without host/'s. Kept alone
// in its file: the linker must be able to leave it out.
#include <zephyr_sim/sim.h>

extern "C" const sim_host_command_t sim_host_commands[] = {{nullptr, nullptr, nullptr, nullptr}};
