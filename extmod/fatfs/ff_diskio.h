// What the FAT library needs from outside: sector access on the drive that a
// volume names, a clock and a source of volume serial numbers. The firmware's
// file-system layer supplies these; so do the host tools and the tests.
#pragma once

#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef uint32_t LBA_t;
typedef BYTE DSTATUS;

constexpr UINT FF_SECTOR_SIZE = 512;

typedef enum {
    RES_OK = 0,
    RES_ERROR,   // read/write failure
    RES_WRPRT,   // write protected
    RES_NOTRDY,
    RES_PARERR,  // bad parameter (unknown drive, command or sector range)
} DRESULT;

// Status bits, answered through IOCTL_INIT and IOCTL_STATUS.
enum : BYTE { STA_NOINIT = 0x01, STA_NODISK = 0x02, STA_PROTECT = 0x04 };

// disk_ioctl commands. GET_SECTOR_COUNT writes an LBA_t, GET_SECTOR_SIZE a
// WORD, GET_BLOCK_SIZE a DWORD, IOCTL_INIT/IOCTL_STATUS a DSTATUS.
enum : BYTE {
    CTRL_SYNC = 0,
    GET_SECTOR_COUNT = 1,
    GET_SECTOR_SIZE = 2,
    GET_BLOCK_SIZE = 3,
    CTRL_TRIM = 4,
    IOCTL_INIT = 5,
    IOCTL_STATUS = 6,
};

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
// Packed local time: bits 31-25 year-1980, 24-21 month, 20-16 day,
// 15-11 hour, 10-5 minute, 4-0 second/2.
DWORD get_fattime(void);
DWORD make_volid(void);
