// FAT library figures: sequential write and read throughput on an in-memory
// block device, and the sectors read and written per operation when small
// files are made on a volume the size of the board's drive.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "extmod/fatfs/ff.h"

namespace {

// Times a FAT library over a block device that is a zeroed array in memory, and counts the sectors
// it moves. Each run formats and mounts a volume with its own MemDisk in fs.drv; the library hands
// that pointer back to the disk_* functions, which copy sectors and raise the counters. throughput
// relates sectors written to data sectors, while small_files averages sectors per file operation.
struct MemDisk {
    BYTE *data;
    LBA_t sectors;
    unsigned long reads, writes, read_calls, write_calls;
};

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

BYTE work[512];
// As large as the biggest chunk_size main passes, 65536; a larger one would make f_write and
// f_read run past the end of the array.
BYTE chunk[65536];

void throughput(const char *name, BYTE opt, LBA_t sectors, UINT chunk_size, unsigned long mib) {
    MemDisk d = {(BYTE *)calloc(sectors, 512), sectors, 0, 0, 0, 0};
    FATFS fs{};
    // The disk functions cast this pointer to MemDisk, so it has to be set before f_mkfs makes the
    // first transfer.
    fs.drv = &d;
    if (f_mkfs(&fs, opt, 0, work, sizeof work) != FR_OK || f_mount(&fs) != FR_OK) {
        printf("%s: mkfs failed\n", name);
        return;
    }
    for (UINT i = 0; i < sizeof chunk; i++) chunk[i] = (BYTE)(i * 7);
    unsigned long total = mib << 20;
    FIL f;
    f_open(&fs, &f, "big.bin", FA_WRITE | FA_CREATE_ALWAYS);
    double t0 = now();
    // Rounds up to whole chunks: 8 MiB in 1000-byte chunks takes 8389 calls and writes 8,389,000
    // bytes, 392 more than total.
    for (unsigned long done = 0; done < total; done += chunk_size) {
        UINT bw;
        f_write(&f, chunk, chunk_size, &bw);
    }
    // Closing inside the timed part counts the flush of buffered data and of the directory entry.
    f_close(&f);
    double tw = now() - t0;
    // Counted since the disk was made, so formatting is included along with data, FAT and
    // directory sectors. 8400 writes for 4 MiB (8192 data sectors) would print 1.025.
    unsigned long wsect = d.writes;
    f_open(&fs, &f, "big.bin", FA_READ);
    d.reads = 0;
    t0 = now();
    for (unsigned long done = 0; done < total; done += chunk_size) {
        UINT br;
        f_read(&f, chunk, chunk_size, &br);
    }
    f_close(&f);
    double tr = now() - t0;
    printf("%-6s %6u B chunks: write %7.1f MiB/s, read %7.1f MiB/s  (%lu MiB, %.3f sectors written per data sector)\n",
           name, chunk_size, mib / tw, mib / tr, mib, (double)wsect / (total / 512));
    free(d.data);
}

void small_files(const char *name, BYTE opt, LBA_t sectors) {
    MemDisk d = {(BYTE *)calloc(sectors, 512), sectors, 0, 0, 0, 0};
    FATFS fs{};
    fs.drv = &d;
    if (f_mkfs(&fs, opt, 0, work, sizeof work) != FR_OK || f_mount(&fs) != FR_OK) {
        printf("%s: mkfs failed\n", name);
        return;
    }
    f_mkdir(&fs, "lib");
    const int n = 40;
    struct Op {
        const char *what;
        unsigned long r, w;
    } ops[5] = {{"create+write 100 B+close", 0, 0}, {"stat", 0, 0}, {"read 100 B", 0, 0}, {"rename", 0, 0}, {"unlink", 0, 0}};
    char path[64], path2[64];
    // The operations build on each other: stat and read need the files case 0 made, and unlink
    // uses the names that rename gave. ops has to keep the order of the switch cases.
    for (int op = 0; op < 5; op++) {
        // Reset per operation, which also leaves formatting, mounting and f_mkdir out of the
        // figures.
        d.reads = d.writes = 0;
        for (int i = 0; i < n; i++) {
            snprintf(path, sizeof path, "lib/module_%02d.py", i);
            snprintf(path2, sizeof path2, "lib/Renamed Module %02d.py", i);
            FIL f;
            UINT k;
            FILINFO fi;
            switch (op) {
                case 0:
                    f_open(&fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
                    f_write(&f, chunk, 100, &k);
                    f_close(&f);
                    break;
                case 1: f_stat(&fs, path, &fi); break;
                case 2:
                    f_open(&fs, &f, path, FA_READ);
                    f_read(&f, chunk, 100, &k);
                    f_close(&f);
                    break;
                case 3: f_rename(&fs, path, path2); break;
                case 4: f_unlink(&fs, path2); break;
            }
        }
        ops[op].r = d.reads;
        ops[op].w = d.writes;
    }
    printf("%s, %d files in one directory, sectors per operation (read / written):\n", name, n);
    for (const Op &o : ops) {
        printf("  %-26s %6.2f / %5.2f\n", o.what, (double)o.r / n, (double)o.w / n);
    }
    free(d.data);
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    MemDisk *d = (MemDisk *)drv;
    // Widened before adding, so a large sector number cannot wrap round and pass the check; a
    // refused transfer copies and counts nothing.
    if ((unsigned long long)sector + count > d->sectors) return RES_PARERR;
    memcpy(buff, d->data + (size_t)sector * 512, (size_t)count * 512);
    d->reads += count;
    d->read_calls++;
    return RES_OK;
}
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    MemDisk *d = (MemDisk *)drv;
    if ((unsigned long long)sector + count > d->sectors) return RES_PARERR;
    memcpy(d->data + (size_t)sector * 512, buff, (size_t)count * 512);
    d->writes += count;
    d->write_calls++;
    return RES_OK;
}
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    MemDisk *d = (MemDisk *)drv;
    switch (cmd) {
        case CTRL_SYNC: return RES_OK;
        case GET_SECTOR_COUNT: *(LBA_t *)buff = d->sectors; return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: *(DSTATUS *)buff = 0; return RES_OK;
        default: return RES_PARERR;
    }
}
DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 1; }

int main() {
    const UINT chunks[] = {512, 4096, 65536};
    for (UINT c : chunks) {
        // Sixteen times the board's 1008 sectors, 7.875 MiB, since 504 KiB could not hold the 4
        // MiB file.
        throughput("FAT12", FM_ANY | FM_SFD, 1008 * 16, c, 4);
        throughput("FAT16", FM_FAT, 131072, c, 32);
        throughput("FAT32", FM_FAT32, 262144, c, 64);
        throughput("exFAT", FM_EXFAT, 262144, c, 64);
    }
    // Neither size is a multiple of 512, so chunk borders fall inside sectors and the library has
    // to handle partial sectors.
    const UINT small[] = {100, 1000};
    for (UINT c : small) {
        throughput("FAT32", FM_FAT32, 262144, c, 8);
        throughput("exFAT", FM_EXFAT, 262144, c, 8);
    }
    small_files("FAT12 on 1008 sectors (the board's drive)", FM_ANY | FM_SFD, 1008);
    small_files("FAT32 on 128 MiB", FM_FAT32, 262144);
    small_files("exFAT on 128 MiB", FM_EXFAT, 262144);
    return 0;
}
