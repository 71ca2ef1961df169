// Operations on names: directories (open, read, make, change, current),
// stat, time stamps, unlink and rename.
#include "extmod/fatfs/ff_internal.h"

using namespace ff;

namespace {

// The walk leaves the flags of the last path component in fn[11], right behind the eleven name
// characters. With NS_NONAME or NS_DOT set, dj stands for a directory itself and not for an entry
// that could be changed or removed.
bool names_nothing(const FF_DIR &dj) { return (dj.fn[11] & (NS_NONAME | NS_DOT)) != 0; }

// Mounts the volume (for writing when `writing`) and walks `path` into dj.
FRESULT walk_path(FATFS *fs, bool writing, FF_DIR *dj, const TCHAR *path) {
    // The mount comes first because the walk depends on the volume's type and layout. A missing
    // last component comes back as FR_NO_FILE, which f_mkdir takes as its go-ahead.
    FRESULT res = mount_volume(fs, writing);
    if (res != FR_OK) {
        return res;
    }
    dj->obj.fs = fs;
    return follow_path(dj, path);
}

// As walk_path, for operations on an existing entry: the root and dot names
// name no entry.
FRESULT walk_to_entry(FATFS *fs, bool writing, FF_DIR *dj, const TCHAR *path) {
    FRESULT res = walk_path(fs, writing, dj, path);
    // Only a successful walk is turned into FR_INVALID_NAME; a failed one keeps its own code.
    return res == FR_OK && names_nothing(*dj) ? FR_INVALID_NAME : res;
}

// On exFAT the attributes come from the entry set in fs->dirbuf, otherwise from the directory
// entry itself. Both reflect the latest lookup, so callers read them before they look up another
// path.
BYTE found_attr(FF_DIR *dj) {
    return is_exfat(dj->obj.fs) ? (BYTE)ld16(dj->obj.fs->dirbuf + XDIR_Attr) : dj->dir[DIR_Attr];
}

// The object (data location) of the entry just found.
void found_obj(FF_DIR *dj, FFOBJID *obj) {
    FATFS *fs = dj->obj.fs;
    // Zeroing leaves stat at 0, so on FAT volumes the object's clusters are followed through the
    // FAT. The copy outlives the buffers it is read from, which lets f_unlink free the clusters
    // after the entry is gone.
    memset(obj, 0, sizeof(*obj));
    obj->fs = fs;
    obj->id = fs->id;
    if (is_exfat(fs)) {
        init_alloc_info(fs, obj);
    } else {
        obj->sclust = ld_clust(fs, dj->dir);
        obj->objsize = ld32(dj->dir + DIR_FileSize);
    }
}

// First cluster of the current directory (the root's when it is the root).
FRESULT cwd_cluster(FATFS *fs, DWORD *cl) {
    // The empty path makes the walk end where it starts, in the current directory. The cluster
    // counts only when FR_OK comes back.
    FF_DIR dj;
    dj.obj.fs = fs;
    FRESULT res = follow_path(&dj, "");
    *cl = dj.obj.sclust;
    return res;
}

// exFAT: reloads the entry set that dj found (after other lookups used fs->dirbuf).
FRESULT reload_set(FF_DIR *dj) {
    FRESULT res = dir_sdi(dj, dj->blk_ofs);
    return res == FR_OK ? load_xdir(dj) : res;
}

}  // namespace

// Walks to the directory, enters it unless the path named the root or current directory itself,
// and rewinds to offset 0. A missing directory is reported as FR_NO_PATH, not FR_NO_FILE.
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path) {
    if (dp == nullptr || path == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = walk_path(fs, false, dp, path);
    if (res == FR_OK && !(dp->fn[11] & NS_NONAME)) {
        res = enter_dir(dp);
    }
    if (res == FR_OK) {
        dp->obj.id = fs->id;
        res = dir_sdi(dp, 0);
    }
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    // A failed mount returns before obj.fs is set, so the pointer is cleared here on each failure
    // and dp never keeps a stale volume.
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_closedir(FF_DIR *dp) {
    FATFS *fs;
    FRESULT res = validate(&dp->obj, &fs);
    if (res == FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

// Each call returns one entry and steps past it. The end of the directory is no error: it gives
// FR_OK with an empty name, so callers loop until fname[0] is 0. A null fno rewinds to the start
// instead.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FATFS *fs;
    FRESULT res = validate(&dp->obj, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fno == nullptr) {
        return dir_sdi(dp, 0);
    }
    res = dir_read(dp, false);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    get_fileinfo(dp, fno);
    res = dir_next(dp, false);
    // Running out of entries while stepping on is hidden here, because this call did deliver an
    // entry; the next call reports the end.
    return res == FR_NO_FILE ? FR_OK : res;
}

// A null fno turns the call into a plain test for existence.
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    FF_DIR dj;
    FRESULT res = walk_to_entry(fs, false, &dj, path);
    if (res == FR_OK && fno) {
        get_fileinfo(&dj, fno);
    }
    return res;
}

// Success of the walk means that the name is taken; only FR_NO_FILE, with the parent found and the
// last component missing, lets the work go on. The new cluster is allocated and filled before the
// name is registered, so that no entry leads to a directory with old data in it.
FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    FF_DIR dj;
    FRESULT res = walk_path(fs, true, &dj, path);
    if (res == FR_OK) {
        return names_nothing(dj) ? FR_INVALID_NAME : FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (dj.fn[11] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    // With stat at 0, create_chain writes an end mark into the FAT on exFAT too. That matches the
    // GenFlags value stored below and lets remove_chain follow the chain on failure.
    FFOBJID sobj = {};
    sobj.fs = fs;
    DWORD dcl = create_chain(&sobj, 0);
    if (dcl == 0) {
        return FR_DENIED;
    }
    if (dcl == GF_ERR || dcl == GF_BAD) {
        return dcl == GF_ERR ? FR_DISK_ERR : FR_INT_ERR;
    }
    DWORD tm = get_fattime();
    res = zero_cluster(fs, dcl);
    if (res == FR_OK && !is_exfat(fs)) {
        // The dot entries; zero_cluster left the window at the first sector.
        res = move_window(fs, clst2sect(fs, dcl));
        if (res == FR_OK) {
            BYTE *d = fs->win;
            memset(d, ' ', 11);
            d[0] = '.';
            d[DIR_Attr] = AM_DIR;
            st32(d + DIR_CrtTime, tm);
            st32(d + DIR_ModTime, tm);
            // The date is the upper half of the packed time: 6 May 2024 gives 44 << 9 | 5 << 5 | 6
            // = 0x58A6.
            st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
            st_clust(fs, d, dcl);
            // The second entry starts as a copy of "."; one more dot makes it "..", and only its
            // cluster then differs.
            memcpy(d + SZDIRE, d, SZDIRE);
            d[SZDIRE + 1] = '.';
            DWORD pcl = dj.obj.sclust;
            if (fs->fs_type == FS_FAT32 && pcl == fs->dirbase && dj.obj.c_scl == 0) {
                pcl = 0;  // ".." names the root as cluster 0
            }
            st_clust(fs, d + SZDIRE, pcl);
            fs->wflag = 1;
        }
    }
    if (res == FR_OK) {
        res = dir_register(&dj);
    }
    if (res == FR_OK) {
        if (is_exfat(fs)) {
            BYTE *d = fs->dirbuf;
            st16(d + XDIR_Attr, AM_DIR);
            st32(d + XDIR_CrtTime, tm);
            st32(d + XDIR_ModTime, tm);
            st32(d + XDIR_AccTime, tm);
            d[XDIR_GenFlags] = 0x01;
            st32(d + XDIR_FstClus, dcl);
            st64(d + XDIR_ValidFileSize, clust_size_bytes(fs));
            st64(d + XDIR_FileSize, clust_size_bytes(fs));
            res = store_xdir(&dj);
        } else {
            // The entry's sector must be in the window before dj.dir is written through, and wflag
            // then marks the window as changed.
            res = move_window(fs, dj.sect);
            if (res == FR_OK) {
                BYTE *d = dj.dir;
                d[DIR_Attr] = AM_DIR;
                st32(d + DIR_CrtTime, tm);
                st32(d + DIR_ModTime, tm);
                st16(d + DIR_LstAccDate, (WORD)(tm >> 16));
                st_clust(fs, d, dcl);
                fs->wflag = 1;
            }
        }
    }
    // Gives the new cluster back. The first error is what the caller sees; results of the clean-up
    // are dropped.
    if (res != FR_OK) {
        remove_chain(&sobj, dcl, 0);
        sync_fs(fs);
        return res;
    }
    return sync_fs(fs);
}

// Refuses read-only entries, the current directory and directories that are not empty. The
// attributes and the object are copied first, because the checks on a directory run further
// lookups that reuse the buffers.
FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    FF_DIR dj;
    FRESULT res = walk_to_entry(fs, true, &dj, path);
    if (res != FR_OK) {
        return res;
    }
    BYTE attr = found_attr(&dj);
    if (attr & AM_RDO) {
        return FR_DENIED;
    }
    FFOBJID obj;
    found_obj(&dj, &obj);
    if (attr & AM_DIR) {
        if (fs->cwd[0]) {
            DWORD ccl;
            FF_DIR keep = dj;
            if (cwd_cluster(fs, &ccl) == FR_OK && ccl == obj.sclust) {
                return FR_DENIED;  // the current directory
            }
            dj = keep;
        }
        FF_DIR sdj;
        memset(&sdj, 0, sizeof(sdj));
        sdj.obj = obj;
        sdj.obj.c_scl = 1;
        if (obj.sclust == 0) {
            return FR_INT_ERR;  // a directory without clusters would be the root
        }
        // FR_NO_FILE is the wanted answer here: reading from offset 0 found nothing. Any other
        // error stops the removal.
        res = dir_sdi(&sdj, 0);
        if (res == FR_OK) {
            res = dir_read(&sdj, false);
            if (res == FR_OK) {
                return FR_DENIED;  // not empty
            }
        }
        if (res != FR_NO_FILE) {
            return res;
        }
        if (is_exfat(fs)) {
            res = reload_set(&dj);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    // The entry goes before its clusters. If the second step fails, clusters stay allocated
    // without an owner, but no entry points at clusters that another file may receive. An empty
    // file has sclust 0 and no chain to free.
    res = dir_remove(&dj);
    if (res == FR_OK && obj.sclust != 0) {
        res = remove_chain(&obj, obj.sclust, 0);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

// Registers the new name, copies the old entry's data into it and only then removes the old entry,
// so a failure on the way leaves the old name in place. The file's clusters are not moved.
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    FF_DIR djo;
    FRESULT res = walk_to_entry(fs, true, &djo, path_old);
    if (res != FR_OK) {
        return res;
    }
    bool exfat = is_exfat(fs);
    BYTE saved[2 * SZDIRE];
    // The later lookups overwrite dirbuf and the window, so the old entry is kept here: two
    // entries' worth on exFAT, one on FAT.
    if (exfat) {
        memcpy(saved, fs->dirbuf, sizeof(saved));
    } else {
        memcpy(saved, djo.dir, SZDIRE);
    }
    BYTE attr = found_attr(&djo);
    FFOBJID obj;
    found_obj(&djo, &obj);
    bool is_dir = (attr & AM_DIR) != 0;

    // Where the current directory lies under a moved directory, it moves along.
    TCHAR newcwd[FF_CWD_MAX];
    newcwd[0] = 0;
    const TCHAR *cwd_rest = nullptr;
    if (is_dir && fs->cwd[0]) {
        FF_DIR w;
        init_dir_obj(&w, fs);
        const TCHAR *q = fs->cwd;
        // Walks the current directory component by component until one has the moved directory's
        // first cluster. With cwd "a/b/c" and a/b being moved, cwd_rest ends up as "/c". A lookup
        // that fails just ends the search and leaves cwd alone.
        while (*q) {
            while (*q == '/') {
                q++;
            }
            if (lookup_comp(&w, q) != FR_OK || enter_dir(&w) != FR_OK) {
                break;
            }
            while (*q && *q != '/') {
                q++;
            }
            if (w.obj.sclust == obj.sclust) {
                cwd_rest = q;
                break;
            }
        }
        // The new path is put into canonical form before anything is written, so a path that is
        // too long fails with the volume unchanged.
        if (cwd_rest && !canon_path(fs, path_new, newcwd, sizeof(newcwd))) {
            return FR_NOT_ENOUGH_CORE;
        }
    }

    FF_DIR djn;
    djn.obj.fs = fs;
    bool met = false;
    // For a directory, the walk also watches for its own first cluster and sets met when the new
    // path runs through it; for a file, 0 is passed.
    res = follow_path(&djn, path_new, is_dir ? obj.sclust : 0, &met);
    if (met) {
        return FR_INVALID_NAME;  // a directory cannot move into itself
    }
    if (res == FR_OK) {
        if (names_nothing(djn)) {
            return FR_INVALID_NAME;
        }
        // Finding the new name is allowed only if it is the very entry being renamed, in the same
        // directory at the same offset, as when "readme" becomes "README".
        bool same = djn.obj.sclust == djo.obj.sclust &&
                    (exfat ? djn.blk_ofs == djo.blk_ofs : djn.dptr == djo.dptr);
        if (!same) {
            return FR_EXIST;
        }
        res = FR_NO_FILE;  // only the spelling changes
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (djn.fn[11] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    res = dir_register(&djn);
    if (res != FR_OK) {
        return res;
    }
    if (exfat) {
        BYTE *d = fs->dirbuf;
        // The first four bytes (type, entry count and checksum) and the name length and hash
        // belong to the new name, so the copy goes around them. Times, attributes, sizes and first
        // cluster come from the old set.
        memcpy(d + 4, saved + 4, SZDIRE - 4);
        d[XDIR_GenFlags] = saved[XDIR_GenFlags];
        memcpy(d + XDIR_ValidFileSize, saved + XDIR_ValidFileSize, 2 * SZDIRE - XDIR_ValidFileSize);
        if (!is_dir) {
            st16(d + XDIR_Attr, (WORD)(ld16(d + XDIR_Attr) | AM_ARC));
        }
        res = store_xdir(&djn);
    } else {
        res = move_window(fs, djn.sect);
        if (res == FR_OK) {
            BYTE *d = djn.dir;
            d[DIR_Attr] = (BYTE)(saved[DIR_Attr] | (is_dir ? 0 : AM_ARC));
            // Bytes between the attribute and DIR_CrtTime10 stay as registered for the new name.
            memcpy(d + DIR_CrtTime10, saved + DIR_CrtTime10, SZDIRE - DIR_CrtTime10);
            fs->wflag = 1;
            if (is_dir && djn.obj.sclust != djo.obj.sclust && obj.sclust != 0) {
                // The moved directory's ".." names its new parent.
                res = move_window(fs, clst2sect(fs, obj.sclust));
                BYTE *dd = fs->win + SZDIRE;
                if (res == FR_OK && dd[0] == '.' && dd[1] == '.') {
                    DWORD pcl = djn.obj.sclust;
                    if (fs->fs_type == FS_FAT32 && pcl == fs->dirbase && djn.obj.c_scl == 0) {
                        pcl = 0;
                    }
                    st_clust(fs, dd, pcl);
                    fs->wflag = 1;
                }
            }
        }
    }
    // dirbuf now holds the new set, and the removal must act on the old one.
    if (res == FR_OK && exfat) {
        res = reload_set(&djo);
    }
    if (res == FR_OK) {
        res = dir_remove(&djo);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    if (res == FR_OK && cwd_rest) {
        size_t a = strlen(newcwd), b = strlen(cwd_rest);
        if (a + b < sizeof(fs->cwd)) {
            // The tail moves first, because a longer head would overwrite it. In the example
            // above, a move to "x" gives "x" plus "/c", or "x/c". If head and tail do not fit, the
            // current directory falls back to the root.
            memmove(fs->cwd + a, cwd_rest, b + 1);  // cwd_rest points into fs->cwd
            memcpy(fs->cwd, newcwd, a);
            if (a == 0 && fs->cwd[0] == '/') {
                memmove(fs->cwd, fs->cwd + 1, strlen(fs->cwd));
            }
        } else {
            fs->cwd[0] = 0;
        }
    }
    return res;
}

// Sets only the modification stamp, date in the upper half and time in the lower. No other lookup
// comes between the walk and the store, so dirbuf or dj.dir still shows this entry.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    FF_DIR dj;
    FRESULT res = walk_to_entry(fs, true, &dj, path);
    if (res != FR_OK) {
        return res;
    }
    if (is_exfat(fs)) {
        st32(fs->dirbuf + XDIR_ModTime, (DWORD)fno->fdate << 16 | fno->ftime);
        res = store_xdir(&dj);
    } else {
        st16(dj.dir + DIR_ModTime, fno->ftime);
        st16(dj.dir + DIR_ModTime + 2, fno->fdate);
        fs->wflag = 1;
    }
    return res == FR_OK ? sync_fs(fs) : res;
}

// The path must lead to an existing directory before its canonical text replaces cwd; on any
// failure the old one stays.
FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    FF_DIR dj;
    FRESULT res = walk_path(fs, false, &dj, path);
    if (res == FR_OK && !(dj.fn[11] & NS_NONAME)) {
        res = enter_dir(&dj);
    }
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        return res;
    }
    TCHAR buf[FF_CWD_MAX];
    if (!canon_path(fs, path, buf, sizeof(buf))) {
        return FR_NOT_ENOUGH_CORE;
    }
    memcpy(fs->cwd, buf, sizeof(buf));
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    size_t n = strlen(fs->cwd);
    // Room is needed for the leading slash and the final zero: "a/b" has n = 3 and needs 5 bytes
    // for "/a/b", and the root needs 2. A buffer that is too short gets an empty string.
    if (buff == nullptr || n + 2 > len) {
        if (buff && len) {
            buff[0] = 0;
        }
        return FR_NOT_ENOUGH_CORE;
    }
    buff[0] = '/';
    memcpy(buff + 1, fs->cwd, n + 1);
    return FR_OK;
}
