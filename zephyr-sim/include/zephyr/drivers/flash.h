// The flash driver. The board's flash behaves like NOR flash: it is erased
// in whole 4096-byte pages to 0xFF, and programming can only clear bits (the
// stored byte becomes the old byte AND the new one). Offsets are from the
// start of the flash device (2 MiB).
#pragma once
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zephyr/device.h>

struct flash_parameters {
    size_t write_block_size;
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset; // offset of the page's first byte
    size_t size;        // page size in bytes
    uint32_t index;     // page number
};

// All return 0 or a negative error: -EINVAL for a range outside the device
// (and, for erase, one that does not cover whole pages), -ENODEV when the
// device is not ready, -EIO when the medium fails.
int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size);

const struct flash_parameters *flash_get_parameters(const struct device *dev);
size_t flash_get_write_block_size(const struct device *dev);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);
