// Disk access: block devices registered by name, for the file system and the
// USB mass-storage class. The layer counts initialisations and passes each
// call to the disk's operations.
#pragma once
#include <errno.h>
#include <stdint.h>
#include <zephyr/device.h>
#include <zephyr/sys/slist.h>

#define DISK_STATUS_OK 0x00
#define DISK_STATUS_UNINIT 0x01
#define DISK_STATUS_NOMEDIA 0x02
#define DISK_STATUS_WR_PROTECT 0x04

#define DISK_IOCTL_GET_SECTOR_COUNT 1
#define DISK_IOCTL_GET_SECTOR_SIZE 2
#define DISK_IOCTL_RESERVED 3
#define DISK_IOCTL_GET_ERASE_BLOCK_SZ 4
#define DISK_IOCTL_CTRL_SYNC 5
#define DISK_IOCTL_CTRL_INIT 6
#define DISK_IOCTL_CTRL_DEINIT 7

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*erase)(struct disk_info *disk, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
};

struct disk_info {
    sys_dnode_t node;
    char *name;
    const struct disk_operations *ops;
    const struct device *dev;
    uint16_t refcnt;
};

// 0; -EINVAL without a name or operations, or for a name already registered.
int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);
// Calls on a disk by name; -EINVAL when no disk has that name, -ENOTSUP when
// it lacks the operation.
int disk_access_init(const char *pdrv);
int disk_access_status(const char *pdrv);
int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_erase(const char *pdrv, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buff);
