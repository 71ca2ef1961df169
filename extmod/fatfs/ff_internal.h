// Shared inside the FAT library: on-disk field access, the sector window,
// cluster chains, names and directory walking. Not for callers.
#pragma once

#include <string.h>

#include "extmod/fatfs/ff.h"

namespace ff {

// Little-endian fields at any byte offset (no unaligned word loads).
inline WORD ld16(const BYTE *p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) { return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24); }
inline QWORD ld64(const BYTE *p) { return (QWORD)ld32(p) | ((QWORD)ld32(p + 4) << 32); }
inline void st16(BYTE *p, WORD v) { p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); }
inline void st32(BYTE *p, DWORD v) { st16(p, (WORD)v); st16(p + 2, (WORD)(v >> 16)); }
inline void st64(BYTE *p, QWORD v) { st32(p, (DWORD)v); st32(p + 4, (DWORD)(v >> 32)); }

constexpr UINT SS = FF_SECTOR_SIZE;
constexpr UINT SZDIRE = 32;
constexpr DWORD EOC = 0x0FFFFFFF;     // end of chain, as get_fat reports it for every type
constexpr DWORD GF_ERR = 0xFFFFFFFF;  // get_fat: disk error
constexpr DWORD GF_BAD = 1;           // get_fat: value that cannot be part of a chain
constexpr DWORD MAX_DIR = 0x200000;   // FAT directory size limit (65536 entries)
constexpr DWORD MAX_DIR_EX = 0x10000000;
constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE DDEM = 0xE5;           // deleted entry mark

// Short-name entry fields.
enum {
    DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
    DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_FstClusLO = 26, DIR_FileSize = 28,
};
// Long-name entry fields.
enum { LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26 };
constexpr BYTE LLEF = 0x40;  // last long-name entry flag
// NTres case bits: body / extension stored in lower case.
constexpr BYTE NT_LBODY = 0x08, NT_LEXT = 0x10;

// exFAT entry types and fields.
enum : BYTE { ET_BITMAP = 0x81, ET_UPCASE = 0x82, ET_VLABEL = 0x83, ET_FILEDIR = 0x85, ET_STREAM = 0xC0, ET_FILENAME = 0xC1 };
enum {
    XDIR_NumLabel = 1, XDIR_Label = 2, XDIR_NumSec = 1, XDIR_SetSum = 2, XDIR_Attr = 4,
    XDIR_CrtTime = 8, XDIR_ModTime = 12, XDIR_AccTime = 16, XDIR_CrtTime10 = 20, XDIR_ModTime10 = 21,
    XDIR_CrtTZ = 22, XDIR_ModTZ = 23, XDIR_AccTZ = 24,
    XDIR_GenFlags = 33, XDIR_NumName = 35, XDIR_NameHash = 36, XDIR_ValidFileSize = 40,
    XDIR_FstClus = 52, XDIR_FileSize = 56,
};
// Name flags in FF_DIR::fn[11].
constexpr BYTE NS_LOSS = 0x01, NS_LFN = 0x02, NS_LAST = 0x04, NS_BODY = 0x08, NS_EXT = 0x10, NS_DOT = 0x20,
               NS_NONAME = 0x80;

// --- window and volume (ff_window.cpp, ff_mount.cpp)
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sect);
FRESULT sync_fs(FATFS *fs);
FRESULT mount_volume(FATFS *fs, bool write);   // mounts when needed; `write` checks protection
FRESULT validate(FFOBJID *obj, FATFS **rfs);
FRESULT zero_cluster(FATFS *fs, DWORD clst);
DWORD next_mount_id();

// --- cluster chains (ff_fat.cpp)
LBA_t clst2sect(const FATFS *fs, DWORD clst);  // 0 when out of range
DWORD get_fat(FFOBJID *obj, DWORD clst);       // next cluster, EOC, GF_BAD or GF_ERR
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val);
DWORD create_chain(FFOBJID *obj, DWORD clst);  // new cluster, 0 = volume full, GF_BAD, GF_ERR
FRESULT remove_chain(FFOBJID *obj, DWORD clst, DWORD pclst);
FRESULT fill_first_chain(FFOBJID *obj);         // exFAT: give a contiguous object a FAT chain
FRESULT count_free(FATFS *fs, DWORD *nfree);
DWORD clust_size_bytes(const FATFS *fs);

// --- names and characters (ff_name.cpp, ff_unicode.cpp)
WCHAR wupper(WCHAR c);
WCHAR cp437_to_uni(BYTE c);
BYTE uni_to_cp437(WCHAR c);                     // 0 when the code page has no such character
// Decodes one UTF-8 character at *p (advancing it); returns 0xFFFFFFFF on bad input.
DWORD utf8_decode(const TCHAR **p);
// Encodes UTF-16 units [s, s+n) as UTF-8 into buf (size len incl. NUL); false when it does not fit.
bool utf16_to_utf8(const WCHAR *s, UINT n, TCHAR *buf, UINT len);
FRESULT create_name(FF_DIR *dp, const TCHAR **path);  // one path component into fs->lfnbuf and dp->fn
BYTE sum_sfn(const BYTE *sfn);
WORD xname_sum(const WCHAR *name);
WORD xdir_sum(const BYTE *dir);
UINT lfn_len(const WCHAR *s);
void gen_numname(BYTE *dst, const BYTE *src, const WCHAR *lfn, UINT seq);

// --- directories (ff_dir.cpp)
FRESULT dir_sdi(FF_DIR *dp, DWORD ofs);
FRESULT dir_next(FF_DIR *dp, bool stretch);
FRESULT dir_find(FF_DIR *dp);           // find the name in fs->lfnbuf / dp->fn
FRESULT dir_read(FF_DIR *dp, bool vol);  // next used entry (vol: the volume label instead)
FRESULT dir_alloc(FF_DIR *dp, UINT n);   // n consecutive free entries (the directory may grow)
FRESULT dir_register(FF_DIR *dp);        // add an entry for the name
FRESULT dir_remove(FF_DIR *dp);          // remove the found entry (set)
void get_fileinfo(FF_DIR *dp, FILINFO *fno);
FRESULT follow_path(FF_DIR *dp, const TCHAR *path, DWORD avoid = 0, bool *met = nullptr);
FRESULT load_xdir(FF_DIR *dp);           // exFAT: read the entry set at dp into fs->dirbuf
FRESULT store_xdir(FF_DIR *dp);          // exFAT: write fs->dirbuf back (with its checksum)
void init_alloc_info(FATFS *fs, FFOBJID *obj);  // exFAT: object fields from fs->dirbuf
FRESULT open_container(FF_DIR *dp, const FFOBJID *obj);  // dp at the entry (set) of obj
DWORD ld_clust(const FATFS *fs, const BYTE *dir);
void st_clust(FATFS *fs, BYTE *dir, DWORD cl);
void init_dir_obj(FF_DIR *dp, FATFS *fs);  // dp at the root directory
bool is_dot_entry(const BYTE *dir);
FRESULT enter_dir(FF_DIR *dp);                    // dp into the directory whose entry it found
FRESULT lookup_comp(FF_DIR *dp, const TCHAR *s);  // find one path component in dp's directory
// The absolute form of `path` (without the leading '/', ".." resolved by text); false when it does not fit.
bool canon_path(FATFS *fs, const TCHAR *path, TCHAR *out, UINT len);

// --- formatting (ff_mkfs.cpp, ff_mkfs_exfat.cpp)
struct MkfsTarget {
    void *drv;
    BYTE *buf;    // one sector of work space
    LBA_t b_vol;  // first sector of the volume
    LBA_t sz_vol; // sectors in the volume
};
FRESULT write_sector(const MkfsTarget &t, LBA_t sect);  // buf to the volume's sector `sect`
FRESULT mkfs_exfat(const MkfsTarget &t, DWORD spc);      // spc 0 = automatic
// exFAT up-case table in its compressed form: its byte size and checksum.
void upcase_table_info(DWORD *size, DWORD *sum);

inline bool is_exfat(const FATFS *fs) { return fs->fs_type == FS_EXFAT; }

}  // namespace ff
