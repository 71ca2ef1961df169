/*
 * Shares three things among the host commands: a print sink over stdout, a whole-file reader and
 * an exception printer that writes through that sink.
 */
#include "host/host_io.h"

#include <cstdio>
#include <cstdlib>

#include "py/objexcept.h"
#include "py/qstr.h"

namespace {
void stdout_strn(void *, const char *str, size_t len) { fwrite(str, 1, len, stdout); }
} // namespace

const kr_print_t host_stdout_print = {nullptr, stdout_strn};

bool host_read_file(const char *path, char **data, size_t *len) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    size_t alloc = 4096, used = 0;
    char *buf = static_cast<char *>(malloc(alloc));
    for (;;) {
        // Doubling a full buffer first keeps each fread request above zero bytes, so a count of 0
        // means fread has nothing more to give.
        if (used == alloc) {
            alloc *= 2;
            buf = static_cast<char *>(realloc(buf, alloc));
        }
        size_t got = fread(buf + used, 1, alloc - used, f);
        used += got;
        if (got == 0) {
            break;
        }
    }
    fclose(f);
    *data = buf;
    *len = used;
    return true;
}

void host_print_exception(kr_obj_t exc) { kr_obj_print_exception(&host_stdout_print, exc); }
