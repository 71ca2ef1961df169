// The `dis` host command as a test program of its own: the command's code
// with the parser tests' stand-ins for the object types that the board's
// executable does not link yet.
#include "parse_test_env.h"

int host_dis_main(int argc, char **argv);

int main(int argc, char **argv) {
    return host_dis_main(argc, argv);
}
