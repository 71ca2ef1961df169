// `varnisk run` with the int type linked in: the board's executable does
// not link it yet (nothing there refers to it by a strong reference), so the
// int scripts run through this copy of the command.
#include "py/objint.h"

int host_run_main(int argc, char **argv);

// A strong reference that links the int type and its arithmetic.
kr_obj_int_t *(*volatile link_int_type)() = kr_obj_new_int_mpz;

int main(int argc, char **argv) { return host_run_main(argc, argv); }
