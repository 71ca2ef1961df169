// The FAT library: FAT12, FAT16, FAT32 and exFAT volumes on 512-byte sectors,
// long UTF-8 names, code page 437 short names, 64-bit file sizes on exFAT.
// Every operation names its volume explicitly (`FATFS`), and the volume holds
// the drive pointer that the disk callbacks receive. Only one thread may use
// the library; open files share their volume's one-sector window (`win`).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "extmod/fatfs/ff_diskio.h"

typedef char TCHAR;
typedef uint64_t FSIZE_t;

// Result codes, in their published order.
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,             // the disk layer failed
    FR_INT_ERR,              // inconsistent volume structure (corruption) or internal fault
    FR_NOT_READY,            // the drive did not initialise
    FR_NO_FILE,              // 4
    FR_NO_PATH,              // 5
    FR_INVALID_NAME,         // 6
    FR_DENIED,               // 7: full directory, non-empty directory, read-only file, wrong mode
    FR_EXIST,                // 8
    FR_INVALID_OBJECT,       // 9: file or directory object not open or its volume remounted
    FR_WRITE_PROTECTED,      // 10
    FR_INVALID_DRIVE,        // 11
    FR_NOT_ENABLED,          // 12
    FR_NO_FILESYSTEM,        // 13: no FAT volume found
    FR_MKFS_ABORTED,         // 14: the requested type does not fit the volume
    FR_TIMEOUT,              // 15
    FR_LOCKED,               // 16
    FR_NOT_ENOUGH_CORE,      // 17: a caller-supplied buffer is too small
    FR_TOO_MANY_OPEN_FILES,  // 18
    FR_INVALID_PARAMETER,    // 19
} FRESULT;

// f_open mode bits.
enum : BYTE {
    FA_READ = 0x01,
    FA_WRITE = 0x02,
    FA_OPEN_EXISTING = 0x00,
    FA_CREATE_NEW = 0x04,
    FA_CREATE_ALWAYS = 0x08,
    FA_OPEN_ALWAYS = 0x10,
    FA_OPEN_APPEND = 0x30,
};

// f_mkfs options.
enum : BYTE {
    FM_FAT = 0x01,    // FAT12 or FAT16, by cluster count
    FM_FAT32 = 0x02,
    FM_EXFAT = 0x04,
    FM_ANY = 0x07,
    FM_SFD = 0x08,    // no partition table: the volume starts at sector 0
};

// Volume types (FATFS::fs_type).
enum : BYTE { FS_FAT12 = 1, FS_FAT16 = 2, FS_FAT32 = 3, FS_EXFAT = 4 };

// Attribute bits.
enum : BYTE {
    AM_RDO = 0x01, AM_HID = 0x02, AM_SYS = 0x04, AM_VOL = 0x08,
    AM_LFN = 0x0F, AM_DIR = 0x10, AM_ARC = 0x20,
};

constexpr UINT FF_MAX_LFN = 255;                 // UTF-16 code units per name
constexpr UINT FF_LFN_BUF = FF_MAX_LFN * 3;      // a 255-unit name in UTF-8, without the terminator
constexpr UINT FF_CWD_MAX = 256;                 // bytes of the current directory path
constexpr UINT FF_LABEL_BUF = 34;                // f_getlabel buffer: 11 UTF-16 units in UTF-8 plus NUL
constexpr FSIZE_t CREATE_LINKMAP = ~(FSIZE_t)0;  // f_lseek offset that builds the link map

// A mounted volume. `drv` must be set (and `part` chosen) before f_mount or
// f_mkfs; everything else belongs to the library. The cluster count
// (n_fatent - 2) and the cluster size (csize sectors) stay readable.
struct FATFS {
    void *drv;        // the drive: passed to every disk callback
    BYTE part;        // 0 = first FAT volume found (sector 0, then partitions), 1..4 = that partition entry
    BYTE fs_type;     // 0 = not mounted, else FS_FAT12 ...
    BYTE n_fats;
    BYTE wflag;       // win holds changes not yet written
    BYTE fsi_flag;    // bit 0: FSInfo to be written; bit 7: FSInfo not in use
    WORD id;          // mount generation, checked by open objects
    WORD n_rootdir;   // FAT12/16 root directory entries
    WORD csize;       // sectors per cluster
    DWORD last_clst;  // allocation hint
    DWORD free_clst;  // free clusters, 0xFFFFFFFF = unknown
    DWORD n_fatent;   // clusters + 2
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // first sector of the volume
    LBA_t fatbase;
    LBA_t dirbase;    // FAT12/16: root directory sector; FAT32/exFAT: root directory cluster
    LBA_t database;
    LBA_t bitbase;    // exFAT: first sector of the allocation bitmap
    LBA_t winsect;    // sector held in win, 0xFFFFFFFF = none
    LBA_t fsisect;    // FAT32: FSInfo sector
    DWORD bitsize;    // exFAT: allocation bitmap bytes
    char cwd[FF_CWD_MAX];   // current directory, without the leading '/', "" = root
    WCHAR lfnbuf[FF_MAX_LFN + 1];  // the name being looked up or made
    BYTE dirbuf[19 * 32];          // exFAT: one directory entry set
    BYTE win[FF_SECTOR_SIZE] __attribute__((aligned(4)));  // shared sector window
};

// Object header shared by files and directories: where the object's data is.
struct FFOBJID {
    FATFS *fs;
    WORD id;
    BYTE attr;
    BYTE stat;        // exFAT: bit 1 = contiguous clusters without FAT chain
    DWORD sclust;     // first cluster, 0 = none (or the FAT12/16 root)
    FSIZE_t objsize;  // file size; exFAT directories: their allocated size
    // Where the object's own entry lives (exFAT: to update its entry set).
    DWORD c_scl;
    BYTE c_stat;
    FSIZE_t c_size;
    DWORD c_ofs;      // byte offset of the entry (set) in the containing directory
};

struct FF_DIR {
    FFOBJID obj;
    DWORD dptr;       // byte offset of the current entry
    DWORD clust;      // cluster of the current entry
    LBA_t sect;       // sector of the current entry, 0 = end of directory
    BYTE *dir;        // the current entry inside fs->win
    BYTE fn[12];      // short name being looked up: 11 bytes + name flags
    DWORD blk_ofs;    // offset of the first entry of the found entry set (long-name or exFAT file entry)
};

struct FIL {
    FFOBJID obj;
    BYTE flag;        // mode bits and FA_MODIFIED
    BYTE err;         // sticky error that stops further access
    FSIZE_t fptr;
    DWORD clust;      // cluster of byte fptr-1 (0 while fptr is 0)
    LBA_t dir_sect;   // FAT: sector of the short-name entry
    UINT dir_ofs;     // FAT: offset of that entry inside its sector
    FSIZE_t valid;    // exFAT: bytes of valid data (the rest reads as zeros)
    DWORD *cltbl;     // link map for fast seeking, or null
};

struct FILINFO {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[13];
    TCHAR fname[FF_LFN_BUF + 1];
};

// Every operation mounts the volume first when it is not mounted, and every
// modifying one answers FR_WRITE_PROTECTED while the drive reports STA_PROTECT.

// Finds the volume by fs->part and checks it: FR_NO_FILESYSTEM when the
// drive holds no FAT volume, FR_DISK_ERR/FR_NOT_READY for drive failures.
// Open files and directories of an earlier mount become invalid.
FRESULT f_mount(FATFS *fs);
// Writes back what the window holds and forgets the volume.
FRESULT f_umount(FATFS *fs);
// FA_CREATE_NEW on an existing name (file or directory) is FR_EXIST; writing
// modes on a directory or a read-only file are FR_DENIED; FA_OPEN_APPEND
// starts at the end.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
// *bw < btw with FR_OK means the volume is full (or a FAT file reached 4 GiB - 1).
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
// Read-only files stop at their end. A writable file may be positioned past
// its end: the next write fills the gap with zeros. With fp->cltbl set,
// ofs == CREATE_LINKMAP builds the link map in cltbl: [0] = its size in
// words on entry and the words used (or needed, with FR_NOT_ENOUGH_CORE) on
// return, then (cluster count, first cluster) per fragment, then 0.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
// Cuts the file at the file pointer.
FRESULT f_truncate(FIL *fp);
// Data, size and time stamp reach the disk, ending in CTRL_SYNC.
FRESULT f_sync(FIL *fp);
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path);
FRESULT f_closedir(FF_DIR *dp);
// Next entry ("." and ".." are left out); an empty fname at the end; a null
// fno rewinds.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
// FR_INVALID_NAME for the root, which has no entry.
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
// Files and empty directories; FR_DENIED for a directory that is not empty,
// is the current directory, or is read-only.
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
// FR_EXIST when path_new names another object; a new spelling of the same
// name is allowed. A directory cannot move below itself (FR_INVALID_NAME).
// The current directory follows a moved directory it lies in.
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
// Sets the modification date and time to fno->fdate and fno->ftime.
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);
// Relative paths start at the volume's current directory; "." and ".."
// are resolved by their text. FR_NOT_ENOUGH_CORE beyond FF_CWD_MAX bytes.
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
// "/" followed by the current directory, at most len - 1 bytes.
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
// Free clusters; fs->n_fatent - 2 clusters of fs->csize sectors in all.
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
// label: FF_LABEL_BUF bytes, "" when there is none; vsn: serial number. Either may be null.
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);
// "" removes the label. FAT labels are stored in upper case.
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
// opt: FM_FAT/FM_FAT32/FM_EXFAT (any of them: the type is chosen by size),
// FM_SFD for no partition table. au: cluster size in bytes, 0 = automatic.
// work: at least one sector (null: the volume's window). With fs->part = n
// the volume fills partition n of the existing table, whose type byte alone
// is rewritten; with 0 and no FM_SFD a partition table is written first.
// FR_MKFS_ABORTED when no allowed type fits the size. The volume is left
// unmounted.
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);

inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }
inline BYTE f_error(const FIL *fp) { return fp->err; }
