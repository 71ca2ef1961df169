// The flash device over a file-backed image of the board's 2 MiB flash. The
// image is mapped shared, so every program and erase is in the file at once
// and survives the process (a warm reboot or a crash). NOR rules: erase sets
// whole 4096-byte pages to 0xFF; programming ANDs the new bytes into the
// stored ones, so it can clear bits and never set them.
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/sys/printk.h>
#include <zephyr_sim/sim.h>

namespace {

// Maps a regular file as the flash contents and serves reads, programs and erases straight from
// that memory. sim_flash_open must succeed first: it sets the mapping, descriptor, path and ready
// flag together, and sim_flash_close clears them together. One mutex covers these changes and the
// data calls, so a read never meets a half-done write or an image being unmapped. The page queries
// work from constants and need no open image.
constexpr uint8_t erased = 0xFF;

struct device_state flash_state = {false, 0};
pthread_mutex_t flash_mutex = PTHREAD_MUTEX_INITIALIZER;
uint8_t *image;   // the mapping, null when closed
int image_fd = -1;
char *image_path; // as given

// Write block size 1: flash_write takes any offset and length, with no alignment check.
const struct flash_parameters parameters = {1, erased};

// Extends the file to the flash size with erased bytes.
bool extend_erased(int fd, off_t from) {
    uint8_t page[SIM_FLASH_PAGE_SIZE];
    memset(page, erased, sizeof page);
    for (off_t at = from; at < (off_t)SIM_FLASH_SIZE;) {
        // The first write stops at a page boundary and later ones continue from there. From 5000,
        // 5000 % 4096 is 904, so 3192 bytes bring it to 8192. A short write just moves the
        // position by what was written.
        size_t n = sizeof page - (size_t)(at % (off_t)sizeof page);
        if (at + (off_t)n > (off_t)SIM_FLASH_SIZE) n = (size_t)((off_t)SIM_FLASH_SIZE - at);
        ssize_t done = pwrite(fd, page, n, at);
        if (done <= 0) return false;
        at += done;
    }
    return true;
}

bool in_bounds(off_t offset, size_t len) {
    // Testing len first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With len 0x1000 the last valid offset is 0x1FF000.
    return offset >= 0 && len <= SIM_FLASH_SIZE && (size_t)offset <= SIM_FLASH_SIZE - len;
}

struct FlashHold {
    FlashHold() { pthread_mutex_lock(&flash_mutex); }
    ~FlashHold() { pthread_mutex_unlock(&flash_mutex); }
};

} // namespace

const struct device __device_dts_flash_controller = {"flash-controller@18000000", nullptr, nullptr, &flash_state,
                                                     nullptr};

bool sim_flash_open(const char *path) {
    // Any image already open is written back and unmapped first. This precedes the hold below
    // because sim_flash_close takes the same mutex.
    sim_flash_close();
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        printk("flash image %s cannot be opened\n", path);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        printk("flash image %s is not a regular file\n", path);
        close(fd);
        return false;
    }
    // A newly created file has size 0 and is filled completely. This must precede the mapping,
    // since touching mapped pages past the end of a file raises SIGBUS.
    if (st.st_size < (off_t)SIM_FLASH_SIZE && !extend_erased(fd, st.st_size)) {
        printk("flash image %s cannot be extended to %u bytes\n", path, SIM_FLASH_SIZE);
        close(fd);
        return false;
    }
    void *map = mmap(nullptr, SIM_FLASH_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        printk("flash image %s cannot be mapped\n", path);
        close(fd);
        return false;
    }
    FlashHold hold;
    image = (uint8_t *)map;
    image_fd = fd;
    // A private copy, so the caller's string need not outlive the call; sim_flash_close frees it.
    image_path = strdup(path);
    flash_state.initialized = true;
    return true;
}

void sim_flash_close(void) {
    FlashHold hold;
    // Nothing to do when no image is open, which lets sim_flash_open call this unconditionally.
    if (!image) return;
    flash_state.initialized = false;
    msync(image, SIM_FLASH_SIZE, MS_SYNC);
    munmap(image, SIM_FLASH_SIZE);
    close(image_fd);
    free(image_path);
    image = nullptr;
    image_fd = -1;
    image_path = nullptr;
}

const char *sim_flash_path(void) { return image_path; }

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    FlashHold hold;
    if (dev != &__device_dts_flash_controller || !image) return -ENODEV;
    if (!in_bounds(offset, len)) return -EINVAL;
    memcpy(data, image + offset, len);
    return 0;
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    FlashHold hold;
    if (dev != &__device_dts_flash_controller || !image) return -ENODEV;
    if (!in_bounds(offset, len)) return -EINVAL;
    const uint8_t *src = (const uint8_t *)data;
    uint8_t *dst = image + offset;
    // Stored 0xF0 programmed with 0x3C becomes 0x30: bits already 0 stay 0 until the page is
    // erased.
    for (size_t i = 0; i < len; ++i) dst[i] &= src[i];
    return 0;
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
    FlashHold hold;
    if (dev != &__device_dts_flash_controller || !image) return -ENODEV;
    // Both ends must lie on page boundaries, or bytes outside the request would be lost. A size of
    // 0 passes and erases nothing.
    if (!in_bounds(offset, size) || offset % SIM_FLASH_PAGE_SIZE != 0 || size % SIM_FLASH_PAGE_SIZE != 0)
        return -EINVAL;
    memset(image + offset, erased, size);
    return 0;
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    (void)dev;
    return &parameters;
}

size_t flash_get_write_block_size(const struct device *dev) { return flash_get_parameters(dev)->write_block_size; }

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    if (dev != &__device_dts_flash_controller) return -ENODEV;
    if (offset < 0 || (size_t)offset >= SIM_FLASH_SIZE) return -EINVAL;
    // Offset 5000 gives index 1, start 4096.
    info->index = (uint32_t)offset / SIM_FLASH_PAGE_SIZE;
    info->start_offset = (off_t)(info->index * SIM_FLASH_PAGE_SIZE);
    info->size = SIM_FLASH_PAGE_SIZE;
    return 0;
}

int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    // Checked before multiplying, so the product cannot overflow: the last index, 511, gives
    // 0x1FF000.
    if (page_index >= SIM_FLASH_SIZE / SIM_FLASH_PAGE_SIZE) return -EINVAL;
    return flash_get_page_info_by_offs(dev, (off_t)(page_index * SIM_FLASH_PAGE_SIZE), info);
}

size_t flash_get_page_count(const struct device *dev) {
    (void)dev;
    return SIM_FLASH_SIZE / SIM_FLASH_PAGE_SIZE;
}
