// The board's flash map (fixed partitions), checked against the areas' bounds.
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

namespace {

// Translates offsets within a partition into offsets on the flash device and passes the call on.
// The four areas adjoin without gaps and end at 0x200000, the full 2 MiB. Each read, write and
// erase is checked against its own area first, so it cannot spill into the next one; the device
// then applies its own checks.
const struct flash_area areas[] = {
    {0, 0, 0, 0x000000, 0x100, &__device_dts_flash_controller, "second_stage_bootloader"},
    {1, 0, 0, 0x000100, 0x17FF00, &__device_dts_flash_controller, "code-partition"},
    {2, 0, 0, 0x180000, 0x1000, &__device_dts_flash_controller, "nvm"},
    {3, 0, 0, 0x181000, 0x7F000, &__device_dts_flash_controller, "brisel"},
};

bool in_area(const struct flash_area *fa, off_t off, size_t len) {
    // In the 0x1000-byte area, a length of 0x100 is accepted up to offset 0xF00.
    return off >= 0 && len <= fa->fa_size && (size_t)off <= fa->fa_size - len;
}

} // namespace

int flash_area_open(uint8_t id, const struct flash_area **fa) {
    for (const struct flash_area &area : areas) {
        if (area.fa_id != id) continue;
        // A known area on a device that is not ready gives -ENODEV, an unknown id -ENOENT; in both
        // cases *fa is left as it was.
        if (!device_is_ready(area.fa_dev)) return -ENODEV;
        *fa = &area;
        return 0;
    }
    return -ENOENT;
}

void flash_area_close(const struct flash_area *fa) { (void)fa; }

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    if (!in_area(fa, off, len)) return -EINVAL;
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    if (!in_area(fa, off, len)) return -EINVAL;
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    if (!in_area(fa, off, len)) return -EINVAL;
    // Each area starts on a page boundary except the first two's shared border at 0x100, so the
    // device's page check also constrains offsets here.
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

uint32_t flash_area_align(const struct flash_area *fa) {
    return (uint32_t)flash_get_write_block_size(fa->fa_dev);
}

uint8_t flash_area_erased_val(const struct flash_area *fa) { return flash_get_parameters(fa->fa_dev)->erase_value; }

const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }

const char *flash_area_label(const struct flash_area *fa) { return fa->fa_label; }
