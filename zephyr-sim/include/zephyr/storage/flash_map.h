// The board's flash map: fixed partitions of the 2 MiB flash, by number.
//
//   id  node label               label                      offset    size
//   0   second_stage_bootloader  "second_stage_bootloader"  0x000000  0x100
//   1   code_partition           "code-partition"           0x000100  0x17FF00
//   2   nvm_partition            "nvm"                      0x180000  0x1000
//   3   brisel_partition         "brisel"                   0x181000  0x7F000
#pragma once
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zephyr/device.h>

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;
};

#define Z_SIM_PARTITION_ID_second_stage_bootloader 0
#define Z_SIM_PARTITION_ID_code_partition 1
#define Z_SIM_PARTITION_ID_nvm_partition 2
#define Z_SIM_PARTITION_ID_brisel_partition 3
#define FIXED_PARTITION_ID(label) Z_SIM_PARTITION_ID_##label
#define FIXED_PARTITION_EXISTS(label) 1
#define FIXED_PARTITION_DEVICE(label) DEVICE_DT_GET(DT_CHOSEN(zephyr_flash_controller))

// 0 with *fa set; -ENOENT for an unknown id; -ENODEV when the flash device is
// not ready.
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
// Offsets are inside the area; a range outside it gives -EINVAL.
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
uint32_t flash_area_align(const struct flash_area *fa);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);
const char *flash_area_label(const struct flash_area *fa);
