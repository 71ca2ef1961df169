// Volume-wide facts: free space, the volume label and the serial number.
#include "extmod/fatfs/ff_internal.h"

using namespace ff;

// Serves facts that belong to the volume as a whole, once mount_volume has succeeded. Directory
// entries and the boot sector are edited in the one shared sector window, so values needed later
// must be copied out before the window moves. An edit is marked with wflag and reaches the disk
// when the window moves or sync_fs runs. The free count is cached in fs and is recounted only when
// the cached value is impossible.
FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // Two table entries are not clusters: with n_fatent 1002 at most 1000 clusters can be free, so
    // a larger value means the count is unknown.
    if (fs->free_clst > fs->n_fatent - 2) {
        DWORD n;
        res = count_free(fs, &n);
        if (res != FR_OK) {
            return res;
        }
        fs->free_clst = n;
        fs->fsi_flag |= 1;
    }
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}

// Either output may be null to skip it; label needs room for FF_LABEL_BUF bytes.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        FF_DIR dj;
        init_dir_obj(&dj, fs);
        res = dir_sdi(&dj, 0);
        if (res == FR_OK) {
            res = dir_read(&dj, true);
        }
        // Set before the result is checked, so a volume without a label yields an empty string and
        // FR_OK.
        label[0] = 0;
        if (res == FR_OK) {
            WCHAR w[11];
            UINT n = 0;
            if (is_exfat(fs)) {
                n = dj.dir[XDIR_NumLabel] > 11 ? 11 : dj.dir[XDIR_NumLabel];
                for (UINT i = 0; i < n; i++) {
                    w[i] = ld16(dj.dir + XDIR_Label + i * 2);
                }
            } else {
                for (UINT i = 0; i < 11; i++) {
                    BYTE c = dj.dir[i];
                    // A first byte of DDEM would mark a deleted entry, so 0x05 is stored in its
                    // place and turned back here.
                    w[i] = cp437_to_uni(i == 0 && c == 0x05 ? DDEM : c);
                }
                n = 11;
                while (n > 0 && w[n - 1] == ' ') {
                    n--;
                }
            }
            utf16_to_utf8(w, n, label, FF_LABEL_BUF);
        } else if (res == FR_NO_FILE) {
            res = FR_OK;
        }
        if (res != FR_OK) {
            return res;
        }
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        // The serial number's offset depends on the boot sector layout of the FAT type.
        UINT at = fs->fs_type == FS_EXFAT ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39;
        *vsn = ld32(fs->win + at);
    }
    return FR_OK;
}

// The whole name is checked before anything is changed. An empty or all-blank label removes the
// existing one.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    bool exfat = is_exfat(fs);
    WCHAR w[11];
    BYTE sfn[11];
    memset(sfn, ' ', 11);
    UINT n = 0;
    for (const TCHAR *p = label; *p;) {
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || c >= 0x10000) {
            return FR_INVALID_NAME;
        }
        if (exfat) {
            if (strchr("\"*/:<>?\\|", (int)c) != nullptr || n >= 11) {
                return FR_INVALID_NAME;
            }
            w[n++] = (WCHAR)c;
        } else {
            if (c < 0x80 && strchr("\"*+,./:;<=>?[\\]|", (int)c) != nullptr) {
                return FR_INVALID_NAME;
            }
            BYTE b = uni_to_cp437(wupper((WCHAR)c));
            if (b == 0 || n >= 11) {
                return FR_INVALID_NAME;
            }
            sfn[n++] = b;
        }
    }
    if (exfat) {
        while (n > 0 && w[n - 1] == ' ') {
            n--;
        }
    } else {
        // Trailing blanks are padding, so a label of blanks only ends with n at 0 and takes the
        // removal path.
        while (n > 0 && sfn[n - 1] == ' ') {
            sfn[--n] = ' ';
        }
        if (sfn[0] == DDEM) {
            sfn[0] = 0x05;
        }
    }
    FF_DIR dj;
    init_dir_obj(&dj, fs);
    res = dir_sdi(&dj, 0);
    if (res == FR_OK) {
        res = dir_read(&dj, true);
    }
    if (res == FR_NO_FILE && n > 0) {
        res = dir_alloc(&dj, 1);
        if (res == FR_OK) {
            memset(dj.dir, 0, SZDIRE);
        }
    } else if (res == FR_NO_FILE) {
        res = FR_OK;  // no label to remove
        // Null tells the code below to leave the directory alone; the boot sector copies are still
        // updated.
        dj.dir = nullptr;
    }
    if (res != FR_OK) {
        return res;
    }
    if (dj.dir) {
        // The entry lies in the window, so its sector must be loaded before writing through
        // dj.dir.
        res = move_window(fs, dj.sect);
        if (res != FR_OK) {
            return res;
        }
        BYTE *d = dj.dir;
        if (exfat) {
            memset(d, 0, SZDIRE);
            d[0] = (BYTE)(n ? ET_VLABEL : 0x03);
            d[XDIR_NumLabel] = (BYTE)n;
            for (UINT i = 0; i < n; i++) {
                st16(d + XDIR_Label + i * 2, w[i]);
            }
        } else if (n) {
            memcpy(d, sfn, 11);
            d[DIR_Attr] = AM_VOL;
            st32(d + DIR_ModTime, get_fattime());
        } else {
            d[0] = DDEM;
        }
        fs->wflag = 1;
    }
    if (!exfat) {
        // The boot sector carries a copy of the label.
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        UINT at = fs->fs_type == FS_FAT32 ? 71 : 43;
        // Both fields are read now because the loop may move the window to the backup sector.
        WORD bk = fs->fs_type == FS_FAT32 ? ld16(fs->win + 50) : 0;
        WORD rsvd = ld16(fs->win + 14);
        for (int copy = 0; copy < 2; copy++) {
            // The signature byte sits five bytes before the label, at 66 or 38, and shows that the
            // label field exists.
            if (fs->win[at - 5] == 0x29 && ld16(fs->win + 510) == 0xAA55) {
                memcpy(fs->win + at, n ? (const char *)sfn : "NO NAME    ", 11);
                fs->wflag = 1;
            }
            // FAT32 keeps a backup boot sector that must stay identical.
            if (copy == 1 || bk == 0 || bk >= rsvd) {
                break;
            }
            res = move_window(fs, fs->volbase + bk);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    return sync_fs(fs);
}
