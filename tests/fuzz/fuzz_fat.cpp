// Fuzz target: mounting and walking a damaged FAT volume. A valid volume of
// the kind the first input byte selects (FAT12, FAT16, FAT32 in a partition,
// exFAT) is made once; each input then patches bytes of its sectors
// (records of: sector u16, offset u16, length u8, bytes) and the library
// mounts it, walks every directory, reads the files and changes the tree.
// Any result code is fine; crashes, sanitizer reports and hangs are not.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#include "extmod/fatfs/ff.h"

namespace {

// Builds four valid volumes once, then for each input damages one of them and drives the library
// over it. The disk callbacks serve the volume that cur points to and refuse any other drv, so cur
// must be set before a mount. While building is set, writes go into the volume's image; afterwards
// they go to the patched overlay, which is emptied at the start of each run, so every run starts
// from the same base images.
struct Base {
    std::vector<uint8_t> img;
    LBA_t sectors;
};

Base bases[4];
std::map<LBA_t, std::vector<uint8_t>> patched;  // copy-on-write sectors of this run
Base *cur;
bool building;

// After the build, the first request for a sector copies all 512 bytes into the overlay. Pointers
// stay valid while other sectors are added, as map nodes do not move.
uint8_t *sector(LBA_t s) {
    if (building) return cur->img.data() + (size_t)s * 512;
    auto it = patched.find(s);
    if (it == patched.end()) {
        it = patched.emplace(s, std::vector<uint8_t>(cur->img.begin() + (size_t)s * 512,
                                                     cur->img.begin() + (size_t)(s + 1) * 512)).first;
    }
    return it->second.data();
}

// Reads do not copy, so walking a volume leaves the overlay at the size of what was changed.
const uint8_t *sector_ro(LBA_t s) {
    if (!building) {
        auto it = patched.find(s);
        if (it != patched.end()) return it->second.data();
    }
    return cur->img.data() + (size_t)s * 512;
}

FRESULT put(FATFS *fs, const char *path, size_t n, uint8_t seed) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (r != FR_OK) return r;
    static uint8_t buf[5000];
    memset(buf, seed, sizeof buf);
    while (n) {
        UINT k = n < sizeof buf ? (UINT)n : sizeof buf, bw;
        r = f_write(&f, buf, k, &bw);
        // A short write means that the volume is full; without this exit the loop would go on with
        // nothing more to store.
        if (r != FR_OK || bw < k) break;
        n -= k;
    }
    FRESULT c = f_close(&f);
    return r != FR_OK ? r : c;
}

void make_base(int kind) {
    static const struct { BYTE opt; LBA_t n; } kinds[] = {
        {FM_ANY | FM_SFD, 1008}, {FM_FAT | FM_SFD, 8400}, {FM_FAT32, 67000}, {FM_EXFAT | FM_SFD, 4096}};
    cur = &bases[kind];
    cur->sectors = kinds[kind].n;
    cur->img.assign((size_t)cur->sectors * 512, 0);
    // Must be set before f_mkfs: otherwise the new volume would land in the overlay and be lost at
    // the next clear.
    building = true;
    FATFS fs{};
    fs.drv = cur;
    BYTE work[512];
    f_mkfs(&fs, kinds[kind].opt, 0, work, sizeof work);
    f_mount(&fs);
    f_setlabel(&fs, "FUZZ");
    f_mkdir(&fs, "dir");
    f_mkdir(&fs, "dir/Sub Directory");
    put(&fs, "short.txt", 10, 1);
    put(&fs, "A long file name.data", 3000, 2);
    put(&fs, "dir/Sub Directory/Grüße.bin", 9000, 3);
    for (int i = 0; i < 20; i++) {
        // Sizes run from 0 to 1900 bytes, so entry number 0 is an empty file.
        char n[40];
        snprintf(n, sizeof n, "dir/entry number %d", i);
        put(&fs, n, i * 100, (uint8_t)i);
    }
    put(&fs, "empty", 0, 0);
    f_umount(&fs);
    building = false;
}

// A damaged directory can point back to one of its parents, so the walk is limited twice: by
// depth, and by a budget shared by the whole recursion. A budget of 400 allows 399 f_readdir calls
// in total.
int walk(FATFS *fs, const char *path, int depth, int *budget) {
    FF_DIR d;
    if (f_opendir(fs, &d, path) != FR_OK) return 0;
    static FILINFO fi;
    int n = 0;
    while (--*budget > 0) {
        if (f_readdir(&d, &fi) != FR_OK || fi.fname[0] == 0) break;
        char child[600];
        // The path is built before anything else because fi is shared by all levels, and both the
        // recursion and f_stat overwrite it.
        snprintf(child, sizeof child, "%s/%s", path, fi.fname);
        n++;
        if (fi.fattrib & AM_DIR) {
            if (depth < 6) n += walk(fs, child, depth + 1, budget);
        } else {
            FIL f;
            if (f_open(fs, &f, child, FA_READ) == FR_OK) {
                static uint8_t buf[4096];
                UINT br;
                // At most 8 reads, or 32768 bytes, so a damaged size or a looping cluster chain
                // cannot hold up the run.
                for (int k = 0; k < 8 && f_read(&f, buf, sizeof buf, &br) == FR_OK && br; k++) {
                }
                // Asks for 20 bytes from 10 before the end, so the read has to be cut at the file
                // size.
                f_lseek(&f, f_size(&f) > 10 ? f_size(&f) - 10 : 0);
                f_read(&f, buf, 20, &br);
                // The first item tells the library the table's length. Once CREATE_LINKMAP
                // succeeds, later seeks use the table instead of the FAT, so it must live until f
                // is closed.
                DWORD tbl[16] = {16};
                f.cltbl = tbl;
                if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
                    f_lseek(&f, f_size(&f) / 2);
                    f_read(&f, buf, 100, &br);
                }
                f_close(&f);
            }
            f_stat(fs, child, &fi);
        }
    }
    f_closedir(&d);
    return n;
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t s, UINT count) {
    // Damaged volumes lead to wild sector numbers, which must fail here instead of reading past
    // the image. The 64-bit sum keeps a large s from wrapping round.
    if (drv != cur || (uint64_t)s + count > cur->sectors) return RES_PARERR;
    for (UINT i = 0; i < count; i++) memcpy(buff + i * 512, sector_ro(s + i), 512);
    return RES_OK;
}
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t s, UINT count) {
    if (drv != cur || (uint64_t)s + count > cur->sectors) return RES_PARERR;
    for (UINT i = 0; i < count; i++) memcpy(sector(s + i), buff + i * 512, 512);
    return RES_OK;
}
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    if (drv != cur) return RES_PARERR;
    switch (cmd) {
        case CTRL_SYNC: return RES_OK;
        case GET_SECTOR_COUNT: *(LBA_t *)buff = cur->sectors; return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: *(DSTATUS *)buff = 0; return RES_OK;
        default: return RES_PARERR;
    }
}
// A constant time and volume id make a run depend on the input alone.
DWORD get_fattime(void) { return 0x49218571; }
DWORD make_volid(void) { return 0x0F0F0F0F; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (int k = 0; k < 4; k++) make_base(k);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The low two bits pick the volume and bit 2 turns on the changes: 6 means the FAT32 volume
    // with changes.
    cur = &bases[data[0] & 3];
    bool writes = data[0] & 4;
    patched.clear();
    size_t i = 1;
    while (i + 5 <= size) {
        LBA_t s = (LBA_t)(data[i] | data[i + 1] << 8) % cur->sectors;
        unsigned off = (data[i + 2] | data[i + 3] << 8) % 512;
        unsigned len = data[i + 4];
        i += 5;
        uint8_t *p = sector(s);
        // Patching stops at the sector's end, and bytes left over are read as the next record.
        // With offset 510 and length 4, two bytes are patched and the other two start a new
        // header.
        for (unsigned k = 0; k < len && i < size && off + k < 512; k++) p[off + k] = data[i++];
    }
    FATFS fs{};
    fs.drv = cur;
    if (f_mount(&fs) != FR_OK) return 0;
    int budget = 400;
    walk(&fs, "", 0, &budget);
    DWORD nfree;
    f_getfree(&fs, &nfree);
    char label[FF_LABEL_BUF];
    f_getlabel(&fs, label, nullptr);
    if (writes) {
        put(&fs, "dir/new file with a long name.txt", 5000, 9);
        f_mkdir(&fs, "dir/Sub Directory/made");
        f_rename(&fs, "short.txt", "dir/Sub Directory/made/moved.txt");
        // Asks to move a directory into its own subtree; the result code is ignored, like those
        // around it.
        f_rename(&fs, "dir", "dir/Sub Directory/x");
        f_unlink(&fs, "A long file name.data");
        f_unlink(&fs, "dir/entry number 3");
        f_chdir(&fs, "dir/Sub Directory");
        put(&fs, "relative.bin", 2000, 5);
        f_setlabel(&fs, "CHANGED");
        // Mounting again makes the library take the volume's layout from the changed sectors
        // before the second walk, which gets a fresh budget.
        f_mount(&fs);
        budget = 400;
        walk(&fs, "", 0, &budget);
    }
    f_umount(&fs);
    return 0;
}
