// The unique identifier: 8 bytes, as the board's flash chip gives. The
// simulated board derives them from the host's machine identity and the
// absolute path of its flash image, so one image on one machine keeps its
// identifier across runs and reboots.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr_sim/sim.h>

namespace {

constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

uint64_t fnv1a(uint64_t h, const char *text, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        h ^= (uint8_t)text[i];
        h *= fnv_prime;
    }
    return h;
}

uint64_t machine_hash() {
    char id[128] = {0};
    FILE *f = fopen("/etc/machine-id", "r");
    size_t n = 0;
    if (f) {
        n = fread(id, 1, sizeof id - 1, f);
        fclose(f);
    }
    if (n == 0) {
        gethostname(id, sizeof id - 1);
        n = strlen(id);
    }
    return fnv1a(fnv_offset, id, n);
}

} // namespace

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    uint64_t h = machine_hash();
    const char *path = sim_flash_path();
    if (path) {
        char absolute[PATH_MAX];
        const char *name = realpath(path, absolute) ? absolute : path;
        h = fnv1a(h ^ 0x2f, name, strlen(name));
    }
    size_t n = length < 8 ? length : 8;
    for (size_t i = 0; i < n; ++i) buffer[i] = (uint8_t)(h >> (56 - 8 * i));
    return (ssize_t)n;
}
