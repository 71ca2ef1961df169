// A disk for the FAT library's tests: sectors in memory or in an image file,
// with counters, write protection and injected failures. Include it in
// exactly one source file of a test executable: it defines the library's
// disk callbacks.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extmod/fatfs/ff.h"

struct TestDisk {
    std::vector<uint8_t> mem;  // used when fd < 0
    int fd = -1;
    LBA_t sectors = 0;
    bool protect = false;
    long fail_after_writes = -1;  // writes that still succeed, then every write fails
    unsigned long reads = 0, writes = 0, syncs = 0;
    // Image files of many GiB: zero sectors that were never written are not
    // written (they read as zeros from the sparse file anyway).
    bool skip_fresh_zeros = false;
    std::vector<bool> written;

    static TestDisk memory(LBA_t n) {
        TestDisk d;
        d.mem.assign((size_t)n * 512, 0);
        d.sectors = n;
        return d;
    }
    // An image file of n sectors (sparse); n = 0 keeps the file's size.
    static TestDisk file(const std::string &path, LBA_t n, bool truncate = true) {
        TestDisk d;
        d.fd = open(path.c_str(), O_LARGEFILE | O_RDWR | O_CREAT | (truncate ? O_TRUNC : 0), 0644);
        if (n) {
            if (ftruncate64(d.fd, (off64_t)n * 512) != 0) {
                n = 0;
            }
            d.sectors = n;
        } else {
            d.sectors = (LBA_t)(lseek64(d.fd, 0, SEEK_END) / 512);
        }
        return d;
    }
    void close_file() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    uint8_t *at(LBA_t s) { return mem.data() + (size_t)s * 512; }
};

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    TestDisk *d = (TestDisk *)drv;
    if (!d) return RES_PARERR;
    if ((uint64_t)sector + count > d->sectors) return RES_PARERR;
    d->reads += count;
    if (d->fd >= 0) {
        ssize_t n = pread64(d->fd, buff, (size_t)count * 512, (off64_t)sector * 512);
        return n == (ssize_t)count * 512 ? RES_OK : RES_ERROR;
    }
    memcpy(buff, d->at(sector), (size_t)count * 512);
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    TestDisk *d = (TestDisk *)drv;
    if (!d) return RES_PARERR;
    if (d->protect) return RES_WRPRT;
    if ((uint64_t)sector + count > d->sectors) return RES_PARERR;
    if (d->fail_after_writes == 0) return RES_ERROR;
    if (d->fail_after_writes > 0) d->fail_after_writes--;
    d->writes += count;
    if (d->skip_fresh_zeros) {
        if (d->written.size() < d->sectors) d->written.resize(d->sectors);
        static const uint8_t zeros[512] = {};
        bool zero = true;
        for (UINT i = 0; i < count && zero; i++) zero = memcmp(buff + i * 512, zeros, 512) == 0;
        bool fresh = true;
        for (UINT i = 0; i < count; i++) fresh = fresh && !d->written[sector + i];
        if (zero && fresh) return RES_OK;
        for (UINT i = 0; i < count; i++) d->written[sector + i] = true;
    }
    if (d->fd >= 0) {
        ssize_t n = pwrite64(d->fd, buff, (size_t)count * 512, (off64_t)sector * 512);
        return n == (ssize_t)count * 512 ? RES_OK : RES_ERROR;
    }
    memcpy(d->at(sector), buff, (size_t)count * 512);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    TestDisk *d = (TestDisk *)drv;
    if (!d) return RES_PARERR;
    switch (cmd) {
        case CTRL_SYNC: d->syncs++; return RES_OK;
        case GET_SECTOR_COUNT: *(LBA_t *)buff = d->sectors; return RES_OK;
        case GET_SECTOR_SIZE: *(WORD *)buff = 512; return RES_OK;
        case GET_BLOCK_SIZE: *(DWORD *)buff = 1; return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: *(DSTATUS *)buff = d->protect ? STA_PROTECT : 0; return RES_OK;
        default: return RES_PARERR;
    }
}

DWORD get_fattime(void) { return 0x49218571; }  // 2016-09-01 16:43:34
DWORD make_volid(void) { return 0x1234ABCD; }
