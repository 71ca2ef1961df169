// Directory walking: positions inside a directory, the entries of long names
// and of exFAT entry sets, lookups by name, adding and removing entries, and
// resolving a path (relative ones against the volume's current directory).
#include "extmod/fatfs/ff_internal.h"

namespace ff {

namespace {

// Byte positions of the 13 UTF-16 units inside a 32-byte long-name entry. The gaps between the
// three runs hold the attribute, type, checksum and cluster fields.
constexpr BYTE lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Exclusive upper bound for byte offsets in a directory. dir_sdi and dir_next both test it, so a
// cluster chain that loops back on itself cannot keep a scan running forever.
DWORD dir_limit(const FATFS *fs) { return is_exfat(fs) ? MAX_DIR_EX : MAX_DIR; }

// A first cluster of 0 is the fixed FAT12/16 root. FAT32 and exFAT roots are recognised by dirbase
// together with c_scl == 0, which init_dir_obj leaves in place; enter_dir and open_container store
// a non-zero c_scl for directories below the root.
bool is_root(const FFOBJID *obj) {
    return obj->sclust == 0 || (obj->fs->fs_type >= FS_FAT32 && obj->sclust == obj->fs->dirbase && obj->c_scl == 0);
}

// FAT: the long name gathered while scanning is kept in fs->dirbuf (unused
// by FAT volumes), so that the name being looked up stays in fs->lfnbuf.
void lfn_store(FATFS *fs, UINT i, WCHAR c) {
    // 256 slots of two bytes take 512 of dirbuf's 608 bytes; the last slot can only be needed for
    // the terminator.
    if (i < FF_MAX_LFN + 1) {
        st16(fs->dirbuf + i * 2, c);
    }
}
WCHAR lfn_at(const FATFS *fs, UINT i) { return ld16(fs->dirbuf + i * 2); }

// Collects one long-name entry into fs->dirbuf; false when it is malformed.
bool pick_lfn(FATFS *fs, const BYTE *dir) {
    // The cluster field of a genuine long-name entry is zero.
    if (ld16(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    // The low six bits number the entry from 1. Twenty entries of 13 units give 260 places, enough
    // for 255 units.
    UINT ord = dir[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > 20) {
        return false;
    }
    // Entry 1 supplies units 0 to 12, entry 3 units 26 to 38.
    UINT i = (ord - 1) * 13;
    bool ended = false;
    for (UINT k = 0; k < 13; k++) {
        WCHAR wc = ld16(dir + lfn_ofs[k]);
        if (ended) {
            continue;  // padding after the terminator
        }
        if (wc == 0) {
            ended = true;
            lfn_store(fs, i + k, 0);
            continue;
        }
        if (i + k >= FF_MAX_LFN) {
            return false;
        }
        lfn_store(fs, i + k, wc);
    }
    // A name that exactly fills its last entry is stored without a terminator, so one is added
    // here: for 26 units, entry 2 has i = 13 and the zero goes to index 26. Without it, units of
    // an earlier name would be read as part of this one.
    if ((dir[LDIR_Ord] & LLEF) && !ended) {
        if (i + 13 > FF_MAX_LFN) {
            return false;
        }
        lfn_store(fs, i + 13, 0);
    }
    return true;
}

// Compares one long-name entry with the name being looked up.
bool cmp_lfn(const WCHAR *name, UINT len, const BYTE *dir) {
    UINT ord = dir[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > 20) {
        return false;
    }
    UINT i0 = (ord - 1) * 13;
    // The entry flagged as last must be the one in which the wanted name ends, which compares the
    // lengths. For 20 units only entry 2 passes (20 > 13 and 20 <= 26). It is also the only length
    // check when the length is a multiple of 13, since no terminator is stored then.
    if ((dir[LDIR_Ord] & LLEF) && !(len > i0 && len <= i0 + 13)) {
        return false;
    }
    for (UINT k = 0; k < 13; k++) {
        WCHAR wc = ld16(dir + lfn_ofs[k]);
        UINT i = i0 + k;
        if (i < len) {
            if (wupper(wc) != wupper(name[i])) {
                return false;
            }
        } else if (i == len) {
            if (wc != 0) {
                return false;
            }
        }
    }
    return true;
}

// Fills dir as entry number ord of the long name. After the terminator the rest is padded with
// 0xFFFF and lfn is no longer read: for 20 units, entry 2 gets 7 units, one zero and five pads. A
// name of exactly 13 units gets neither terminator nor padding.
void put_lfn(const WCHAR *lfn, BYTE *dir, UINT ord, BYTE sum, bool last) {
    dir[LDIR_Chksum] = sum;
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Type] = 0;
    st16(dir + LDIR_FstClusLO, 0);
    UINT i = (ord - 1) * 13;
    WCHAR wc = 0;
    bool pad = false;
    for (UINT k = 0; k < 13; k++) {
        if (!pad) {
            wc = lfn[i + k];
        }
        st16(dir + lfn_ofs[k], pad ? 0xFFFF : wc);
        if (!pad && wc == 0) {
            pad = true;
        }
    }
    dir[LDIR_Ord] = (BYTE)(ord | (last ? LLEF : 0));
}

// Makes a short name text ("NAME.EXT", case bits applied) from an entry.
void sfn_text(const BYTE *dir, TCHAR *out, UINT len, bool use_case) {
    // Eight body characters, the dot and three extension characters are the most that can be
    // produced.
    WCHAR w[12];
    UINT n = 0;
    BYTE nt = use_case ? dir[DIR_NTres] : 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') {
            continue;
        }
        // Reached only when the first extension byte is not blank, so a name without extension
        // gets no dot.
        if (i == 8) {
            w[n++] = '.';
        }
        // A name that really begins with the byte DDEM is stored with 0x05 instead, because DDEM
        // in that place marks a deleted entry.
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        if (c >= 'A' && c <= 'Z' && (nt & (i < 8 ? NT_LBODY : NT_LEXT))) {
            c = (BYTE)(c + 32);
        }
        w[n++] = cp437_to_uni(c);
    }
    utf16_to_utf8(w, n, out, len);
}

FRESULT update_dir_size(FF_DIR *dp);

}  // namespace

// Matches "." and ".." by their blank padding, so a name that merely starts with a dot is not
// taken for one of them.
bool is_dot_entry(const BYTE *dir) {
    return dir[0] == '.' && (dir[1] == ' ' || (dir[1] == '.' && dir[2] == ' '));
}

// The upper half of the cluster number exists only on FAT32; on FAT12/16 that field is ignored
// here and left untouched by st_clust.
DWORD ld_clust(const FATFS *fs, const BYTE *dir) {
    DWORD cl = ld16(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= (DWORD)ld16(dir + DIR_FstClusHI) << 16;
    }
    return cl;
}

void st_clust(FATFS *fs, BYTE *dir, DWORD cl) {
    st16(dir + DIR_FstClusLO, (WORD)cl);
    if (fs->fs_type == FS_FAT32) {
        st16(dir + DIR_FstClusHI, (WORD)(cl >> 16));
    }
}

// Makes dp stand for the root directory. Clearing the structure sets c_scl to 0, which is_root
// relies on, and sect to 0, so dir_sdi must position dp before entries are read. A blk_ofs of
// 0xFFFFFFFF means that no long name belongs to the current entry.
void init_dir_obj(FF_DIR *dp, FATFS *fs) {
    memset(dp, 0, sizeof(*dp));
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = fs->fs_type >= FS_FAT32 ? fs->dirbase : 0;
    dp->blk_ofs = 0xFFFFFFFF;
}

// Positions dp at byte offset ofs, following the chain from the directory's first cluster each
// time, and loads the sector into the window. With 4096-byte clusters, offset 5152 takes one link
// and leaves 1056: sector 2 of the second cluster, byte 32. dp->dir points into the shared window,
// so it is only good while that sector stays loaded.
FRESULT dir_sdi(FF_DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= dir_limit(fs) || ofs % SZDIRE) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    // Only FAT12/16 have a root outside the cluster area, with a fixed number of entries in
    // consecutive sectors.
    if (clst == 0) {
        if (fs->fs_type >= FS_FAT32) {
            return FR_INT_ERR;
        }
        if (ofs / SZDIRE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / SS;
    } else {
        DWORD csz = clust_size_bytes(fs);
        while (ofs >= csz) {
            clst = get_fat(&dp->obj, clst);
            if (clst == GF_ERR) {
                return FR_DISK_ERR;
            }
            // The chain ending before the requested offset is reached counts as corruption here,
            // not as the end of the directory.
            if (clst < 2 || clst == EOC || clst == GF_BAD) {
                return FR_INT_ERR;
            }
            ofs -= csz;
        }
        dp->clust = clst;
        dp->sect = clst2sect(fs, clst);
        if (dp->sect == 0) {
            return FR_INT_ERR;
        }
        dp->sect += ofs / SS;
    }
    FRESULT res = move_window(fs, dp->sect);
    dp->dir = fs->win + ofs % SS;
    return res;
}

// Steps to the next 32-byte entry. The end of the directory is FR_NO_FILE with sect set to 0,
// which makes further calls fail the same way. With stretch set, a directory in the cluster area
// grows by one zeroed cluster instead of ending.
FRESULT dir_next(FF_DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (dp->sect == 0 || ofs >= dir_limit(fs)) {
        dp->sect = 0;
        return FR_NO_FILE;
    }
    if (ofs % SS == 0) {
        // Sectors within a cluster, and in the fixed root, follow each other; the chain is
        // consulted only at a cluster edge.
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / SS) % fs->csize == 0) {
            DWORD clst;
            // An exFAT subdirectory ends at its recorded size. The root must be exempt: it has no
            // entry to take a size from, so its objsize starts at 0 and the test would end it
            // after one cluster.
            bool at_size = is_exfat(fs) && !is_root(&dp->obj) && ofs >= dp->obj.objsize;
            if (at_size) {
                clst = EOC;
            } else {
                clst = get_fat(&dp->obj, dp->clust);
                if (clst == GF_ERR) {
                    return FR_DISK_ERR;
                }
                if (clst == 0 || clst == GF_BAD) {
                    return FR_INT_ERR;
                }
            }
            if (clst == EOC) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(&dp->obj, dp->clust);
                if (clst == 0) {
                    return FR_DENIED;
                }
                if (clst == GF_ERR) {
                    return FR_DISK_ERR;
                }
                if (clst == GF_BAD) {
                    return FR_INT_ERR;
                }
                // The new cluster must be zeroed, because a first byte of 0 is what ends a
                // directory scan; old data would otherwise be read as entries.
                FRESULT res = zero_cluster(fs, clst);
                if (res != FR_OK) {
                    return res;
                }
                if (is_exfat(fs)) {
                    dp->obj.objsize += clust_size_bytes(fs);
                    dp->obj.stat |= 4;  // the directory's entry needs its new size
                }
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    // dptr changes only once the step is known to be possible, so at the end of the directory it
    // still holds the offset of the last entry.
    dp->dptr = ofs;
    FRESULT res = move_window(fs, dp->sect);
    dp->dir = fs->win + ofs % SS;
    return res;
}

// Finds n free entries in a row, searching from the start and growing the directory if needed, and
// leaves dp on the first of them. If the third of three is at offset 320, dp goes back to 320 - 2
// * 32 = 256. Nothing is reserved: the caller has to write the entries before anything else
// allocates here.
FRESULT dir_alloc(FF_DIR *dp, UINT n) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    UINT cnt = 0;
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        BYTE c = dp->dir[0];
        // On exFAT a clear top bit means not in use, which covers deleted and never-used entries
        // alike.
        bool free_ = is_exfat(fs) ? !(c & 0x80) : (c == DDEM || c == 0);
        if (free_) {
            if (++cnt == n) {
                return dir_sdi(dp, dp->dptr - (n - 1) * SZDIRE);
            }
        } else {
            cnt = 0;
        }
        res = dir_next(dp, true);
    }
    // As growing was allowed, running out of entries means the fixed root is full or the directory
    // has reached its size limit.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

namespace {

// exFAT: after a directory grew, record its new size in its own entry.
FRESULT update_dir_size(FF_DIR *dp) {
    if (!is_exfat(dp->obj.fs) || !(dp->obj.stat & 4)) {
        return FR_OK;
    }
    // Bit 2 of stat is a note left by dir_next in memory only; it is dropped before the work so
    // that it is handled once.
    dp->obj.stat &= (BYTE)~4;
    if (is_root(&dp->obj)) {
        return FR_OK;
    }
    FF_DIR dj;
    // This loads the directory's own entry set into fs->dirbuf, replacing whatever was there.
    // dir_register therefore calls this method before it builds the new set in the same buffer.
    FRESULT res = open_container(&dj, &dp->obj);
    if (res != FR_OK) {
        return res;
    }
    BYTE *d = dp->obj.fs->dirbuf;
    // A directory has no unwritten tail, so its valid size and its allocated size are kept equal.
    st64(d + XDIR_ValidFileSize, dp->obj.objsize);
    st64(d + XDIR_FileSize, dp->obj.objsize);
    d[XDIR_GenFlags] = (BYTE)(0x01 | (dp->obj.stat & 2));
    return store_xdir(&dj);
}

}  // namespace

// Opens the directory that holds obj's entry set, using the c_ fields saved by enter_dir, and
// loads that set into fs->dirbuf. The caller can then change dirbuf and hand dj to store_xdir,
// which finds its way back through blk_ofs.
FRESULT open_container(FF_DIR *dj, const FFOBJID *obj) {
    FATFS *fs = obj->fs;
    memset(dj, 0, sizeof(*dj));
    dj->obj.fs = fs;
    dj->obj.id = fs->id;
    dj->obj.sclust = obj->c_scl;
    dj->obj.stat = obj->c_stat;
    dj->obj.objsize = obj->c_size;
    if (obj->c_scl == fs->dirbase) {
        dj->obj.c_scl = 0;  // the root has no entry
    } else {
        dj->obj.c_scl = 1;  // any non-zero value: not the root (no size update through dj)
    }
    dj->blk_ofs = obj->c_ofs;
    FRESULT res = dir_sdi(dj, obj->c_ofs);
    if (res == FR_OK) {
        res = load_xdir(dj);
    }
    return res;
}

// Copies the entry set at dp into fs->dirbuf and checks its structure and checksum. dp ends up on
// the last entry of the set, so one dir_next reaches whatever follows; a caller that needs the
// start must save dptr first.
FRESULT load_xdir(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    BYTE *d = fs->dirbuf;
    FRESULT res = move_window(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    if (dp->dir[0] != ET_FILEDIR) {
        return FR_INT_ERR;
    }
    memcpy(d, dp->dir, SZDIRE);
    UINT nsec = d[XDIR_NumSec];
    // Up to 18 secondary entries plus the file entry make 19, exactly the size of dirbuf; a larger
    // count would overrun it.
    if (nsec < 2 || nsec > 18) {
        return FR_INT_ERR;
    }
    for (UINT i = 1; i <= nsec; i++) {
        res = dir_next(dp, false);
        if (res == FR_NO_FILE) {
            return FR_INT_ERR;
        }
        if (res != FR_OK) {
            return res;
        }
        memcpy(d + i * SZDIRE, dp->dir, SZDIRE);
    }
    UINT nl = d[XDIR_NumName];
    // Each name entry carries 15 units, and one secondary entry is the stream entry. A 20-unit
    // name needs (20 + 14) / 15 = 2 name entries, so nsec must be at least 3.
    if (d[SZDIRE] != ET_STREAM || nl == 0 || (nl + 14) / 15 > nsec - 1) {
        return FR_INT_ERR;
    }
    for (UINT i = 0; i < (nl + 14) / 15; i++) {
        if (d[(2 + i) * SZDIRE] != ET_FILENAME) {
            return FR_INT_ERR;
        }
    }
    return xdir_sum(d) == ld16(d + XDIR_SetSum) ? FR_OK : FR_INT_ERR;
}

// Writes the set in fs->dirbuf back at dp->blk_ofs, which must be the offset of its first entry.
// The checksum is recomputed here, so callers only edit dirbuf.
FRESULT store_xdir(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    BYTE *d = fs->dirbuf;
    st16(d + XDIR_SetSum, xdir_sum(d));
    UINT n = d[XDIR_NumSec] + 1;
    FRESULT res = dir_sdi(dp, dp->blk_ofs);
    for (UINT i = 0; res == FR_OK; i++) {
        memcpy(dp->dir, d + i * SZDIRE, SZDIRE);
        fs->wflag = 1;
        if (i + 1 == n) {
            break;
        }
        res = dir_next(dp, false);
    }
    // The set's entries already exist, so meeting the end of the directory means the structure is
    // inconsistent.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Takes an object's location and size from the set in fs->dirbuf. Only the contiguity bit survives
// in stat, so a pending size note is cleared as well.
void init_alloc_info(FATFS *fs, FFOBJID *obj) {
    const BYTE *d = fs->dirbuf;
    obj->sclust = ld32(d + XDIR_FstClus);
    obj->objsize = ld64(d + XDIR_FileSize);
    obj->stat = d[XDIR_GenFlags] & 2;
}

// Finds the next file or directory entry, or with vol the volume label, starting at the current
// entry itself. It does not step past what it finds, so a caller listing a directory must call
// dir_next between calls. On success exFAT leaves the set in fs->dirbuf and dp on its last entry;
// FAT leaves dp on the short entry, with blk_ofs telling whether the long name in dirbuf belongs
// to it.
FRESULT dir_read(FF_DIR *dp, bool vol) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = dp->dir[0];
        if (c == 0) {
            return FR_NO_FILE;
        }
        if (is_exfat(fs)) {
            if (vol) {
                if (c == ET_VLABEL) {
                    return FR_OK;
                }
            } else if (c == ET_FILEDIR) {
                // load_xdir moves dp, so the start is kept for blk_ofs and for resuming after a
                // damaged set.
                DWORD at = dp->dptr;
                res = load_xdir(dp);
                if (res == FR_OK) {
                    dp->blk_ofs = at;
                    return FR_OK;
                }
                if (res != FR_INT_ERR) {
                    return res;
                }
                // A damaged entry set is passed over.
                res = dir_sdi(dp, at);
                if (res != FR_OK) {
                    return res;
                }
            }
        } else {
            BYTE a = dp->dir[DIR_Attr] & 0x3F;
            // Deleted entries, dot entries and those of the unwanted kind are skipped, the archive
            // bit being ignored when recognising a label. Resetting ord breaks a long name that
            // such an entry interrupts.
            if (c == DDEM || c == '.' || (((a & ~AM_ARC) == AM_VOL) != vol && a != AM_LFN) || (vol && a == AM_LFN)) {
                ord = 0xFF;
            } else if (a == AM_LFN) {
                // Long-name entries are stored highest number first. A 20-unit name arrives as 2
                // (flagged), then 1, after which ord is 0 and the short entry must follow. A wrong
                // number or checksum sets ord to 0xFF, and the file is then known by its short
                // name only.
                if (c & LLEF) {
                    sum = dp->dir[LDIR_Chksum];
                    c &= (BYTE)~LLEF;
                    ord = c;
                    dp->blk_ofs = dp->dptr;
                }
                ord = (c == ord && sum == dp->dir[LDIR_Chksum] && pick_lfn(fs, dp->dir)) ? (BYTE)(ord - 1) : 0xFF;
            } else {
                // The checksum ties the long name to this very short entry; long entries left
                // behind by another file do not match and are ignored.
                if (vol || ord != 0 || sum != sum_sfn(dp->dir)) {
                    dp->blk_ofs = 0xFFFFFFFF;
                }
                return FR_OK;
            }
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_NO_FILE;
}

// Looks for the name in fs->lfnbuf and dp->fn, which create_name must have filled, from the start
// of the directory. On success dp and fs->dirbuf are left as dir_read leaves them, so the entry
// can be passed on to enter_dir, get_fileinfo or dir_remove.
FRESULT dir_find(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    const WCHAR *name = fs->lfnbuf;
    UINT len = lfn_len(name);
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    if (is_exfat(fs)) {
        WORD hash = xname_sum(name);
        for (;;) {
            res = dir_read(dp, false);
            if (res != FR_OK) {
                return res;
            }
            const BYTE *d = fs->dirbuf;
            // Length and hash rule out most sets cheaply; equal hashes do not prove equal names,
            // so the units are compared too.
            if (d[XDIR_NumName] == len && ld16(d + XDIR_NameHash) == hash) {
                UINT i = 0;
                for (; i < len; i++) {
                    // Unit 17, for example, is in entry 2 + 17 / 15 = 3 of the set, at byte 2 + 2
                    // * 2 = 6.
                    WCHAR wc = ld16(d + (2 + i / 15) * SZDIRE + 2 + (i % 15) * 2);
                    if (wupper(wc) != wupper(name[i])) {
                        break;
                    }
                }
                if (i == len) {
                    return FR_OK;
                }
            }
            res = dir_next(dp, false);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    BYTE ord = 0xFF, sum = 0xFF;
    bool match = false;
    dp->blk_ofs = 0xFFFFFFFF;
    for (;;) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = dp->dir[0];
        if (c == 0) {
            return FR_NO_FILE;
        }
        BYTE a = dp->dir[DIR_Attr] & 0x3F;
        if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = dp->dir[LDIR_Chksum];
                c &= (BYTE)~LLEF;
                ord = c;
                match = true;
                dp->blk_ofs = dp->dptr;
            }
            if (c == ord && sum == dp->dir[LDIR_Chksum] && pick_lfn(fs, dp->dir)) {
                // A differing unit clears match, but ord keeps counting: the run still belongs to
                // its short entry, and blk_ofs must stay right in case the short name matches.
                match = match && cmp_lfn(name, len, dp->dir);
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            bool owned = ord == 0 && sum == sum_sfn(dp->dir);
            if (!owned) {
                dp->blk_ofs = 0xFFFFFFFF;
            }
            // The short name counts only if the wanted name converts to it without loss. A
            // shortened form could equal the alias of a quite different long name.
            if ((owned && match) || (!(dp->fn[11] & NS_LOSS) && !(dp->fn[11] & NS_DOT) && memcmp(dp->dir, dp->fn, 11) == 0)) {
                return FR_OK;
            }
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

namespace {

// FAT: whether an entry in the directory already has this short name.
FRESULT sfn_exists(FF_DIR *dp, const BYTE *sfn, bool *exists) {
    FATFS *fs = dp->obj.fs;
    *exists = false;
    FRESULT res = dir_sdi(dp, 0);
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = dp->dir[0];
        if (c == 0) {
            return FR_OK;
        }
        BYTE a = dp->dir[DIR_Attr] & 0x3F;
        // Long-name and label entries use these 11 bytes for other things, so they cannot clash
        // with a short name.
        if (c != DDEM && a != AM_LFN && !(a & AM_VOL) && memcmp(dp->dir, sfn, 11) == 0) {
            *exists = true;
            return FR_OK;
        }
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

// FAT: the first short name with a numeric tail that no entry has yet; eight
// candidates are checked per pass over the directory.
FRESULT pick_tail(FF_DIR *dp, BYTE *sfn, const WCHAR *lfn) {
    FATFS *fs = dp->obj.fs;
    constexpr UINT N = 8;
    // The passes try tails 1 to 8, 9 to 16 and so on; the last one starts at 97 and ends at 104.
    for (UINT base = 1; base < 100; base += N) {
        BYTE cand[N][11];
        for (UINT i = 0; i < N; i++) {
            gen_numname(cand[i], dp->fn, lfn, base + i);
        }
        // Bit i is set when candidate i is taken; the lowest clear bit after a full pass gives the
        // tail.
        UINT used = 0;
        FRESULT res = dir_sdi(dp, 0);
        while (res == FR_OK) {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) {
                return res;
            }
            BYTE c = dp->dir[0];
            if (c == 0) {
                break;
            }
            BYTE a = dp->dir[DIR_Attr] & 0x3F;
            if (c != DDEM && a != AM_LFN && !(a & AM_VOL)) {
                for (UINT i = 0; i < N; i++) {
                    if (memcmp(dp->dir, cand[i], 11) == 0) {
                        used |= 1u << i;
                    }
                }
            }
            res = dir_next(dp, false);
        }
        if (res != FR_OK && res != FR_NO_FILE) {
            return res;
        }
        for (UINT i = 0; i < N; i++) {
            if (!(used & (1u << i))) {
                memcpy(sfn, cand[i], 11);
                return FR_OK;
            }
        }
    }
    return FR_DENIED;
}

}  // namespace

// Creates an entry for the name in fs->lfnbuf and dp->fn in directory dp. It does not look for an
// existing entry of the same long name, so the caller must have done that with dir_find.
// Attributes, times, size and first cluster are left zero for the caller to fill in, in dirbuf on
// exFAT or at dp->dir on FAT.
FRESULT dir_register(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    const WCHAR *lfn = fs->lfnbuf;
    UINT len = lfn_len(lfn);
    if (dp->fn[11] & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    FRESULT res;
    if (is_exfat(fs)) {
        // The file entry, the stream entry and one entry per 15 units: 4 entries for a 20-unit
        // name.
        UINT nent = 2 + (len + 14) / 15;
        res = dir_alloc(dp, nent);
        if (res == FR_OK) {
            // Must come before the set is built below, since it uses fs->dirbuf for the parent's
            // own entry.
            res = update_dir_size(dp);
        }
        if (res != FR_OK) {
            return res;
        }
        dp->blk_ofs = dp->dptr;
        BYTE *d = fs->dirbuf;
        memset(d, 0, nent * SZDIRE);
        d[0] = ET_FILEDIR;
        d[XDIR_NumSec] = (BYTE)(nent - 1);
        d[SZDIRE] = ET_STREAM;
        d[XDIR_GenFlags] = 0x01;
        d[XDIR_NumName] = (BYTE)len;
        st16(d + XDIR_NameHash, xname_sum(lfn));
        for (UINT i = 0; i < len; i++) {
            BYTE *ne = d + (2 + i / 15) * SZDIRE;
            ne[0] = ET_FILENAME;
            st16(ne + 2 + (i % 15) * 2, lfn[i]);
        }
        return store_xdir(dp);
    }
    BYTE sfn[12];
    memcpy(sfn, dp->fn, 12);
    bool exists = false;
    // A name that fits 8.3 may still be taken, for instance by the generated alias of a long name.
    // It then needs a numeric tail, and long-name entries to keep the real spelling.
    if (!(sfn[11] & NS_LOSS)) {
        res = sfn_exists(dp, sfn, &exists);
        if (res != FR_OK) {
            return res;
        }
        if (exists) {
            sfn[11] |= NS_LOSS | NS_LFN;  // the plain short name is taken
        }
    }
    if (sfn[11] & NS_LOSS) {
        res = pick_tail(dp, sfn, lfn);
        if (res != FR_OK) {
            return res;
        }
    }
    // One entry per 13 units, so 20 units need 2, plus the short entry that follows them.
    UINT nlfn = (sfn[11] & NS_LFN) ? (len + 12) / 13 : 0;
    res = dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) {
        return res;
    }
    if (nlfn) {
        dp->blk_ofs = dp->dptr;
        // Computed after the tail is chosen, because the sum must match the short name actually
        // stored.
        BYTE sum = sum_sfn(sfn);
        // Written from the highest number down, the order in which dir_read and dir_find expect
        // them ahead of the short entry.
        for (UINT n = nlfn; n >= 1; n--) {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) {
                return res;
            }
            put_lfn(lfn, dp->dir, n, sum, n == nlfn);
            fs->wflag = 1;
            res = dir_next(dp, false);
            if (res != FR_OK) {
                return res == FR_NO_FILE ? FR_INT_ERR : res;
            }
        }
    } else {
        dp->blk_ofs = 0xFFFFFFFF;
    }
    res = move_window(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    memset(dp->dir, 0, SZDIRE);
    memcpy(dp->dir, sfn, 11);
    // These bits record a body or extension in lower case; sfn_text applies them, so such a name
    // needs no long entries.
    dp->dir[DIR_NTres] = (BYTE)(sfn[11] & (NS_BODY | NS_EXT));
    fs->wflag = 1;
    // dp->fn now holds the name really stored, with any tail; its flag byte is not changed.
    memcpy(dp->fn, sfn, 11);
    return FR_OK;
}

// Marks the entry at dp as deleted, along with its whole set or long name. dp must be as dir_find
// or dir_read left it, and on exFAT fs->dirbuf must still hold the set, as the entry count comes
// from there. The object's clusters are not released here.
FRESULT dir_remove(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT res;
    if (is_exfat(fs)) {
        UINT n = fs->dirbuf[XDIR_NumSec] + 1;
        res = dir_sdi(dp, dp->blk_ofs);
        for (UINT i = 0; res == FR_OK; i++) {
            // Clearing the in-use bit is how exFAT deletes an entry; the other bits keep its type.
            dp->dir[0] &= 0x7F;
            fs->wflag = 1;
            if (i + 1 == n) {
                break;
            }
            res = dir_next(dp, false);
        }
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    // Starts at the first long-name entry if there is one and runs up to and including the short
    // entry, so no orphaned long entries stay behind.
    res = dir_sdi(dp, dp->blk_ofs != 0xFFFFFFFF ? dp->blk_ofs : last);
    while (res == FR_OK) {
        dp->dir[0] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            break;
        }
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Describes the entry on which dir_read or dir_find stopped. It reads fs->dirbuf and, on FAT, the
// window, so neither may be reused in between. altname stays empty on exFAT, which has no short
// names, and directories report size 0.
void get_fileinfo(FF_DIR *dp, FILINFO *fno) {
    FATFS *fs = dp->obj.fs;
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    if (is_exfat(fs)) {
        const BYTE *d = fs->dirbuf;
        WCHAR name[FF_MAX_LFN + 1];
        UINT nl = d[XDIR_NumName];
        for (UINT i = 0; i < nl; i++) {
            name[i] = ld16(d + (2 + i / 15) * SZDIRE + 2 + (i % 15) * 2);
        }
        utf16_to_utf8(name, nl, fno->fname, sizeof(fno->fname));
        fno->fattrib = (BYTE)(ld16(d + XDIR_Attr) & 0x37);
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld64(d + XDIR_FileSize);
        fno->ftime = ld16(d + XDIR_ModTime);
        fno->fdate = ld16(d + XDIR_ModTime + 2);
        return;
    }
    const BYTE *dir = dp->dir;
    // Only then does the long name in dirbuf belong to this entry.
    if (dp->blk_ofs != 0xFFFFFFFF) {
        WCHAR name[FF_MAX_LFN + 1];
        UINT n = 0;
        while (n < FF_MAX_LFN && lfn_at(fs, n) != 0) {
            name[n] = lfn_at(fs, n);
            n++;
        }
        // A long name that cannot be converted is dropped, and the short name below takes its
        // place.
        if (!utf16_to_utf8(name, n, fno->fname, sizeof(fno->fname))) {
            fno->fname[0] = 0;
        }
    }
    sfn_text(dir, fno->altname, sizeof(fno->altname), false);
    if (fno->fname[0] == 0) {
        sfn_text(dir, fno->fname, sizeof(fno->fname), true);
    }
    fno->fattrib = dir[DIR_Attr] & 0x3F;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(dir + DIR_FileSize);
    fno->ftime = ld16(dir + DIR_ModTime);
    fno->fdate = ld16(dir + DIR_ModTime + 2);
}

namespace {

// A slice of a path: s points into the caller's string and is not terminated at len.
struct Comp {
    const TCHAR *s;
    UINT len;
};

// Next component of p (skipping separators); false at the end.
bool next_comp(const TCHAR **p, Comp *c) {
    const TCHAR *s = *p;
    // Runs of separators count as one and a trailing one adds nothing, so "a//b/" gives just a and
    // b.
    while (*s == '/' || *s == '\\') {
        s++;
    }
    if (*s == 0) {
        *p = s;
        return false;
    }
    const TCHAR *e = s;
    while (*e && *e != '/' && *e != '\\') {
        e++;
    }
    c->s = s;
    c->len = (UINT)(e - s);
    *p = e;
    return true;
}

bool is_dot(const Comp &c) { return c.len == 1 && c.s[0] == '.'; }
bool is_dotdot(const Comp &c) { return c.len == 2 && c.s[0] == '.' && c.s[1] == '.'; }

// Whether the component just read is cancelled by a later "..".
bool cancelled(const TCHAR *rest) {
    // bal counts later names not yet taken back by a "..". In "a/b/../../c", the rest after a goes
    // b (1), ".." (0), ".." at 0, so a is cancelled; b is cancelled by the first ".." and c stays.
    int bal = 0;
    Comp c;
    while (next_comp(&rest, &c)) {
        if (is_dot(c)) {
            continue;
        }
        if (is_dotdot(c)) {
            if (bal == 0) {
                return true;
            }
            bal--;
        } else {
            bal++;
        }
    }
    return false;
}

}  // namespace

// Turns dp from the entry just found into the directory that entry names; a plain file is
// FR_NO_PATH. dp's position still belongs to the parent afterwards, so dir_sdi or dir_find has to
// follow.
FRESULT enter_dir(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    FFOBJID *o = &dp->obj;
    if (is_exfat(fs)) {
        const BYTE *d = fs->dirbuf;
        if (!(ld16(d + XDIR_Attr) & AM_DIR)) {
            return FR_NO_PATH;
        }
        // Where the parent lies is saved before init_alloc_info overwrites the same fields;
        // open_container needs it to update this directory's entry later.
        o->c_scl = o->sclust;
        o->c_stat = o->stat;
        o->c_size = o->objsize;
        o->c_ofs = dp->blk_ofs;
        init_alloc_info(fs, o);
        if (o->sclust < 2 || o->sclust >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        return FR_OK;
    }
    if (!(dp->dir[DIR_Attr] & AM_DIR)) {
        return FR_NO_PATH;
    }
    DWORD cl = ld_clust(fs, dp->dir);
    if (cl == 0) {
        init_dir_obj(dp, fs);  // ".." of a first-level directory: the root
        return FR_OK;
    }
    if (cl < 2 || cl >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    o->sclust = cl;
    // Just a non-zero mark that tells is_root this is not the root.
    o->c_scl = 1;
    return FR_OK;
}

// s may run on into the rest of the path, as components are not terminated. Dot names are refused
// because follow_path has already resolved them by text.
FRESULT lookup_comp(FF_DIR *dp, const TCHAR *s) {
    const TCHAR *p = s;
    FRESULT res = create_name(dp, &p);
    if (res != FR_OK) {
        return res;
    }
    if (dp->fn[11] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    return dir_find(dp);
}

// Resolves path and leaves dp on its last entry. FR_NO_FILE means only the last name is missing,
// with dp still being its parent directory, ready for dir_register; a missing directory earlier is
// FR_NO_PATH. A path that names the root or a current-directory level gives FR_OK with NS_NONAME.
// met reports whether a directory entered on the way starts at cluster avoid; the last component
// itself is not tested.
FRESULT follow_path(FF_DIR *dp, const TCHAR *path, DWORD avoid, bool *met) {
    FATFS *fs = dp->obj.fs;
    init_dir_obj(dp, fs);
    bool abs = *path == '/' || *path == '\\';
    // Lexical "..": those not matched inside the path climb out of the current directory.
    UINT up = 0, depth = 0;
    {
        const TCHAR *q = path;
        Comp c;
        while (next_comp(&q, &c)) {
            if (is_dot(c)) {
                continue;
            }
            if (is_dotdot(c)) {
                if (depth > 0) {
                    depth--;
                } else {
                    up++;
                }
            } else {
                depth++;
            }
        }
    }
    UINT ncwd = 0;
    if (!abs) {
        const TCHAR *q = fs->cwd;
        Comp c;
        while (next_comp(&q, &c)) {
            ncwd++;
        }
        // With the current directory "a/b/c" and the path "../../x", up is 2 and depth 1, so only
        // a is kept and the result is a/x. Climbing above the root stops at the root.
        ncwd = ncwd > up ? ncwd - up : 0;
    }
    UINT total = ncwd + depth;
    if (met) {
        *met = false;
    }
    if (total == 0) {
        dp->fn[11] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    UINT done = 0;
    const TCHAR *q = fs->cwd;
    Comp c;
    FRESULT res = FR_OK;
    // The current directory is kept as text and walked again from the root on each relative
    // lookup.
    for (UINT i = 0; i < ncwd && next_comp(&q, &c); i++) {
        res = lookup_comp(dp, c.s);
        if (res == FR_OK) {
            res = enter_dir(dp);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_NO_PATH : res;
        }
        if (met && dp->obj.sclust == avoid) {
            *met = true;
        }
        done++;
    }
    if (depth == 0) {
        dp->fn[11] = NS_NONAME;  // the path names the directory reached so far
        return dir_sdi(dp, 0);
    }
    q = path;
    while (next_comp(&q, &c)) {
        // Cancelled names are never looked up, so "gone/../x" finds x even if gone does not exist.
        if (is_dot(c) || is_dotdot(c) || cancelled(q)) {
            continue;
        }
        res = lookup_comp(dp, c.s);
        // total was counted by the same rules, so this is the last component; the FR_INT_ERR at
        // the end is met only if the two disagree.
        if (++done == total) {
            dp->fn[11] |= NS_LAST;
            return res;
        }
        if (res == FR_OK) {
            res = enter_dir(dp);
        }
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_NO_PATH : res;
        }
        if (met && dp->obj.sclust == avoid) {
            *met = true;
        }
    }
    return FR_INT_ERR;
}

// Writes the absolute form of path to out without touching the disk, in the form of fs->cwd: no
// leading '/', and "" for the root. From "a/b", the path "../c/./d" gives "a/c/d". When it returns
// false, out may hold an unterminated part of the result.
bool canon_path(FATFS *fs, const TCHAR *path, TCHAR *out, UINT len) {
    bool abs = *path == '/' || *path == '\\';
    UINT up = 0, depth = 0;
    const TCHAR *q = path;
    Comp c;
    while (next_comp(&q, &c)) {
        if (is_dot(c)) {
            continue;
        }
        if (is_dotdot(c)) {
            if (depth > 0) {
                depth--;
            } else {
                up++;
            }
        } else {
            depth++;
        }
    }
    UINT o = 0;
    auto append = [&](const Comp &k) {
        // Counts the separator needed before all but the first name, and >= keeps one byte free
        // for the terminator.
        if (o + (o ? 1 : 0) + k.len >= len) {
            return false;
        }
        if (o) {
            out[o++] = '/';
        }
        memcpy(out + o, k.s, k.len);
        o += k.len;
        return true;
    };
    if (!abs) {
        UINT ncwd = 0;
        q = fs->cwd;
        while (next_comp(&q, &c)) {
            ncwd++;
        }
        UINT keep = ncwd > up ? ncwd - up : 0;
        q = fs->cwd;
        for (UINT i = 0; i < keep && next_comp(&q, &c); i++) {
            if (!append(c)) {
                return false;
            }
        }
    }
    q = path;
    while (next_comp(&q, &c)) {
        if (is_dot(c) || is_dotdot(c) || cancelled(q)) {
            continue;
        }
        if (!append(c)) {
            return false;
        }
    }
    // Needed for paths that resolve to the root: nothing is appended then, so the length has not
    // been tested yet.
    if (len == 0) {
        return false;
    }
    out[o] = 0;
    return true;
}

}  // namespace ff
