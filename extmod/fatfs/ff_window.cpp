// The volume's one-sector window: every metadata access and every partial
// sector of file data goes through it, so there is never more than one
// cached copy of a sector. FAT sectors are mirrored to the second FAT.
#include "extmod/fatfs/ff_internal.h"

namespace ff {

FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    LBA_t sect = fs->winsect;
    if (disk_write(fs->drv, fs->win, sect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    if (fs->n_fats == 2 && sect - fs->fatbase < fs->fsize) {
        if (disk_write(fs->drv, fs->win, sect + fs->fsize, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        fs->winsect = 0xFFFFFFFF;  // the window content is unknown now
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        memset(fs->win, 0, SS);
        st32(fs->win + 0, 0x41615252);
        st32(fs->win + 484, 0x61417272);
        st32(fs->win + 488, fs->free_clst);
        st32(fs->win + 492, fs->last_clst);
        st32(fs->win + 508, 0xAA550000);
        fs->winsect = fs->fsisect;
        if (disk_write(fs->drv, fs->win, fs->fsisect, 1) != RES_OK) {
            fs->winsect = 0xFFFFFFFF;
            return FR_DISK_ERR;
        }
        fs->fsi_flag = 0;
    }
    return disk_ioctl(fs->drv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

FRESULT zero_cluster(FATFS *fs, DWORD clst) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) {
        return FR_INT_ERR;
    }
    memset(fs->win, 0, SS);
    fs->winsect = sect;
    for (UINT n = 0; n < fs->csize; n++) {
        if (disk_write(fs->drv, fs->win, sect + n, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

}  // namespace ff
