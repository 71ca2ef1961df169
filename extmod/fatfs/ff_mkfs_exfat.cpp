// exFAT formatting: boot region with its checksum sector (and the backup
// copy), the FAT, the allocation bitmap, the compressed up-case table and the
// root directory that names both.
#include "extmod/fatfs/ff_internal.h"

namespace ff {

namespace {

// The up-case table as a stream of 16-bit units: identity runs are written
// as 0xFFFF followed by the run length.
struct UpcaseStream {
    DWORD c = 0;
    DWORD pending = 0x10000;  // a run length still to emit, 0x10000 = none

    // A run takes two calls, 0xFFFF first and then the length held in pending. The length goes out
    // before the end test, because the last run can leave c at 0x10000 with its length still owed.
    bool next(WCHAR *out) {
        if (pending != 0x10000) {
            *out = (WCHAR)pending;
            pending = 0x10000;
            return true;
        }
        if (c > 0xFFFF) {
            return false;
        }
        WCHAR u = (c >= 0xD800 && c <= 0xDFFF) ? (WCHAR)c : wupper((WCHAR)c);
        if (u == c) {
            DWORD e = c;
            // The scan stops at 0xFFFF characters so that the length fits the one 16-bit unit
            // after the marker.
            while (e <= 0xFFFF && e - c < 0xFFFF &&
                   ((e >= 0xD800 && e <= 0xDFFF) || wupper((WCHAR)e) == e)) {
                e++;
            }
            DWORD run = e - c;
            // A run of one is shorter as the plain character, so it falls through. U+FFFF on its
            // own would read as a run marker, so it goes out as 0xFFFF, 1.
            if (run >= 2 || c == 0xFFFF) {
                *out = 0xFFFF;
                pending = run;
                c = e;
                return true;
            }
        }
        *out = u;
        c++;
        return true;
    }
};

// Rotates the sum right by one bit and adds the byte, wrapping at 32 bits: sum 1 and byte 2 give
// 0x80000002.
DWORD sum32(DWORD sum, BYTE b) { return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b; }

}  // namespace

// Runs the whole stream without storing it, because the layout and the directory entry need its
// size and checksum. Each unit is summed low byte first, as it lies on disk.
void upcase_table_info(DWORD *size, DWORD *sum) {
    UpcaseStream us;
    WCHAR w;
    DWORD n = 0, s = 0;
    while (us.next(&w)) {
        s = sum32(sum32(s, (BYTE)w), (BYTE)(w >> 8));
        n += 2;
    }
    *size = n;
    *sum = s;
}

FRESULT mkfs_exfat(const MkfsTarget &t, DWORD spc) {
    BYTE *b = t.buf;
    LBA_t sz = t.sz_vol;
    if (sz < 0x800) {
        return FR_MKFS_ABORTED;  // exFAT needs a volume of at least 1 MiB
    }
    if (spc == 0) {
        // With 512-byte sectors this gives 4 KiB clusters up to 256 MiB, 32 KiB up to 32 GiB and
        // 128 KiB above.
        spc = sz <= 0x80000 ? 8 : sz <= 0x4000000 ? 64 : 256;
    }
    if (spc > 0x8000) {
        return FR_INVALID_PARAMETER;
    }
    BYTE shift = 0;
    // Only the exponent goes into the boot sector, so spc has to be a power of two: 8 gives shift
    // 3.
    while ((1u << shift) < spc) {
        shift++;
    }
    const DWORD fatofs = 32;
    // nmax leaves out the room the FAT itself takes, so the FAT comes out large enough for the
    // final count n. With sz 2048 and spc 8, nmax is 252, fatlen 2, heap 40 and n 251.
    QWORD nmax = (sz - fatofs) / spc;
    DWORD fatlen = (DWORD)(((nmax + 2) * 4 + SS - 1) / SS);
    QWORD heap = ((QWORD)fatofs + fatlen + spc - 1) / spc * spc;
    if (heap + spc * 4 > sz) {
        return FR_MKFS_ABORTED;
    }
    DWORD n = (DWORD)((sz - heap) / spc);
    DWORD csz = spc * SS;
    DWORD bmbytes = (n + 7) / 8;
    DWORD nb = (bmbytes + csz - 1) / csz;
    DWORD ucsize, ucsum;
    upcase_table_info(&ucsize, &ucsum);
    DWORD nu = (ucsize + csz - 1) / csz;
    DWORD used = nb + nu + 1;
    if (used + 1 > n) {
        return FR_MKFS_ABORTED;
    }
    DWORD root = 2 + nb + nu;
    auto clsect = [&](DWORD cl) { return (LBA_t)(heap + (QWORD)(cl - 2) * spc); };

    // Boot region (sectors 0-11) and its backup (12-23).
    DWORD bsum = 0;
    // The sectors must be built in ascending order: bsum grows over sectors 0 to 10, and sector 11
    // is then filled with it. Main and backup copies are written from the same buffer, so they
    // match.
    for (UINT s = 0; s < 12; s++) {
        memset(b, 0, SS);
        if (s == 0) {
            b[0] = 0xEB;
            b[1] = 0x76;
            b[2] = 0x90;
            memcpy(b + 3, "EXFAT   ", 8);
            st64(b + 64, t.b_vol);
            st64(b + 72, sz);
            st32(b + 80, fatofs);
            st32(b + 84, fatlen);
            st32(b + 88, (DWORD)heap);
            st32(b + 92, n);
            st32(b + 96, root);
            st32(b + 100, make_volid());
            st16(b + 104, 0x0100);
            b[108] = 9;
            b[109] = shift;
            b[110] = 1;
            b[111] = 0x80;
            b[112] = 0xFF;  // percent in use: not kept up to date, so "unknown"
            b[120] = 0xF4;
            b[121] = 0xEB;
            b[122] = 0xFD;
            st16(b + 510, 0xAA55);
        } else if (s <= 8) {
            st32(b + 508, 0xAA550000);
        }
        if (s == 11) {
            for (UINT i = 0; i < SS; i += 4) {
                st32(b + i, bsum);
            }
        } else {
            for (UINT i = 0; i < SS; i++) {
                // The volume flags (106, 107) and the percentage in use (112) may change while the
                // volume is in use, so they stay out of the checksum.
                if (s == 0 && (i == 106 || i == 107 || i == 112)) {
                    continue;
                }
                bsum = sum32(bsum, b[i]);
            }
        }
        FRESULT res = write_sector(t, s);
        if (res == FR_OK) {
            res = write_sector(t, s + 12);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    for (UINT s = 24; s < fatofs; s++) {
        memset(b, 0, SS);
        FRESULT res = write_sector(t, s);
        if (res != FR_OK) {
            return res;
        }
    }

    // FAT: media entries, then the chains of bitmap, up-case table and root.
    for (DWORD s = 0; s < fatlen; s++) {
        memset(b, 0, SS);
        for (DWORD k = 0; k < SS / 4; k++) {
            DWORD e = s * (SS / 4) + k;
            DWORD v = 0;
            if (e == 0) {
                v = 0xFFFFFFF8;
            } else if (e == 1) {
                v = 0xFFFFFFFF;
            } else if (e >= 2 && e < 2 + used) {
                bool last = e == 2 + nb - 1 || e == 2 + nb + nu - 1 || e == root;
                // The three chains lie one after another, each ending in 0xFFFFFFFF. With nb 1 and
                // nu 2, entry 2 ends the bitmap, 3 points to 4, 4 ends the table and 5 is the
                // root.
                v = last ? 0xFFFFFFFF : e + 1;
            } else if (e >= 2 + used) {
                break;
            }
            st32(b + k * 4, v);
        }
        FRESULT res = write_sector(t, fatofs + s);
        if (res != FR_OK) {
            return res;
        }
    }
    // Allocation bitmap.
    for (DWORD s = 0; s < nb * spc; s++) {
        memset(b, 0, SS);
        for (DWORD i = 0; i < SS * 8; i++) {
            // Bit 0 stands for cluster 2, and bits fill each byte from the low end: 4 used
            // clusters give a first byte of 0x0F.
            DWORD bit = s * SS * 8 + i;
            if (bit >= used) {
                break;
            }
            b[i / 8] |= (BYTE)(1u << (i % 8));
        }
        FRESULT res = write_sector(t, clsect(2) + s);
        if (res != FR_OK) {
            return res;
        }
    }
    // Up-case table.
    {
        UpcaseStream us;
        WCHAR w;
        bool more = true;
        for (DWORD s = 0; s < nu * spc; s++) {
            memset(b, 0, SS);
            for (UINT i = 0; i < SS && more; i += 2) {
                more = us.next(&w);
                if (more) {
                    st16(b + i, w);
                }
            }
            FRESULT res = write_sector(t, clsect(2 + nb) + s);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    // Root directory: the bitmap and up-case table entries.
    for (DWORD s = 0; s < spc; s++) {
        memset(b, 0, SS);
        if (s == 0) {
            // Both entries hold the first cluster at offset 20 and the length in bytes at 24. The
            // zeros after them end the directory, which is where the walk in mount_exfat stops.
            b[0] = ET_BITMAP;
            st32(b + 20, 2);
            st64(b + 24, bmbytes);
            BYTE *u = b + SZDIRE;
            u[0] = ET_UPCASE;
            st32(u + 4, ucsum);
            st32(u + 20, 2 + nb);
            st64(u + 24, ucsize);
        }
        FRESULT res = write_sector(t, clsect(root) + s);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

}  // namespace ff
