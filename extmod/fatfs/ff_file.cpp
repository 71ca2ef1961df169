// Files: opening by mode, reading and writing through the volume's window
// (whole sectors go straight between the caller's buffer and the disk),
// seeking with or without the link map, truncating and committing the
// directory entry.
#include "extmod/fatfs/ff_internal.h"

using namespace ff;

namespace {

// Carries an open file from its directory entry to the disk and back: f_open fills the FIL, the
// read and write loops advance fptr, and f_sync stores the size and first cluster in the entry
// again. While fptr is within the file, clust is the cluster of byte fptr-1, so both loops look up
// the next cluster only when fptr is at a cluster boundary. Size changes are marked by FA_MODIFIED
// and stay in the FIL until f_sync, which f_close calls for a writable file. A hard error is kept
// in err, and usable_file then refuses later calls.
constexpr BYTE zeros[SS] = {};

// Makes the error stick: usable_file returns the stored code until f_open clears it, since the
// position and chain may no longer agree.
FRESULT abort_file(FIL *fp, FRESULT res) {
    fp->err = (BYTE)res;
    return res;
}

// Cluster holding byte `ofs` according to the link map; 0 when beyond it.
DWORD clmt_clust(const FIL *fp, FSIZE_t ofs) {
    // Slot 0 holds the table size; pairs of length and first cluster follow, ended by a length of
    // 0. With pairs (3, 100) and (2, 200), cluster index 4 passes the first pair as 1 and gives
    // 201.
    const DWORD *tbl = fp->cltbl + 1;
    DWORD cl = (DWORD)(ofs / clust_size_bytes(fp->obj.fs));
    for (;;) {
        DWORD n = *tbl++;
        if (n == 0) {
            return 0;
        }
        if (cl < n) {
            return *tbl + cl;
        }
        cl -= n;
        tbl++;
    }
}

// Anything other than a failed disk access means the chain contradicts the file size, for example
// a free entry or an end that comes too early.
FRESULT chain_error(DWORD v) {
    return v == GF_ERR ? FR_DISK_ERR : FR_INT_ERR;
}

// Moves to `ofs` (at most the file size), keeping `clust` the cluster of byte ofs-1.
FRESULT seek_internal(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    // After a seek past the end fptr exceeds the size while clust still belongs to the last byte,
    // so the distance is counted from the size.
    FSIZE_t cur = fp->fptr < fp->obj.objsize ? fp->fptr : fp->obj.objsize;
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    DWORD bcs = clust_size_bytes(fs);
    // Using ofs-1 keeps a position at a cluster's end in that cluster: with 4096-byte clusters,
    // ofs 4096 gives index 0 and 4097 gives 1.
    FSIZE_t ti = (ofs - 1) / bcs;
    DWORD cl;
    FSIZE_t steps;
    // Chains can only be followed forwards, so the current cluster is a usable start only for the
    // same or a later index; otherwise the walk begins at the first cluster.
    if (cur > 0 && fp->clust != 0 && ti >= (cur - 1) / bcs) {
        cl = fp->clust;
        steps = ti - (cur - 1) / bcs;
    } else {
        cl = fp->obj.sclust;
        steps = ti;
        if (cl < 2) {
            return FR_INT_ERR;
        }
    }
    // No sound chain has more links than the FAT has entries, which bounds the walk on a damaged
    // volume.
    if (steps > fs->n_fatent) {
        return FR_INT_ERR;
    }
    if (fp->cltbl) {
        cl = clmt_clust(fp, ofs - 1);
        if (cl == 0) {
            return FR_INT_ERR;
        }
        steps = 0;
    }
    for (; steps > 0; steps--) {
        cl = get_fat(&fp->obj, cl);
        if (cl == GF_ERR || cl == GF_BAD || cl == 0 || cl == EOC) {
            return chain_error(cl);
        }
    }
    fp->clust = cl;
    fp->fptr = ofs;
    return FR_OK;
}

// exFAT: writes zeros over [valid, size) so that the whole file is valid data.
FRESULT zero_tail(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    FSIZE_t end = fp->obj.objsize;
    // Leaves clust at the cluster before the first byte to clear, which the boundary case below
    // needs to find its successor.
    FRESULT res = seek_internal(fp, fp->valid);
    DWORD bcs = clust_size_bytes(fs);
    while (res == FR_OK && fp->fptr < end) {
        FSIZE_t pos = fp->fptr;
        if (pos % bcs == 0) {
            DWORD cl = pos == 0 ? fp->obj.sclust : get_fat(&fp->obj, fp->clust);
            if (cl < 2 || cl == GF_ERR || cl == GF_BAD || cl == EOC) {
                return chain_error(cl);
            }
            fp->clust = cl;
        }
        // The mask picks the sector within the cluster and relies on csize being a power of two.
        LBA_t sect = clst2sect(fs, fp->clust) + (LBA_t)((pos / SS) & (fs->csize - 1));
        res = move_window(fs, sect);
        if (res != FR_OK) {
            break;
        }
        UINT off = (UINT)(pos % SS);
        UINT n = SS - off;
        if (n > end - pos) {
            n = (UINT)(end - pos);
        }
        // The sector was loaded first because the bytes before off can be valid data; n stops at
        // the sector's end or the file's end, whichever comes first.
        memset(fs->win + off, 0, n);
        fs->wflag = 1;
        fp->fptr = pos + n;
    }
    if (res == FR_OK) {
        // Raised only after every byte is cleared, so a failure part way never declares old disk
        // contents valid.
        fp->valid = end;
        fp->flag |= FA_MODIFIED;
        res = seek_internal(fp, 0);
    }
    return res;
}

void set_times(BYTE *dir, DWORD tm) {
    st32(dir + DIR_CrtTime, tm);
    dir[DIR_CrtTime10] = 0;
    st32(dir + DIR_ModTime, tm);
    // The upper half of tm is the date and the lower half the time; this field has room for the
    // date alone.
    st16(dir + DIR_LstAccDate, (WORD)(tm >> 16));
}

void set_xtimes(BYTE *d, DWORD tm, bool create) {
    if (create) {
        st32(d + XDIR_CrtTime, tm);
        d[XDIR_CrtTime10] = 0;
        d[XDIR_CrtTZ] = 0;
    }
    st32(d + XDIR_ModTime, tm);
    st32(d + XDIR_AccTime, tm);
    d[XDIR_ModTime10] = 0;
    d[XDIR_ModTZ] = 0;
    d[XDIR_AccTZ] = 0;
}

// An open file of a mounted volume, with no hard error from earlier, that
// was opened for `need` (FA_READ, FA_WRITE, or 0 for any mode).
FRESULT usable_file(FIL *fp, FATFS **fs, BYTE need) {
    FRESULT res = validate(&fp->obj, fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return (FRESULT)fp->err;
    }
    return (fp->flag & need) == need ? FR_OK : FR_DENIED;
}

}  // namespace

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (fp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Cleared before anything can fail, so an unsuccessful open leaves the FIL attached to no
    // volume.
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    // Every mode bit except FA_READ counts as writing here, so creating or appending also checks
    // write protection.
    FRESULT res = mount_volume(fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) {
        return res;
    }
    FF_DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[11] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    bool exfat = is_exfat(fs);
    BYTE attr = 0;
    if (res == FR_OK) {
        attr = exfat ? (BYTE)ld16(fs->dirbuf + XDIR_Attr) : dj.dir[DIR_Attr];
    }
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = dir_register(&dj);
            // Sends a newly registered entry through the same initialisation as a truncated file,
            // whichever create mode was asked for.
            mode |= FA_CREATE_ALWAYS;
            attr = 0;
        } else if (res == FR_OK) {
            if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            } else if (attr & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
            // A new or truncated file: empty, archive bit, fresh time stamps.
            DWORD tm = get_fattime();
            // Remembers the old chain in a separate object, because the entry's cluster field is
            // cleared before the chain is freed.
            FFOBJID old = {};
            old.fs = fs;
            if (exfat) {
                BYTE *d = fs->dirbuf;
                init_alloc_info(fs, &old);
                st16(d + XDIR_Attr, AM_ARC);
                set_xtimes(d, tm, true);
                d[XDIR_GenFlags] = 0x01;
                st32(d + XDIR_FstClus, 0);
                st64(d + XDIR_ValidFileSize, 0);
                st64(d + XDIR_FileSize, 0);
                res = store_xdir(&dj);
            } else {
                // dj.dir points into the window, so the entry's sector has to be there before the
                // fields are changed.
                res = move_window(fs, dj.sect);
                if (res == FR_OK) {
                    old.sclust = ld_clust(fs, dj.dir);
                    dj.dir[DIR_Attr] = AM_ARC;
                    set_times(dj.dir, tm);
                    st_clust(fs, dj.dir, 0);
                    st32(dj.dir + DIR_FileSize, 0);
                    fs->wflag = 1;
                }
            }
            if (res == FR_OK && old.sclust != 0) {
                LBA_t keep = dj.sect;
                res = remove_chain(&old, old.sclust, 0);
                if (res == FR_OK) {
                    fs->last_clst = old.sclust - 1;
                    // Freeing the chain can leave another sector in the window, and dj.dir is read
                    // again below when the FIL is filled.
                    res = move_window(fs, keep);
                }
            }
            attr = AM_ARC;
        }
    } else if (res == FR_OK) {
        if (attr & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (attr & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    memset(&fp->obj, 0, sizeof(fp->obj));
    fp->obj.fs = fs;
    fp->obj.attr = attr;
    if (exfat) {
        // The c_ fields record where the entry set lies in its parent directory, so that
        // open_container can find it in f_sync; dir_sect and dir_ofs serve FAT volumes only.
        fp->obj.c_scl = dj.obj.sclust;
        fp->obj.c_stat = dj.obj.stat;
        fp->obj.c_size = dj.obj.objsize;
        fp->obj.c_ofs = dj.blk_ofs;
        init_alloc_info(fs, &fp->obj);
        fp->valid = ld64(fs->dirbuf + XDIR_ValidFileSize);
        if (fp->valid > fp->obj.objsize) {
            fp->valid = fp->obj.objsize;
        }
        fp->dir_sect = 0;
        fp->dir_ofs = 0;
    } else {
        fp->dir_sect = dj.sect;
        fp->dir_ofs = (UINT)(dj.dir - fs->win);
        fp->obj.sclust = ld_clust(fs, dj.dir);
        fp->obj.objsize = ld32(dj.dir + DIR_FileSize);
        fp->valid = fp->obj.objsize;
    }
    if (fp->obj.objsize > 0 && (fp->obj.sclust < 2 || fp->obj.sclust >= fs->n_fatent)) {
        fp->obj.fs = nullptr;
        return FR_INT_ERR;  // data without clusters: a damaged entry
    }
    // An empty file may still name a first cluster, so its range is checked here as well; 0 means
    // none and passes.
    if (fp->obj.sclust >= fs->n_fatent) {
        fp->obj.fs = nullptr;
        return FR_INT_ERR;
    }
    fp->obj.id = fs->id;
    fp->flag = mode;
    if (mode & FA_CREATE_ALWAYS) {
        fp->flag |= FA_MODIFIED;
    }
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->cltbl = nullptr;
    // A writable file thus has valid equal to objsize from the start, and the write path keeps
    // them equal. A file opened only for reading stays as it is, and f_read supplies the zeros.
    if (exfat && (mode & FA_WRITE) && fp->valid < fp->obj.objsize) {
        res = zero_tail(fp);
    }
    // Removing the FA_OPEN_ALWAYS bits leaves those that only appending sets; a plain open-always
    // must start at byte 0.
    if (res == FR_OK && (mode & FA_OPEN_APPEND & ~FA_OPEN_ALWAYS)) {
        res = seek_internal(fp, fp->obj.objsize);
    }
    if (res != FR_OK) {
        fp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    FATFS *fs;
    *br = 0;
    // At the end of the file the result is FR_OK with *br 0. If an error stops the loop, *br and
    // fptr still count the pieces that were completed.
    FRESULT res = usable_file(fp, &fs, FA_READ);
    if (res != FR_OK) {
        return res;
    }
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    // Clipping to the size first means the loop never needs a cluster past the last one, so an end
    // of chain found inside it is an error.
    if (btr > remain) {
        btr = (UINT)remain;
    }
    BYTE *rbuff = (BYTE *)buff;
    DWORD bcs = clust_size_bytes(fs);
    while (btr > 0) {
        UINT csect = (UINT)((fp->fptr / SS) & (fs->csize - 1));
        UINT rcnt;
        if (fp->fptr % bcs == 0) {
            DWORD cl;
            if (fp->fptr == 0) {
                cl = fp->obj.sclust;
            } else if (fp->cltbl) {
                cl = clmt_clust(fp, fp->fptr);
            } else {
                cl = get_fat(&fp->obj, fp->clust);
            }
            if (cl < 2 || cl == GF_ERR || cl == GF_BAD || cl == EOC) {
                return abort_file(fp, chain_error(cl));
            }
            fp->clust = cl;
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) {
            return abort_file(fp, FR_INT_ERR);
        }
        sect += csect;
        UINT cc = btr / SS;
        if (fp->fptr % SS == 0 && cc > 0) {
            // One transfer stays within a cluster, as the next may lie elsewhere. With 512-byte
            // sectors, 8 per cluster, csect 6 and btr 5000, cc drops from 9 to 2 and rcnt is 1024.
            if (csect + cc > fs->csize) {
                cc = fs->csize - csect;
            }
            if (disk_read(fs->drv, rbuff, sect, cc) != RES_OK) {
                return abort_file(fp, FR_DISK_ERR);
            }
            // The subtraction is unsigned: a window sector below sect wraps to a huge value, so
            // one comparison tests both ends of the range.
            if (fs->wflag && fs->winsect - sect < cc) {
                memcpy(rbuff + (fs->winsect - sect) * SS, fs->win, SS);  // the window is newer
            }
            rcnt = SS * cc;
        } else {
            res = move_window(fs, sect);
            if (res != FR_OK) {
                return abort_file(fp, res);
            }
            UINT off = (UINT)(fp->fptr % SS);
            rcnt = SS - off;
            if (rcnt > btr) {
                rcnt = btr;
            }
            memcpy(rbuff, fs->win + off, rcnt);
        }
        // exFAT bytes past the valid data length read as zeros.
        if (fp->fptr + rcnt > fp->valid) {
            // With fptr 1000, rcnt 24 and valid 1010, z0 is 1010 and the last 14 of the 24 bytes
            // are cleared.
            FSIZE_t z0 = fp->fptr > fp->valid ? fp->fptr : fp->valid;
            memset(rbuff + (z0 - fp->fptr), 0, (size_t)(fp->fptr + rcnt - z0));
        }
        rbuff += rcnt;
        fp->fptr += rcnt;
        *br += rcnt;
        btr -= rcnt;
    }
    return FR_OK;
}

// Writes btw bytes from wbuff at the file pointer; with `zero` the source is
// one sector of zeros, used again for every sector.
static FRESULT write_some(FIL *fp, const BYTE *wbuff, UINT btw, UINT *bw, bool zero = false) {
    // The caller has checked the file and made sure fptr is not past the size. A full volume ends
    // the loop with FR_OK, so callers must compare *bw with btw.
    FATFS *fs = fp->obj.fs;
    DWORD bcs = clust_size_bytes(fs);
    while (btw > 0) {
        UINT csect = (UINT)((fp->fptr / SS) & (fs->csize - 1));
        UINT wcnt;
        if (fp->fptr % bcs == 0) {
            DWORD cl;
            if (fp->fptr == 0) {
                cl = fp->obj.sclust;
                if (cl == 0) {
                    // exFAT files start contiguous: only the bitmap changes
                    // while the clusters keep following each other.
                    fp->obj.stat = is_exfat(fs) ? 2 : 0;
                    cl = create_chain(&fp->obj, 0);
                }
            } else {
                // Used when overwriting inside the file as well as when growing it; clust is the
                // preceding cluster in both cases.
                cl = create_chain(&fp->obj, fp->clust);
            }
            if (cl == 0) {
                break;  // the volume is full
            }
            if (cl == GF_ERR || cl == GF_BAD) {
                return abort_file(fp, chain_error(cl));
            }
            fp->clust = cl;
            if (fp->obj.sclust == 0) {
                fp->obj.sclust = cl;
            }
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) {
            return abort_file(fp, FR_INT_ERR);
        }
        sect += csect;
        UINT cc = btw / SS;
        if (fp->fptr % SS == 0 && cc > 0) {
            if (csect + cc > fs->csize) {
                cc = fs->csize - csect;
            }
            // The zero source is a single sector, so it goes out once per sector, while real data
            // goes out in one call.
            for (UINT k = 0; k < (zero ? cc : 1); k++) {
                if (disk_write(fs->drv, wbuff, sect + k, zero ? 1 : cc) != RES_OK) {
                    return abort_file(fp, FR_DISK_ERR);
                }
            }
            // Without this copy, a dirty window would later be written over the newer data. The
            // unsigned subtraction again tests both ends of the range.
            if (fs->winsect - sect < cc) {
                // The window holds one of these sectors: it now matches the disk.
                memcpy(fs->win, zero ? wbuff : wbuff + (fs->winsect - sect) * SS, SS);
                fs->wflag = 0;
            }
            wcnt = SS * cc;
        } else {
            FRESULT res;
            if (fp->fptr % SS == 0 && fp->fptr >= fp->obj.objsize) {
                // A sector past the end: nothing in it to keep.
                res = sync_window(fs);
                if (res == FR_OK) {
                    memset(fs->win, 0, SS);
                    fs->winsect = sect;
                }
            } else {
                res = move_window(fs, sect);
            }
            if (res != FR_OK) {
                return abort_file(fp, res);
            }
            UINT off = (UINT)(fp->fptr % SS);
            wcnt = SS - off;
            if (wcnt > btw) {
                wcnt = btw;
            }
            memcpy(fs->win + off, wbuff, wcnt);
            fs->wflag = 1;
        }
        if (!zero) {
            wbuff += wcnt;
        }
        fp->fptr += wcnt;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        if (fp->fptr > fp->valid) {
            fp->valid = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
        *bw += wcnt;
        btw -= wcnt;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    FATFS *fs;
    *bw = 0;
    FRESULT res = usable_file(fp, &fs, FA_WRITE);
    if (res != FR_OK) {
        return res;
    }
    fp->cltbl = nullptr;  // the link map describes the old chain only
    if (fp->fptr > fp->obj.objsize) {
        // A seek past the end: the gap becomes zeros before the data lands.
        FSIZE_t target = fp->fptr;
        // Goes back to the end of the data, where f_lseek left clust correct, so the zeros
        // continue the existing chain.
        fp->fptr = fp->obj.objsize;
        while (fp->fptr < target) {
            // The count is a UINT, so a gap is filled in pieces of at most 0x40000000 bytes:
            // 0x50000000 takes two rounds, the second of 0x10000000.
            UINT n = target - fp->fptr > 0x40000000 ? 0x40000000 : (UINT)(target - fp->fptr);
            UINT done = 0;
            res = write_some(fp, zeros, n, &done, true);
            // When the volume fills up here the result is FR_OK with *bw still 0, and the zeros
            // already written remain part of the file.
            if (res != FR_OK || done < n) {
                return res;
            }
        }
    }
    if (!is_exfat(fs) && fp->fptr + btw > 0xFFFFFFFFull) {
        // With fptr at 0xFFFFFFF0 and btw 32, only 15 bytes are written, and the caller sees the
        // short count in *bw.
        btw = (UINT)(0xFFFFFFFFull - fp->fptr);  // FAT file sizes are 32 bits
    }
    return write_some(fp, (const BYTE *)buff, btw, bw);
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FATFS *fs;
    FRESULT res = usable_file(fp, &fs, 0);
    if (res != FR_OK) {
        return res;
    }
    if (fp->cltbl && ofs == CREATE_LINKMAP) {
        // The caller passes the table's capacity in tbl[0]. ulen starts at 2 for that slot and the
        // closing 0, and each run of consecutive clusters adds 2. The chain 10, 11, 12, 20 gives
        // 6, 3, 10, 1, 20, 0.
        DWORD *tbl = fp->cltbl;
        DWORD maxsz = tbl[0];
        DWORD ulen = 2;
        UINT k = 1;
        DWORD cl = fp->obj.sclust;
        if (cl != 0) {
            DWORD steps = 0;
            do {
                DWORD pcl, ncl = 0;
                do {
                    pcl = cl;
                    ncl++;
                    cl = get_fat(&fp->obj, cl);
                    // The step count ends the walk when a damaged chain loops back on itself.
                    if (cl == GF_ERR || cl == GF_BAD || cl == 0 || ++steps > fs->n_fatent) {
                        return abort_file(fp, chain_error(cl));
                    }
                } while (cl == pcl + 1);
                ulen += 2;
                // Runs that no longer fit are still counted, so the full size is known at the end.
                if (ulen <= maxsz) {
                    tbl[k++] = ncl;
                    tbl[k++] = pcl - ncl + 1;
                }
            } while (cl != EOC);
        }
        // Set even when the table is too small, which tells the caller how many entries to
        // provide.
        tbl[0] = ulen;
        if (ulen > maxsz) {
            return FR_NOT_ENOUGH_CORE;
        }
        tbl[k] = 0;
        return FR_OK;
    }
    if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE)) {
        ofs = fp->obj.objsize;
    }
    if (fp->fptr > fp->obj.objsize) {
        fp->fptr = fp->obj.objsize;  // back to where the cluster position is known
    }
    if (ofs > fp->obj.objsize) {
        // Only the pointer goes past the end: clust stays at the last byte and no cluster is
        // allocated until f_write fills the gap.
        res = seek_internal(fp, fp->obj.objsize);
        if (res == FR_OK) {
            fp->fptr = ofs;  // extended by the next write
        }
    } else {
        res = seek_internal(fp, ofs);
    }
    return res == FR_OK ? res : abort_file(fp, res);
}

FRESULT f_truncate(FIL *fp) {
    FATFS *fs;
    FRESULT res = usable_file(fp, &fs, FA_WRITE);
    if (res != FR_OK) {
        return res;
    }
    // Truncating only shortens; a pointer at or past the end leaves the file as it is.
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    if (fp->fptr == 0) {
        if (fp->obj.sclust != 0) {
            res = remove_chain(&fp->obj, fp->obj.sclust, 0);
        }
        fp->obj.sclust = 0;
        fp->obj.stat = 0;
    } else {
        // clust holds the last byte to keep, so the chain is cut after it. At fptr 4096 with
        // 4096-byte clusters, exactly one cluster remains.
        DWORD ncl = get_fat(&fp->obj, fp->clust);
        if (ncl == GF_ERR || ncl == GF_BAD || ncl == 0) {
            res = chain_error(ncl);
        } else if (ncl != EOC) {
            res = remove_chain(&fp->obj, ncl, fp->clust);
        }
    }
    if (res != FR_OK) {
        return abort_file(fp, res);
    }
    fp->obj.objsize = fp->fptr;
    if (fp->valid > fp->fptr) {
        fp->valid = fp->fptr;
    }
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FATFS *fs;
    FRESULT res = usable_file(fp, &fs, 0);
    if (res != FR_OK) {
        return res;
    }
    if (fp->flag & FA_MODIFIED) {
        DWORD tm = get_fattime();
        if (is_exfat(fs)) {
            FF_DIR dj;
            // dirbuf belongs to the volume and may hold another file's entry set by now, so this
            // file's set is fetched again.
            res = open_container(&dj, &fp->obj);
            if (res == FR_OK) {
                BYTE *d = fs->dirbuf;
                st16(d + XDIR_Attr, (WORD)(ld16(d + XDIR_Attr) | AM_ARC));
                set_xtimes(d, tm, false);
                // Bit 1 of stat marks a contiguous file and is stored only when there are
                // clusters: 0x03 for such a file, 0x01 for an empty one.
                d[XDIR_GenFlags] = (BYTE)(0x01 | (fp->obj.sclust ? (fp->obj.stat & 2) : 0));
                st32(d + XDIR_FstClus, fp->obj.sclust);
                // The size can stand for the valid length because f_open and f_write have filled
                // any gap in a writable file with zeros.
                st64(d + XDIR_ValidFileSize, fp->obj.objsize);
                st64(d + XDIR_FileSize, fp->obj.objsize);
                res = store_xdir(&dj);
            }
        } else {
            res = move_window(fs, fp->dir_sect);
            if (res == FR_OK) {
                BYTE *dir = fs->win + fp->dir_ofs;
                dir[DIR_Attr] |= AM_ARC;
                st_clust(fs, dir, fp->obj.sclust);
                st32(dir + DIR_FileSize, (DWORD)fp->obj.objsize);
                st32(dir + DIR_ModTime, tm);
                st16(dir + DIR_LstAccDate, (WORD)(tm >> 16));
                fs->wflag = 1;
            }
        }
        if (res != FR_OK) {
            return abort_file(fp, res);
        }
        fp->flag &= (BYTE)~FA_MODIFIED;
    }
    return sync_fs(fs);
}

FRESULT f_close(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->flag & FA_WRITE) {
        res = f_sync(fp);
    }
    // If only the final flush failed, err is still 0 and the file stays open, so the caller can
    // close it again. After a hard error it is released, since no retry could succeed.
    if (res == FR_OK || fp->err) {
        fp->obj.fs = nullptr;
    }
    return res;
}
