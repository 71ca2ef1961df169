// Finding and checking a volume: the partition rule, the boot sector of each
// FAT type, FSInfo, and the exFAT allocation bitmap. Everything read from the
// disk is range-checked here so that later code can trust the geometry.
#include "extmod/fatfs/ff_internal.h"

namespace ff {

// The counter is shared by all volumes and skips 0 when it wraps. validate compares this id, so an
// object opened before a remount is refused afterwards.
DWORD next_mount_id() {
    static WORD counter;
    if (++counter == 0) {
        counter = 1;
    }
    return counter;
}

namespace {

enum class Boot { FAT, EXFAT, OTHER_SIGNED, NONE, DISK_ERR };

// Leaves the sector in fs->win on purpose: find_volume reads the partition table from there, and
// mount_fat and mount_exfat read the boot sector without loading it again.
Boot check_fs(FATFS *fs, LBA_t sect) {
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    if (move_window(fs, sect) != FR_OK) {
        return Boot::DISK_ERR;
    }
    const BYTE *w = fs->win;
    bool signed_ = ld16(w + 510) == 0xAA55;
    if (signed_ && memcmp(w + 3, "EXFAT   ", 8) == 0) {
        // exFAT keeps these bytes zero where a FAT boot sector has its geometry, so a sector with
        // both the name and FAT fields is refused.
        for (UINT i = 11; i < 64; i++) {
            if (w[i] != 0) {
                return Boot::NONE;
            }
        }
        return Boot::EXFAT;
    }
    BYTE spc = w[13];
    // spc & (spc - 1) is zero only for powers of two: 8 & 7 is 0, but 6 & 5 is 4. Total size and
    // FAT size each have a 16-bit and a 32-bit field, and one of the two must be set.
    if (signed_ && (w[0] == 0xEB || w[0] == 0xE9 || w[0] == 0xE8) && ld16(w + 11) == SS && spc != 0 && (spc & (spc - 1)) == 0 &&
        ld16(w + 14) != 0 && (w[16] == 1 || w[16] == 2) && (ld16(w + 19) != 0 || ld32(w + 32) != 0) &&
        (ld16(w + 22) != 0 || ld32(w + 36) != 0)) {
        return Boot::FAT;
    }
    return signed_ ? Boot::OTHER_SIGNED : Boot::NONE;
}

// Finds the volume's first sector by the partition rule; returns its kind.
// Partition 0 means a volume at sector 0, else the first partition entry
// that holds one; partition n means the n-th entry of the table only.
Boot find_volume(FATFS *fs, LBA_t *base) {
    *base = 0;
    // Sector 0 is loaded even when a partition was asked for, since the table is read from it
    // below.
    Boot b = check_fs(fs, 0);
    if (b == Boot::DISK_ERR) {
        return b;
    }
    if (fs->part == 0 && (b == Boot::FAT || b == Boot::EXFAT)) {
        return b;
    }
    if (fs->part > 4 || ld16(fs->win + 510) != 0xAA55) {
        return Boot::NONE;
    }
    // All four starts are copied before any is tried, because check_fs overwrites the window that
    // holds the table. An entry of type 0 is empty and becomes start 0, which the loop skips.
    LBA_t starts[4];
    for (UINT i = 0; i < 4; i++) {
        const BYTE *pe = fs->win + 446 + i * 16;
        starts[i] = pe[4] != 0 ? ld32(pe + 8) : 0;
    }
    UINT first = fs->part == 0 ? 0 : fs->part - 1;
    UINT last = fs->part == 0 ? 3 : fs->part - 1;
    for (UINT i = first; i <= last; i++) {
        if (starts[i] == 0) {
            continue;
        }
        b = check_fs(fs, starts[i]);
        if (b == Boot::FAT || b == Boot::EXFAT || b == Boot::DISK_ERR) {
            *base = starts[i];
            return b;
        }
    }
    return Boot::NONE;
}

// Expects the boot sector in fs->win. w points into that window, so every boot field must be read
// before the FSInfo sector is loaded over it; from then on w shows FSInfo.
FRESULT mount_fat(FATFS *fs, LBA_t base) {
    const BYTE *w = fs->win;
    DWORD spc = w[13];
    DWORD rsvd = ld16(w + 14);
    DWORD nfats = w[16];
    DWORD nroot = ld16(w + 17);
    QWORD tot = ld16(w + 19) ? ld16(w + 19) : ld32(w + 32);
    DWORD fatsz16 = ld16(w + 22);
    QWORD fatsz = fatsz16 ? fatsz16 : ld32(w + 36);
    QWORD rootsecs = (nroot * SZDIRE + SS - 1) / SS;
    QWORD sysect = rsvd + fatsz * nfats + rootsecs;
    // The sums are 64-bit so that large fields cannot wrap before this test. Past it, each sector
    // number of the volume fits 32 bits and stays below 0xFFFFFFFF, the value winsect uses for an
    // empty window.
    if (tot <= sysect || base + tot > 0xFFFFFFFFull) {
        return FR_NO_FILESYSTEM;
    }
    QWORD nclst = (tot - sysect) / spc;
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    // FAT12 and FAT16 differ by cluster count alone; the FAT32 boot sector
    // layout (no 16-bit FAT size) means FAT32 even below 65525 clusters, as
    // some formatters make it.
    BYTE type = fatsz16 == 0 ? FS_FAT32 : nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : 0;
    if (type == 0) {
        return FR_NO_FILESYSTEM;
    }
    QWORD need;  // FAT bytes the clusters need
    if (type == FS_FAT32) {
        if (nroot != 0 || fatsz16 != 0) {
            return FR_NO_FILESYSTEM;
        }
        need = (nclst + 2) * 4;
    } else {
        if (nroot == 0) {
            return FR_NO_FILESYSTEM;
        }
        // A FAT12 entry takes one and a half bytes, rounded up: 2847 clusters need (2849 * 3 + 1)
        // / 2 = 4274 bytes, which 9 sectors hold.
        need = type == FS_FAT16 ? (nclst + 2) * 2 : ((nclst + 2) * 3 + 1) / 2;
    }
    if (fatsz * SS < need) {
        return FR_NO_FILESYSTEM;
    }
    fs->csize = (WORD)spc;
    fs->n_fats = (BYTE)nfats;
    fs->n_rootdir = (WORD)nroot;
    fs->n_fatent = (DWORD)nclst + 2;
    fs->fsize = (DWORD)fatsz;
    fs->volbase = base;
    fs->fatbase = base + rsvd;
    fs->database = (LBA_t)(base + sysect);
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    if (type == FS_FAT32) {
        // On FAT32 dirbase is a cluster number; on FAT12 and FAT16 it is the first sector of the
        // fixed root area after the FATs.
        fs->dirbase = ld32(w + 44);
        if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) {
            return FR_NO_FILESYSTEM;
        }
        DWORD fsi = ld16(w + 48);
        if (fsi >= 1 && fsi < rsvd) {
            fs->fsisect = base + fsi;
            // FSInfo is only a hint. If it cannot be read or lacks its signatures, the mount goes
            // on with the free count and last cluster unknown; values out of range are dropped one
            // by one.
            if (move_window(fs, fs->fsisect) == FR_OK && ld32(w + 0) == 0x41615252 && ld32(w + 484) == 0x61417272 &&
                ld32(w + 508) == 0xAA550000) {
                fs->fsi_flag = 0;
                DWORD fr = ld32(w + 488), nx = ld32(w + 492);
                if (fr <= nclst) {
                    fs->free_clst = fr;
                }
                if (nx >= 2 && nx < fs->n_fatent) {
                    fs->last_clst = nx;
                }
            }
        }
    } else {
        fs->dirbase = fs->fatbase + fs->fsize * nfats;
    }
    fs->fs_type = type;
    return FR_OK;
}

FRESULT mount_exfat(FATFS *fs, LBA_t base) {
    const BYTE *w = fs->win;
    if (w[108] != 9 || w[109] > 15 || (w[110] != 1 && w[110] != 2) || w[105] != 1) {
        return FR_NO_FILESYSTEM;
    }
    QWORD vlen = ld64(w + 72);
    QWORD fatofs = ld32(w + 80), fatlen = ld32(w + 84), heap = ld32(w + 88), count = ld32(w + 92);
    DWORD root = ld32(w + 96);
    DWORD csize = 1u << w[109];
    // count is 64-bit, so count * csize cannot wrap. The FAT must hold two entries more than there
    // are clusters, start after both 12-sector boot regions and end before the heap, and the heap
    // must end inside the volume.
    if (base + vlen > 0xFFFFFFFFull || count == 0 || count >= 0x0FFFFFF0 || fatlen * (SS / 4) < count + 2 ||
        fatofs < 24 || heap < fatofs + fatlen * w[110] || heap + count * csize > vlen || root < 2 || root >= count + 2) {
        return FR_NO_FILESYSTEM;
    }
    fs->csize = (WORD)csize;
    fs->n_fats = 1;  // the second FAT of a TexFAT volume is not kept up to date here
    fs->n_fatent = (DWORD)count + 2;
    fs->fsize = (DWORD)fatlen;
    fs->volbase = base;
    fs->fatbase = (LBA_t)(base + fatofs);
    fs->database = (LBA_t)(base + heap);
    fs->dirbase = root;
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    fs->fs_type = FS_EXFAT;  // provisional, so that the directory walk below works

    // The allocation bitmap is named by an entry of the root directory.
    FF_DIR dj;
    init_dir_obj(&dj, fs);
    FRESULT res = dir_sdi(&dj, 0);
    fs->bitsize = 0;
    // The limit of 4096 entries ends the walk even if a damaged cluster chain loops. Each early
    // exit leaves bitsize at 0, which fails the mount below.
    for (UINT n = 0; res == FR_OK && n < 4096; n++) {
        BYTE t = dj.dir[0];
        if (t == 0) {
            break;
        }
        if (t == ET_BITMAP) {
            DWORD cl = ld32(dj.dir + 20);
            QWORD sz = ld64(dj.dir + 24);
            // The bitmap needs a bit for each cluster, so 251 clusters take at least 32 bytes. The
            // upper limit lets the size fit bitsize.
            if (cl < 2 || cl >= fs->n_fatent || sz < (count + 7) / 8 || sz > 0xFFFFFFF) {
                break;
            }
            QWORD span = (sz + SS * csize - 1) / (SS * csize);
            if (cl + span > fs->n_fatent) {
                break;
            }
            fs->bitbase = clst2sect(fs, cl);
            fs->bitsize = (DWORD)sz;
            break;
        }
        res = dir_next(&dj, false);
    }
    if (res == FR_DISK_ERR) {
        fs->fs_type = 0;
        return res;
    }
    if (fs->bitsize == 0) {
        fs->fs_type = 0;
        return FR_NO_FILESYSTEM;
    }
    return FR_OK;
}

FRESULT do_mount(FATFS *fs) {
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    if (fs->drv == nullptr) {
        return FR_NOT_READY;
    }
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &st) != RES_OK || (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    LBA_t base;
    Boot b = find_volume(fs, &base);
    if (b == Boot::DISK_ERR) {
        return FR_DISK_ERR;
    }
    if (b != Boot::FAT && b != Boot::EXFAT) {
        return FR_NO_FILESYSTEM;
    }
    FRESULT res = b == Boot::EXFAT ? mount_exfat(fs, base) : mount_fat(fs, base);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->id = (WORD)next_mount_id();
    fs->cwd[0] = 0;
    return FR_OK;
}

}  // namespace

// Mounts on first use: a nonzero fs_type means the geometry is already loaded and do_mount is
// skipped. Write protection is asked for on each call with write set, as it can change after the
// mount.
FRESULT mount_volume(FATFS *fs, bool write) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type == 0) {
        FRESULT res = do_mount(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    if (write) {
        DSTATUS st = 0;
        if (disk_ioctl(fs->drv, IOCTL_STATUS, &st) == RES_OK && (st & STA_PROTECT)) {
            return FR_WRITE_PROTECTED;
        }
    }
    return FR_OK;
}

// *rfs is set only on success and is null otherwise. The id test catches objects left from an
// earlier mount of the same FATFS, which the pointer alone would not show.
FRESULT validate(FFOBJID *obj, FATFS **rfs) {
    *rfs = nullptr;
    if (obj == nullptr || obj->fs == nullptr || obj->fs->fs_type == 0 || obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    *rfs = obj->fs;
    return FR_OK;
}

}  // namespace ff

using namespace ff;

FRESULT f_mount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type != 0) {
        sync_window(fs);  // a remount must not drop pending changes
    }
    // Clearing fs_type makes mount_volume read the disk again instead of keeping the old geometry.
    fs->fs_type = 0;
    return mount_volume(fs, false);
}

FRESULT f_umount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = FR_OK;
    if (fs->fs_type != 0) {
        res = sync_fs(fs);
    }
    // The volume is given up even when sync_fs fails, and the caller gets that error. With fs_type
    // at 0, validate refuses objects that are still open.
    fs->fs_type = 0;
    return res;
}
