// Disk callbacks of the FAT library over an image file, for the host tools.
// Sector numbers beyond the image are refused, so a damaged volume cannot
// make the tool write past the end of its image. The callbacks are the
// executable's only ones while the firmware has no file-system layer of its
// own; once it does, the host command should reach images through that
// layer's native block devices instead.
#include "host/fat_image_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "extmod/fatfs/ff.h"

bool fat_image_open(FatImageDisk *disk, const char *path, bool create, uint64_t size) {
    disk->read_only = false;
    disk->fd = open(path, O_RDWR | O_LARGEFILE | (create ? O_CREAT : 0), 0644);
    if (disk->fd < 0 && !create) {
        disk->fd = open(path, O_RDONLY | O_LARGEFILE);
        disk->read_only = true;
    }
    if (disk->fd < 0) {
        return false;
    }
    if (size) {
        size -= size % FF_SECTOR_SIZE;
        if (ftruncate64(disk->fd, (off64_t)size) != 0) {
            close(disk->fd);
            disk->fd = -1;
            return false;
        }
    }
    off64_t end = lseek64(disk->fd, 0, SEEK_END);
    disk->sectors = end > 0 ? (uint64_t)end / FF_SECTOR_SIZE : 0;
    if (disk->sectors > 0xFFFFFFFFull) {
        disk->sectors = 0xFFFFFFFFull;  // what 32-bit sector numbers reach
    }
    return true;
}

void fat_image_close(FatImageDisk *disk) {
    if (disk->fd >= 0) {
        fsync(disk->fd);
        close(disk->fd);
        disk->fd = -1;
    }
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    FatImageDisk *d = (FatImageDisk *)drv;
    if (!d || d->fd < 0 || (uint64_t)sector + count > d->sectors) {
        return RES_PARERR;
    }
    size_t n = (size_t)count * FF_SECTOR_SIZE;
    return pread64(d->fd, buff, n, (off64_t)sector * FF_SECTOR_SIZE) == (ssize_t)n ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    FatImageDisk *d = (FatImageDisk *)drv;
    if (!d || d->fd < 0 || (uint64_t)sector + count > d->sectors) {
        return RES_PARERR;
    }
    if (d->read_only) {
        return RES_WRPRT;
    }
    size_t n = (size_t)count * FF_SECTOR_SIZE;
    return pwrite64(d->fd, buff, n, (off64_t)sector * FF_SECTOR_SIZE) == (ssize_t)n ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    FatImageDisk *d = (FatImageDisk *)drv;
    if (!d || d->fd < 0) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC:
            return RES_OK;
        case GET_SECTOR_COUNT:
            *(LBA_t *)buff = (LBA_t)d->sectors;
            return RES_OK;
        case GET_SECTOR_SIZE:
            *(WORD *)buff = FF_SECTOR_SIZE;
            return RES_OK;
        case GET_BLOCK_SIZE:
            *(DWORD *)buff = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *(DSTATUS *)buff = d->read_only ? STA_PROTECT : 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

DWORD get_fattime(void) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    if (t.tm_year < 80) {
        return (DWORD)(1 << 21 | 1 << 16);  // before 1980: 1980-01-01
    }
    return (DWORD)(t.tm_year - 80) << 25 | (DWORD)(t.tm_mon + 1) << 21 | (DWORD)t.tm_mday << 16 |
           (DWORD)t.tm_hour << 11 | (DWORD)t.tm_min << 5 | (DWORD)(t.tm_sec / 2);
}

DWORD make_volid(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (DWORD)ts.tv_sec * 2654435761u ^ (DWORD)ts.tv_nsec ^ (DWORD)getpid() << 16;
}
