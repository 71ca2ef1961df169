// Small helpers over the FAT library for tests: whole-file reads and writes,
// directory listings, and the volume kinds the tests run on.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "extmod/fatfs/ff.h"

struct VolumeKind {
    const char *name;
    BYTE opt;       // f_mkfs option
    LBA_t sectors;  // disk size
    BYTE type;      // resulting FS_ type
};

inline const VolumeKind kVolumeKinds[] = {
    {"fat12", FM_ANY | FM_SFD, 1008, FS_FAT12},
    {"fat16", FM_FAT | FM_SFD, 32768, FS_FAT16},
    {"fat32", FM_FAT32, 72000, FS_FAT32},
    {"exfat", FM_EXFAT | FM_SFD, 16384, FS_EXFAT},
};

inline std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

inline FRESULT write_file(FATFS *fs, const char *path, const std::string &data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, mode);
    if (r != FR_OK) return r;
    UINT bw = 0;
    if (!data.empty()) {
        r = f_write(&f, data.data(), (UINT)data.size(), &bw);
        if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    }
    FRESULT c = f_close(&f);
    return r != FR_OK ? r : c;
}

inline FRESULT read_file(FATFS *fs, const char *path, std::string *out) {
    FIL f;
    FRESULT r = f_open(fs, &f, path, FA_READ);
    if (r != FR_OK) return r;
    out->clear();
    char buf[1500];
    for (;;) {
        UINT br = 0;
        r = f_read(&f, buf, sizeof buf, &br);
        if (r != FR_OK) break;
        out->append(buf, br);
        if (br < sizeof buf) break;
    }
    f_close(&f);
    return r;
}

inline FRESULT list_dir(FATFS *fs, const char *path, std::vector<std::string> *names) {
    FF_DIR d;
    FRESULT r = f_opendir(fs, &d, path);
    if (r != FR_OK) return r;
    names->clear();
    static FILINFO fi;
    for (;;) {
        r = f_readdir(&d, &fi);
        if (r != FR_OK || fi.fname[0] == 0) break;
        names->push_back(fi.fname);
    }
    f_closedir(&d);
    return r;
}
