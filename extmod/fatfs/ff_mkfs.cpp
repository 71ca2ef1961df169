// Formatting: choosing the FAT type and cluster size, laying out FAT12/16/32
// volumes, and the partition table (written new, or only retyped when the
// volume goes into an existing first partition).
#include "extmod/fatfs/ff_internal.h"

namespace ff {

// Formats a volume: f_mkfs decides where it lies, picks a type, has the file system written and
// touches the partition table only after that succeeded. For FAT types choose_fat tries cluster
// sizes through layout_fat, and write_fat_volume turns the chosen layout into sectors. One sector
// buffer, the caller's or the volume's window, serves every step, so its contents must be rebuilt
// or read again before each new use. write_sector counts from the volume's start and refuses
// sectors beyond its end.
FRESULT write_sector(const MkfsTarget &t, LBA_t sect) {
    if (sect >= t.sz_vol) {
        return FR_INT_ERR;
    }
    return disk_write(t.drv, t.buf, t.b_vol + sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

}  // namespace ff

using namespace ff;

namespace {

// The other fields describe a usable volume only when type is not 0.
struct FatLayout {
    BYTE type;     // 0 = does not fit
    DWORD spc;
    DWORD rsvd;
    DWORD nroot;   // root directory entries (FAT12/16)
    DWORD fatsz;   // sectors per FAT
    DWORD nclst;
};

constexpr DWORD N_FATS = 2;

FatLayout layout_fat(LBA_t sz_vol, bool fat32, DWORD spc) {
    FatLayout l = {};
    l.spc = spc;
    l.rsvd = fat32 ? 32 : 1;
    l.nroot = fat32 ? 0 : 512;
    DWORD rootsecs = l.nroot * SZDIRE / SS;
    DWORD fatsz = 1;
    QWORD n = 0;
    // The FAT's size depends on the cluster count, which shrinks as the FAT grows, so the size is
    // raised until it suffices. With 2880 sectors of 512 bytes and spc 1, one FAT sector leaves
    // 2845 clusters needing 9; 9 leave 2829, which still need 9.
    for (int iter = 0; iter < 16; iter++) {
        QWORD sys = (QWORD)l.rsvd + rootsecs + N_FATS * (QWORD)fatsz;
        if (sys + spc > sz_vol) {
            return l;
        }
        n = (sz_vol - sys) / spc;
        // Cluster numbers start at 2, so the table has two more entries than there are clusters; a
        // 12-bit entry takes one and a half bytes, rounded up.
        QWORD bytes = fat32 ? (n + 2) * 4 : n < 4085 ? ((n + 2) * 3 + 1) / 2 : (n + 2) * 2;
        DWORD need = (DWORD)((bytes + SS - 1) / SS);
        if (need <= fatsz) {
            break;
        }
        fatsz = need;
    }
    // Recompute the cluster count for the FAT size that was settled on.
    QWORD sys = (QWORD)l.rsvd + rootsecs + N_FATS * (QWORD)fatsz;
    if (sys + spc > sz_vol) {
        return l;
    }
    n = (sz_vol - sys) / spc;
    l.fatsz = fatsz;
    l.nclst = (DWORD)n;
    // The cluster count alone tells FAT types apart, so a count outside the requested family's
    // range makes the layout unusable.
    if (fat32) {
        l.type = (n >= 65525 && n <= 0x0FFFFFF5) ? FS_FAT32 : 0;
    } else {
        l.type = n == 0 ? 0 : n < 4085 ? FS_FAT12 : n < 65525 ? FS_FAT16 : 0;
    }
    return l;
}

// FAT12/16 with the smallest cluster that fits, FAT32 with the usual size for its volume.
FatLayout choose_fat(LBA_t sz_vol, bool fat32, DWORD spc) {
    if (spc) {
        return layout_fat(sz_vol, fat32, spc);
    }
    if (!fat32) {
        // Small clusters can give more than FAT16 can number; doubling the size lowers the count
        // until it fits.
        for (DWORD s = 1; s <= 64; s *= 2) {
            FatLayout l = layout_fat(sz_vol, false, s);
            if (l.type) {
                return l;
            }
        }
        return FatLayout{};
    }
    DWORD s = sz_vol <= 0x20000 ? 1 : sz_vol <= 0x40000 ? 2 : sz_vol <= 0x80000 ? 4 : sz_vol <= 0x1000000 ? 8
            : sz_vol <= 0x2000000 ? 16 : sz_vol <= 0x4000000 ? 32 : 64;
    // Halves the cluster size while there are too few clusters for FAT32. For 0x40001 sectors of
    // 512 bytes, spc 4 gives 65272, below 65525, so spc 2 is used with 130032.
    for (;; s /= 2) {
        FatLayout l = layout_fat(sz_vol, true, s);
        if (l.type || s == 1) {
            return l;
        }
    }
}

void put_chs(BYTE *p, LBA_t lba) {
    DWORD c = lba / (255 * 63), h = (lba / 63) % 255, s = lba % 63 + 1;
    // The cylinder field has 10 bits, so later positions get the highest address. Sector 2048 is
    // cylinder 0, head 32, sector 33.
    if (c > 1023) {
        c = 1023;
        h = 254;
        s = 63;
    }
    p[0] = (BYTE)h;
    p[1] = (BYTE)(s | ((c >> 2) & 0xC0));
    p[2] = (BYTE)c;
}

FRESULT write_fat_volume(const MkfsTarget &t, const FatLayout &l) {
    BYTE *b = t.buf;
    bool fat32 = l.type == FS_FAT32;
    DWORD vsn = make_volid();
    // Reserved area first: stale copies of an older layout must not survive.
    memset(b, 0, SS);
    for (DWORD s = 1; s < l.rsvd; s++) {
        FRESULT res = write_sector(t, s);
        if (res != FR_OK) {
            return res;
        }
    }
    memset(b, 0, SS);
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "VARNISK ", 8);
    st16(b + 11, SS);
    b[13] = (BYTE)l.spc;
    st16(b + 14, (WORD)l.rsvd);
    b[16] = N_FATS;
    st16(b + 17, (WORD)l.nroot);
    // The 16-bit sector count is used only where it fits; otherwise it stays 0 and the 32-bit
    // field applies.
    if (!fat32 && t.sz_vol < 0x10000) {
        st16(b + 19, (WORD)t.sz_vol);
    } else {
        st32(b + 32, t.sz_vol);
    }
    b[21] = 0xF8;
    st16(b + 24, 63);
    st16(b + 26, 255);
    st32(b + 28, t.b_vol);
    UINT code;
    if (fat32) {
        st32(b + 36, l.fatsz);
        // The root directory's cluster, the information sector and the backup boot sector named
        // here must match what is written below: cluster 2, sector 1 and sector 6.
        st32(b + 44, 2);
        st16(b + 48, 1);
        st16(b + 50, 6);
        b[64] = 0x80;
        b[66] = 0x29;
        st32(b + 67, vsn);
        memcpy(b + 71, "NO NAME    FAT32   ", 19);
        code = 90;
    } else {
        st16(b + 22, (WORD)l.fatsz);
        b[36] = 0x80;
        b[38] = 0x29;
        st32(b + 39, vsn);
        memcpy(b + 43, l.type == FS_FAT12 ? "NO NAME    FAT12   " : "NO NAME    FAT16   ", 19);
        code = 62;
    }
    // The jump at the sector's start leads here: 0x58 + 2 is 90 and 0x3C + 2 is 62. The short jump
    // that follows returns to the halt.
    b[code] = 0xF4;      // not a boot disk: halt
    b[code + 1] = 0xEB;
    b[code + 2] = 0xFD;
    st16(b + 510, 0xAA55);
    FRESULT res = write_sector(t, 0);
    if (res == FR_OK && fat32) {
        res = write_sector(t, 6);
    }
    if (res != FR_OK) {
        return res;
    }
    if (fat32) {
        memset(b, 0, SS);
        st32(b + 0, 0x41615252);
        st32(b + 484, 0x61417272);
        // The root directory already occupies one cluster.
        st32(b + 488, l.nclst - 1);
        st32(b + 492, 2);
        st32(b + 508, 0xAA550000);
        res = write_sector(t, 1);
        if (res == FR_OK) {
            res = write_sector(t, 7);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    for (DWORD f = 0; f < N_FATS; f++) {
        for (DWORD s = 0; s < l.fatsz; s++) {
            memset(b, 0, SS);
            // Only the first sector of each FAT has entries in use, the two reserved ones and on
            // FAT32 the root's; the rest stay zero, meaning free.
            if (s == 0) {
                if (l.type == FS_FAT12) {
                    st32(b, 0x00FFFFF8);
                } else if (l.type == FS_FAT16) {
                    st32(b, 0xFFFFFFF8);
                } else {
                    st32(b + 0, 0x0FFFFFF8);
                    st32(b + 4, 0x0FFFFFFF);
                    st32(b + 8, 0x0FFFFFFF);  // the root directory's cluster
                }
            }
            res = write_sector(t, l.rsvd + f * l.fatsz + s);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    memset(b, 0, SS);
    DWORD dirsect = l.rsvd + N_FATS * l.fatsz;
    // On FAT32 the root is cluster 2, the first one after the FATs, so one cluster is cleared
    // instead of a fixed area.
    DWORD dirlen = fat32 ? l.spc : l.nroot * SZDIRE / SS;
    for (DWORD s = 0; s < dirlen; s++) {
        res = write_sector(t, dirsect + s);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

}  // namespace

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (fs == nullptr || fs->drv == nullptr) {
        return FR_INVALID_DRIVE;
    }
    if (work && len < SS) {
        return FR_NOT_ENOUGH_CORE;
    }
    // Zero passes this power-of-two test and means an automatic cluster size.
    if (au & (au - 1)) {
        return FR_INVALID_PARAMETER;
    }
    if (fs->fs_type) {
        sync_window(fs);
    }
    // The volume counts as unmounted from here on, and the window is given up because it may serve
    // as the work buffer.
    fs->fs_type = 0;
    fs->winsect = 0xFFFFFFFF;
    fs->wflag = 0;
    MkfsTarget t;
    t.drv = fs->drv;
    t.buf = work ? (BYTE *)work : fs->win;
    DSTATUS st = 0;
    if (disk_ioctl(t.drv, IOCTL_INIT, &st) != RES_OK || (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (disk_ioctl(t.drv, IOCTL_STATUS, &st) == RES_OK && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    LBA_t sz_drv = 0;
    if (disk_ioctl(t.drv, GET_SECTOR_COUNT, &sz_drv) != RES_OK || sz_drv == 0) {
        return FR_DISK_ERR;
    }
    BYTE fmt = opt & FM_ANY;
    if (fmt == 0) {
        fmt = FM_ANY;
    }
    // A size of up to one sector becomes one sector per cluster; with 512-byte sectors, 4096 gives
    // 8.
    DWORD spc = au <= SS ? (au ? 1 : 0) : au / SS;
    bool in_part = fs->part > 0;
    bool new_table = !in_part && !(opt & FM_SFD);
    if (in_part) {
        if (fs->part > 4) {
            return FR_INVALID_PARAMETER;
        }
        if (disk_read(t.drv, t.buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const BYTE *pe = t.buf + 446 + (fs->part - 1) * 16;
        t.b_vol = ld32(pe + 8);
        t.sz_vol = ld32(pe + 12);
        // The partition must already exist and lie within the drive; the 64-bit sum cannot wrap.
        if (ld16(t.buf + 510) != 0xAA55 || pe[4] == 0 || t.b_vol == 0 || t.sz_vol == 0 ||
            (QWORD)t.b_vol + t.sz_vol > sz_drv) {
            return FR_MKFS_ABORTED;
        }
    } else if (new_table) {
        t.b_vol = sz_drv >= 0x20000 ? 2048 : 63;
        if (sz_drv <= t.b_vol) {
            return FR_MKFS_ABORTED;
        }
        t.sz_vol = sz_drv - t.b_vol;
    } else {
        t.b_vol = 0;
        t.sz_vol = sz_drv;
    }
    if (t.sz_vol < 128) {
        return FR_MKFS_ABORTED;
    }

    BYTE type = 0;
    FatLayout l = {};
    // When FAT types are allowed too, exFAT is the first choice only from 0x8000000 sectors, which
    // is 64 GiB with 512-byte sectors.
    if ((fmt & FM_EXFAT) && (!(fmt & (FM_FAT | FM_FAT32)) || t.sz_vol >= 0x8000000)) {
        type = FS_EXFAT;
    } else {
        bool try32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || t.sz_vol >= 0x100000);
        // The boot sector stores this value in one byte, and 128 is the largest power of two that
        // fits.
        if (spc > 128) {
            return FR_INVALID_PARAMETER;
        }
        l = choose_fat(t.sz_vol, try32, spc);
        if (!l.type && (fmt & FM_FAT) && (fmt & FM_FAT32)) {
            l = choose_fat(t.sz_vol, !try32, spc);  // the other family fits
        }
        if (!l.type && (fmt & FM_EXFAT)) {
            type = FS_EXFAT;
        } else if (!l.type) {
            return FR_MKFS_ABORTED;
        } else {
            type = l.type;
        }
    }
    FRESULT res = type == FS_EXFAT ? mkfs_exfat(t, spc) : write_fat_volume(t, l);
    if (res != FR_OK) {
        return res;
    }

    BYTE sys = type == FS_EXFAT ? 0x07 : type == FS_FAT32 ? 0x0C : type == FS_FAT12 ? 0x01
             : t.sz_vol < 0x10000 ? 0x04 : 0x06;
    // A volume that covers the whole drive has its own boot sector in sector 0, so no table may be
    // written there.
    if (new_table || in_part) {
        if (new_table) {
            memset(t.buf, 0, SS);
            BYTE *pe = t.buf + 446;
            put_chs(pe + 1, t.b_vol);
            pe[4] = sys;
            put_chs(pe + 5, t.b_vol + t.sz_vol - 1);
            st32(pe + 8, t.b_vol);
            st32(pe + 12, t.sz_vol);
            st16(t.buf + 510, 0xAA55);
        } else {
            // Formatting has reused the buffer, so the table is read again and only this
            // partition's type byte changes.
            if (disk_read(t.drv, t.buf, 0, 1) != RES_OK) {
                return FR_DISK_ERR;
            }
            t.buf[446 + (fs->part - 1) * 16 + 4] = sys;
        }
        if (disk_write(t.drv, t.buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    // The window now holds work data rather than a known sector, so it must not be taken for a
    // cached one.
    if (t.buf == fs->win) {
        fs->winsect = 0xFFFFFFFF;
    }
    return disk_ioctl(t.drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
