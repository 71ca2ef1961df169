// Names: UTF-8 at the interface, UTF-16 on disk, the 8.3 short name with its
// case bits and numeric tail, and the checksums and hashes that tie long
// names to their entries.
#include "extmod/fatfs/ff_internal.h"

namespace ff {

// Returns one code point and moves *p past it; on bad input it returns 0xFFFFFFFF and leaves *p
// alone. The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
DWORD utf8_decode(const TCHAR **p) {
    const BYTE *s = (const BYTE *)*p;
    DWORD c = s[0];
    UINT n;
    if (c < 0x80) {
        n = 0;
    } else if ((c & 0xE0) == 0xC0) {
        c &= 0x1F;
        n = 1;
    } else if ((c & 0xF0) == 0xE0) {
        c &= 0x0F;
        n = 2;
    } else if ((c & 0xF8) == 0xF0) {
        c &= 0x07;
        n = 3;
    } else {
        return 0xFFFFFFFF;
    }
    for (UINT i = 1; i <= n; i++) {
        // The terminating zero fails this test too, so a sequence cut short at the end of the
        // string is never read past it.
        if ((s[i] & 0xC0) != 0x80) {
            return 0xFFFFFFFF;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    static constexpr DWORD min_of[4] = {0, 0x80, 0x800, 0x10000};
    // min_of refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (c < min_of[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    *p += n + 1;
    return c;
}

bool utf16_to_utf8(const WCHAR *s, UINT n, TCHAR *buf, UINT len) {
    UINT o = 0;
    for (UINT i = 0; i < n; i++) {
        DWORD c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';  // a lone surrogate on disk
        }
        BYTE tmp[4];
        UINT k;
        if (c < 0x80) {
            tmp[0] = (BYTE)c;
            k = 1;
        } else if (c < 0x800) {
            tmp[0] = (BYTE)(0xC0 | (c >> 6));
            tmp[1] = (BYTE)(0x80 | (c & 0x3F));
            k = 2;
        } else if (c < 0x10000) {
            tmp[0] = (BYTE)(0xE0 | (c >> 12));
            tmp[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            tmp[2] = (BYTE)(0x80 | (c & 0x3F));
            k = 3;
        } else {
            tmp[0] = (BYTE)(0xF0 | (c >> 18));
            tmp[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
            tmp[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            tmp[3] = (BYTE)(0x80 | (c & 0x3F));
            k = 4;
        }
        // Using >= keeps a byte for the terminator, so len 4 holds three ASCII letters. A name
        // that does not fit leaves an empty string, not a cut one.
        if (o + k >= len) {
            if (len > 0) {
                buf[0] = 0;
            }
            return false;
        }
        memcpy(buf + o, tmp, k);
        o += k;
    }
    if (len == 0) {
        return false;
    }
    buf[o] = 0;
    return true;
}

UINT lfn_len(const WCHAR *s) {
    UINT n = 0;
    while (s[n] != 0) {
        n++;
    }
    return n;
}

BYTE sum_sfn(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// Hashes the upper-cased name, low byte before high, so names that differ only in case get the
// same value.
WORD xname_sum(const WCHAR *name) {
    WORD sum = 0;
    for (; *name; name++) {
        WCHAR c = wupper(*name);
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (c & 0xFF));
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (c >> 8));
    }
    return sum;
}

// dir must hold the whole entry set in one block: the primary entry plus the number of secondary
// ones it states. The two bytes of the stored checksum are left out, so the result does not depend
// on them.
WORD xdir_sum(const BYTE *dir) {
    UINT szblk = (dir[XDIR_NumSec] + 1) * SZDIRE;
    WORD sum = 0;
    for (UINT i = 0; i < szblk; i++) {
        if (i == XDIR_SetSum || i == XDIR_SetSum + 1) {
            continue;
        }
        sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + dir[i]);
    }
    return sum;
}

namespace {

// The c < 0x80 test keeps strchr from matching on the low byte of a larger code point, and c <
// 0x20 has already caught 0, which strchr would find as the terminator.
bool is_bad_char(DWORD c) { return c < 0x20 || c == 0x7F || (c < 0x80 && strchr("*:<>|\"?", (int)c) != nullptr); }

// Appends the characters of lfn[from, to) to the short name at fn[pos, pos+max).
// `lower`/`upper` report ASCII letters of each case; returns the flags NS_LOSS/NS_LFN.
BYTE sfn_part(const WCHAR *lfn, UINT from, UINT to, BYTE *fn, UINT max, bool *lower, bool *upper) {
    BYTE flags = 0;
    UINT n = 0;
    for (UINT i = from; i < to; i++) {
        WCHAR w = lfn[i];
        if (w == ' ' || w == '.') {
            flags |= NS_LOSS | NS_LFN;
            continue;
        }
        if (n >= max) {
            flags |= NS_LOSS | NS_LFN;
            break;
        }
        BYTE b;
        if (w < 0x80) {
            if (w >= 'a' && w <= 'z') {
                *lower = true;
                w = (WCHAR)(w - 32);
            } else if (w >= 'A' && w <= 'Z') {
                *upper = true;
            }
            if (strchr("+,;=[]", (int)w) != nullptr) {
                w = '_';
                flags |= NS_LOSS | NS_LFN;
            }
            b = (BYTE)w;
        } else {
            // Outside ASCII the long name carries the text: readers differ in
            // their short-name code page.
            flags |= NS_LFN;
            b = uni_to_cp437(wupper(w));
            if (b == 0 || (w >= 0xD800 && w <= 0xDFFF)) {
                b = '_';
                flags |= NS_LOSS;
            }
        }
        fn[n++] = b;
    }
    return flags;
}

}  // namespace

// Takes one path segment: the long name goes to fs->lfnbuf, the short name and its flags to
// dp->fn. *path ends on the separator or terminator, and stays unchanged if a character is refused
// or the name is too long.
FRESULT create_name(FF_DIR *dp, const TCHAR **path) {
    FATFS *fs = dp->obj.fs;
    WCHAR *lfn = fs->lfnbuf;
    const TCHAR *p = *path;
    UINT di = 0;
    while (*p != 0 && *p != '/' && *p != '\\') {
        DWORD c = utf8_decode(&p);
        if (c == 0xFFFFFFFF || is_bad_char(c)) {
            return FR_INVALID_NAME;
        }
        UINT units = c >= 0x10000 ? 2 : 1;
        if (di + units > FF_MAX_LFN) {
            return FR_INVALID_NAME;
        }
        if (units == 2) {
            lfn[di++] = (WCHAR)(0xD800 + ((c - 0x10000) >> 10));
            lfn[di++] = (WCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            lfn[di++] = (WCHAR)c;
        }
    }
    *path = p;
    BYTE *fn = dp->fn;
    // This has to come before trailing dots are stripped, or both names would end up empty and be
    // refused, as "..." is.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        memset(fn, ' ', 11);
        fn[11] = NS_DOT;
        return FR_OK;
    }
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        di--;  // trailing dots and spaces are not part of a FAT name
    }
    if (di == 0) {
        return FR_INVALID_NAME;
    }
    lfn[di] = 0;
    memset(fn, ' ', 11);
    fn[11] = 0;
    if (is_exfat(fs)) {
        return FR_OK;
    }
    UINT si = 0;
    BYTE flags = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        flags |= NS_LOSS | NS_LFN;
    }
    // The last dot starts the extension, and dot == di means there is none. "a.tar.gz" becomes
    // ATAR with GZ, its inner dot dropped by sfn_part; ".profile" has its leading dot skipped and
    // gets no extension.
    UINT dot = di;
    for (UINT i = di; i > si; i--) {
        if (lfn[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    bool bl = false, bu = false, el = false, eu = false;
    flags |= sfn_part(lfn, si, dot, fn, 8, &bl, &bu);
    if (dot < di) {
        flags |= sfn_part(lfn, dot + 1, di, fn + 8, 3, &el, &eu);
    }
    if (fn[0] == ' ') {
        fn[0] = '_';
        flags |= NS_LOSS | NS_LFN;
    }
    // A first byte equal to the deleted-entry mark is stored as 0x05, or the entry would read as
    // deleted.
    if (fn[0] == DDEM) {
        fn[0] = 0x05;
    }
    // One case bit covers the whole body and one the extension, so mixed case within either needs
    // a long name. "README.txt" needs only NS_EXT, while "ReadMe.txt" sets NS_LFN.
    if ((bl && bu) || (el && eu)) {
        flags |= NS_LFN;
    }
    if (!(flags & NS_LFN)) {
        if (bl) {
            flags |= NS_BODY;
        }
        if (el) {
            flags |= NS_EXT;
        }
    }
    fn[11] = flags;
    return FR_OK;
}

void gen_numname(BYTE *dst, const BYTE *src, const WCHAR *lfn, UINT seq) {
    memcpy(dst, src, 11);
    BYTE tail[8];
    UINT t = 0;
    if (seq > 4) {
        // Past the first few, a hash of the long name keeps tries few in
        // directories where many names share their first characters.
        DWORD h = 0;
        for (const WCHAR *w = lfn; *w; w++) {
            h = (h * 31 + *w) & 0xFFFFFF;
        }
        // seq 5 uses the plain hash and each later seq shifts it by an odd step, so 65536 tries
        // pass before a value repeats. Hash 0x1A2B turns LONGFILE into LO1A2B~1.
        h = (h + (seq - 5) * 0x9E37u) & 0xFFFF;
        for (UINT i = 0; i < 4; i++) {
            BYTE d = (BYTE)((h >> (12 - 4 * i)) & 0xF);
            dst[2 + i] = (BYTE)(d < 10 ? '0' + d : 'A' + d - 10);
        }
        // A one-letter body would leave a blank here, and the search below would put the tail on
        // it, over the hash digits.
        if (dst[1] == ' ') {
            dst[1] = '_';
        }
        seq = 1;
    }
    BYTE digits[7];
    UINT nd = 0;
    do {
        digits[nd++] = (BYTE)('0' + seq % 10);
        seq /= 10;
    } while (seq && nd < 6);
    tail[t++] = '~';
    while (nd) {
        tail[t++] = digits[--nd];
    }
    UINT j = 0;
    // The tail goes right after a short body, or as far right as it fits in a long one: AB gives
    // AB~2 and LONGFILE gives LONGFI~2.
    while (j < 8 && dst[j] != ' ' && j < 8 - t) {
        j++;
    }
    for (UINT i = 0; i < t; i++) {
        dst[j + i] = tail[i];
    }
    for (UINT i = j + t; i < 8; i++) {
        dst[i] = ' ';
    }
}

}  // namespace ff
