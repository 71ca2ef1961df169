// Cluster chains: FAT entries of the three widths, the exFAT allocation
// bitmap, and contiguous exFAT objects that have no FAT chain at all.
// Every walk is bounded by the cluster count, so a looped FAT ends in an
// error instead of a hang.
#include "extmod/fatfs/ff_internal.h"

namespace ff {

// A cluster of 8 sectors gives 8 * 512 = 4096 bytes.
DWORD clust_size_bytes(const FATFS *fs) { return (DWORD)fs->csize * SS; }

// Data clusters are numbered from 2, so with csize 8 cluster 5 starts at database + 24. A number
// out of range gives 0, which callers must not take for a data sector.
LBA_t clst2sect(const FATFS *fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return 0;
    }
    return fs->database + (LBA_t)fs->csize * (clst - 2);
}

namespace {

// The raw FAT entry (masked to its width), or GF_ERR.
DWORD fat_entry(FATFS *fs, DWORD clst) {
    switch (fs->fs_type) {
        case FS_FAT12: {
            // An entry takes one and a half bytes. Cluster 5 starts at byte 7 and, being odd, uses
            // the upper 12 bits of bytes 7 and 8; an even cluster uses the lower 12.
            UINT bc = clst + clst / 2;
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) {
                return GF_ERR;
            }
            // The low byte is saved before the window moves, as an entry can straddle two sectors:
            // cluster 341 has its bytes at 511 and 512.
            UINT lo = fs->win[bc % SS];
            bc++;
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) {
                return GF_ERR;
            }
            UINT w = lo | (fs->win[bc % SS] << 8);
            return (clst & 1) ? w >> 4 : w & 0xFFF;
        }
        case FS_FAT16:
            if (move_window(fs, fs->fatbase + clst / (SS / 2)) != FR_OK) {
                return GF_ERR;
            }
            // A sector holds 256 entries, so cluster 300 lies in the second FAT sector at byte 44
            // * 2 = 88.
            return ld16(fs->win + clst % (SS / 2) * 2);
        case FS_FAT32:
            if (move_window(fs, fs->fatbase + clst / (SS / 4)) != FR_OK) {
                return GF_ERR;
            }
            // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
            return ld32(fs->win + clst % (SS / 4) * 4) & 0x0FFFFFFF;
        default: {
            if (move_window(fs, fs->fatbase + clst / (SS / 4)) != FR_OK) {
                return GF_ERR;
            }
            // Folded to the FAT32 range so that no entry reads as GF_ERR.
            DWORD v = ld32(fs->win + clst % (SS / 4) * 4);
            // The end mark 0xFFFFFFFF becomes 0x0FFFFFFF and the bad mark 0xFFFFFFF7 becomes
            // 0x0FFFFFF7.
            return v >= 0x0FFFFFF0 ? 0x0FFFFFF0 | (v & 0xF) : v;
        }
    }
}

// The lowest value that ends a chain. exFAT can share the FAT32 limit because fat_entry has
// already folded its marks.
DWORD eoc_floor(const FATFS *fs) {
    switch (fs->fs_type) {
        case FS_FAT12: return 0xFF8;
        case FS_FAT16: return 0xFFF8;
        default: return 0x0FFFFFF8;
    }
}

// exFAT bitmap: the bit of cluster `clst`.
FRESULT bitmap_bit(FATFS *fs, DWORD clst, BYTE **byte, BYTE *mask) {
    // Bit 0 stands for cluster 2. Cluster 5000 is bit 4998: byte 624, which is byte 112 of the
    // second bitmap sector, bit 6. The returned pointer leads into the window and holds only until
    // the window moves.
    DWORD idx = clst - 2;
    if (move_window(fs, fs->bitbase + idx / 8 / SS) != FR_OK) {
        return FR_DISK_ERR;
    }
    *byte = fs->win + idx / 8 % SS;
    *mask = (BYTE)(1u << (idx % 8));
    return FR_OK;
}

// Sets or clears `n` bits from `clst`; a bit already in the wanted state
// means two objects claim a cluster.
FRESULT change_bitmap(FATFS *fs, DWORD clst, DWORD n, bool set) {
    for (; n > 0; n--, clst++) {
        BYTE *b, m;
        if (clst < 2 || clst >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        FRESULT res = bitmap_bit(fs, clst, &b, &m);
        if (res != FR_OK) {
            return res;
        }
        // Past this test the bit is known to be in the opposite state, so the xor below sets or
        // clears it as asked.
        if (((*b & m) != 0) == set) {
            return FR_INT_ERR;
        }
        *b ^= m;
        fs->wflag = 1;
    }
    return FR_OK;
}

// First free cluster at or after `start`, wrapping around; 0 when full.
DWORD find_free(FATFS *fs, DWORD start) {
    if (start < 2 || start >= fs->n_fatent) {
        start = 2;
    }
    DWORD c = start;
    // One pass over all n_fatent - 2 clusters, so a full volume ends the search after a single
    // round.
    for (DWORD i = 0; i < fs->n_fatent - 2; i++) {
        if (is_exfat(fs)) {
            BYTE *b, m;
            if (bitmap_bit(fs, c, &b, &m) != FR_OK) {
                return GF_ERR;
            }
            // Skipping needs a byte boundary and a byte that lies wholly within the cluster range.
            // With the loop's own step, i advances by 8, just like c.
            if (*b == 0xFF && (c - 2) % 8 == 0 && c + 8 <= fs->n_fatent) {
                c += 8;  // a full byte: skip it
                i += 7;
                if (c >= fs->n_fatent) {
                    c = 2;
                }
                continue;
            }
            if (!(*b & m)) {
                return c;
            }
        } else {
            DWORD v = fat_entry(fs, c);
            if (v == GF_ERR) {
                return v;
            }
            if (v == 0) {
                return c;
            }
        }
        if (++c >= fs->n_fatent) {
            c = 2;
        }
    }
    return 0;
}

// Keeps the search hint and the free count in step with the allocation. A count above n_fatent - 2
// cannot be real and means unknown, so it is left alone. For a freed cluster ncl is not used.
void note_alloc(FATFS *fs, DWORD ncl, bool freed) {
    if (!freed) {
        fs->last_clst = ncl;
    }
    if (fs->free_clst <= fs->n_fatent - 2) {
        if (freed) {
            if (fs->free_clst < fs->n_fatent - 2) {
                fs->free_clst++;
            }
        } else if (fs->free_clst > 0) {
            fs->free_clst--;
        }
    }
    fs->fsi_flag |= 1;
}

}  // namespace

// Gives the cluster after clst, EOC at the end, 0 if the entry is free, GF_BAD for a value that
// makes no sense and GF_ERR if the disk fails. Callers must tell these apart before using the
// result as a cluster.
DWORD get_fat(FFOBJID *obj, DWORD clst) {
    FATFS *fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) {
        return GF_BAD;
    }
    if (is_exfat(fs) && (obj->stat & 2)) {
        // Contiguous: the object's clusters follow each other.
        QWORD n = (obj->objsize + clust_size_bytes(fs) - 1) / clust_size_bytes(fs);
        // The size is rounded up to whole clusters: 10000 bytes at 4096 each make 3. Starting at
        // cluster 20, 20 leads to 21, 21 to 22, and 22 to EOC; 23 is outside the object.
        if (clst < obj->sclust || clst - obj->sclust >= n) {
            return GF_BAD;
        }
        return clst - obj->sclust + 1 >= n ? EOC : clst + 1;
    }
    DWORD v = fat_entry(fs, clst);
    if (v == GF_ERR || v == 0) {
        return v;
    }
    if (v >= eoc_floor(fs)) {
        return EOC;
    }
    return v >= 2 && v < fs->n_fatent ? v : GF_BAD;
}

// Writes one entry into the window and marks it changed. Clusters below 2 or beyond the volume are
// refused, so the reserved first entries cannot be overwritten.
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            UINT bc = clst + clst / 2;
            val &= 0xFFF;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            BYTE *p = fs->win + bc % SS;
            *p = (clst & 1) ? (BYTE)((*p & 0x0F) | (val << 4)) : (BYTE)val;
            // The flag is needed before the second move: when the entry straddles two sectors, the
            // first byte would otherwise be lost as the window changes.
            fs->wflag = 1;
            bc++;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            p = fs->win + bc % SS;
            *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
            break;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (SS / 2));
            if (res != FR_OK) {
                return res;
            }
            st16(fs->win + clst % (SS / 2) * 2, (WORD)val);
            break;
        default: {
            res = move_window(fs, fs->fatbase + clst / (SS / 4));
            if (res != FR_OK) {
                return res;
            }
            BYTE *p = fs->win + clst % (SS / 4) * 4;
            if (fs->fs_type == FS_FAT32) {
                // The reserved top four bits keep the value they have on disk.
                val = (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000);
            } else if (val == EOC) {
                val = 0xFFFFFFFF;
            }
            st32(p, val);
            break;
        }
    }
    fs->wflag = 1;
    return FR_OK;
}

// Turns a contiguous object into a chained one by writing the FAT entries it has done without. The
// count comes from objsize, which must therefore cover the object's clusters. The stat bit is
// cleared only after the last entry is written, since get_fat trusts the FAT from then on.
FRESULT fill_first_chain(FFOBJID *obj) {
    FATFS *fs = obj->fs;
    if (!(obj->stat & 2)) {
        return FR_OK;
    }
    QWORD n = (obj->objsize + clust_size_bytes(fs) - 1) / clust_size_bytes(fs);
    for (QWORD i = 0; i < n; i++) {
        DWORD cl = obj->sclust + (DWORD)i;
        FRESULT res = put_fat(fs, cl, i + 1 == n ? EOC : cl + 1);
        if (res != FR_OK) {
            return res;
        }
    }
    obj->stat &= (BYTE)~2;
    return FR_OK;
}

// Starts a chain when clst is 0, otherwise extends the one that ends at clst. Returns the cluster
// to use, 0 when the volume is full, or GF_BAD or GF_ERR; callers check for all three.
DWORD create_chain(FFOBJID *obj, DWORD clst) {
    FATFS *fs = obj->fs;
    DWORD scl;
    if (clst == 0) {
        scl = fs->last_clst;
    } else {
        DWORD cs = get_fat(obj, clst);
        if (cs == GF_ERR || cs == 0 || cs == GF_BAD) {
            return cs == GF_ERR ? cs : GF_BAD;
        }
        if (cs != EOC) {
            return cs;  // the chain already goes on
        }
        scl = clst;
    }
    if (fs->free_clst == 0) {
        return 0;
    }
    // The search begins right behind the previous cluster, which keeps files together and lets
    // exFAT objects stay contiguous.
    DWORD ncl = find_free(fs, scl >= 2 && scl < fs->n_fatent ? scl + 1 : 2);
    if (ncl == 0 || ncl == GF_ERR) {
        return ncl;
    }
    FRESULT res;
    if (is_exfat(fs)) {
        res = change_bitmap(fs, ncl, 1, true);
        if (res != FR_OK) {
            return res == FR_DISK_ERR ? GF_ERR : GF_BAD;
        }
        if (clst == 0 && (obj->stat & 2)) {
            note_alloc(fs, ncl, false);
            return ncl;  // the start of a contiguous object: no FAT entry
        }
        if (clst != 0 && (obj->stat & 2)) {
            if (ncl == clst + 1) {
                note_alloc(fs, ncl, false);
                return ncl;  // still contiguous: no FAT entries needed
            }
            // The new cluster is not adjacent, so the existing part needs real FAT entries before
            // the link below can join on to it.
            res = fill_first_chain(obj);
            if (res != FR_OK) {
                return res == FR_DISK_ERR ? GF_ERR : GF_BAD;
            }
        }
    }
    // The new cluster gets its end mark before clst is linked to it, so the chain has an end at
    // each step.
    res = put_fat(fs, ncl, EOC);
    if (res == FR_OK && clst != 0) {
        res = put_fat(fs, clst, ncl);
    }
    if (res != FR_OK) {
        return res == FR_DISK_ERR ? GF_ERR : GF_BAD;
    }
    note_alloc(fs, ncl, false);
    return ncl;
}

// Frees the clusters from clst to the end of the object. pclst is the cluster before clst and
// becomes the new end, or 0 when nothing is kept; a contiguous object has no FAT entries and
// ignores it.
FRESULT remove_chain(FFOBJID *obj, DWORD clst, DWORD pclst) {
    FATFS *fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    if (is_exfat(fs) && (obj->stat & 2)) {
        QWORD n = (obj->objsize + clust_size_bytes(fs) - 1) / clust_size_bytes(fs);
        if (clst < obj->sclust || clst - obj->sclust >= n) {
            return FR_INT_ERR;
        }
        // For an object of 3 clusters from 20, freeing from 21 gives 20 + 3 - 21 = 2 clusters.
        DWORD cnt = (DWORD)(obj->sclust + n - clst);
        res = change_bitmap(fs, clst, cnt, false);
        if (res != FR_OK) {
            return res;
        }
        for (DWORD i = 0; i < cnt; i++) {
            note_alloc(fs, 0, true);
        }
        return FR_OK;
    }
    // The kept part is ended first, so it does not lead into freed clusters if the loop below
    // stops early.
    if (pclst != 0) {
        res = put_fat(fs, pclst, EOC);
        if (res != FR_OK) {
            return res;
        }
    }
    for (DWORD steps = 0; steps < fs->n_fatent; steps++) {
        // The successor is read before the entry is cleared, because clearing it erases the only
        // link to the rest.
        DWORD nxt = get_fat(obj, clst);
        if (nxt == GF_ERR) {
            return FR_DISK_ERR;
        }
        if (nxt == 0 || nxt == GF_BAD) {
            return FR_INT_ERR;
        }
        // On exFAT the bitmap alone says what is free, so the old FAT entry may stay; it is
        // rewritten when the cluster joins a chain again.
        if (is_exfat(fs)) {
            res = change_bitmap(fs, clst, 1, false);
        } else {
            res = put_fat(fs, clst, 0);
        }
        if (res != FR_OK) {
            return res;
        }
        note_alloc(fs, 0, true);
        if (nxt == EOC) {
            return FR_OK;
        }
        clst = nxt;
    }
    return FR_INT_ERR;  // the chain loops
}

// Counts clear bits on exFAT and zero entries on the FAT types. nfree is written only on success.
FRESULT count_free(FATFS *fs, DWORD *nfree) {
    DWORD n = 0;
    if (is_exfat(fs)) {
        DWORD total = fs->n_fatent - 2;
        for (DWORD i = 0; i < total;) {
            if (move_window(fs, fs->bitbase + i / 8 / SS) != FR_OK) {
                return FR_DISK_ERR;
            }
            BYTE b = fs->win[i / 8 % SS];
            // The inner loop also stops at total, so spare bits in the last byte are not counted:
            // with 20 clusters, only 4 bits of the third byte are read.
            for (UINT k = 0; k < 8 && i < total; k++, i++) {
                if (!(b & (1u << k))) {
                    n++;
                }
            }
        }
    } else {
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v = fat_entry(fs, c);
            if (v == GF_ERR) {
                return FR_DISK_ERR;
            }
            if (v == 0) {
                n++;
            }
        }
    }
    *nfree = n;
    return FR_OK;
}

}  // namespace ff
