// Small helpers over the FAT library for tests: whole-file reads and writes,
// directory listings, and the volume kinds the tests run on.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "extmod/fatfs/ff.h"

// Moves whole files and directory trees between memory and a mounted FAT volume, so that a test
// can compare what it wrote with what it reads back. A tree is a map from relative path to content
// in which a directory's key ends in '/'; the code that makes, writes and reads trees shares this
// form, so two maps can be compared directly. The file and tree helpers hand back the library's
// result code and stop at the first failure.
struct VolumeKind {
    const char *name;
    BYTE opt;       // f_mkfs option
    LBA_t sectors;  // disk size
    BYTE type;      // resulting FS_ type
};

// The fat32 entry lacks FM_SFD, so f_mkfs puts a partition table in front of that volume; the
// other three volumes start at sector 0.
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
        // The byte comes from bits 16 to 23 because the low bits of such a generator repeat
        // quickly. Seed 0 starts with x = 1, the first step gives 0x41C67EA6, and the first byte
        // is 0xC6.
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
        // On a full volume f_write returns FR_OK with a short count, so the count has to be
        // checked to turn that into an error.
        if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    }
    // Closing writes out buffered data and the directory entry, so its result counts too, but an
    // earlier write error takes precedence.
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
        // A short read marks the end of the file. A file of 3000 bytes takes two full reads and a
        // third that returns 0 bytes.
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
        // The end of the directory is reported as FR_OK with an empty name, so r is still FR_OK
        // after a complete listing.
        if (r != FR_OK || fi.fname[0] == 0) break;
        names->push_back(fi.fname);
    }
    f_closedir(&d);
    return r;
}

#include <map>

// Writes a tree (relative path -> content; directories end in '/') under `root`.
inline FRESULT put_tree(FATFS *fs, const std::map<std::string, std::string> &tree, const std::string &root = "") {
    // The map's sorted order puts "many/" before "many/File number 000 of many.txt", so a
    // directory is made before its contents.
    for (const auto &[rel, data] : tree) {
        std::string p = root + "/" + rel;
        FRESULT r;
        if (!rel.empty() && rel.back() == '/') {
            p.pop_back();
            r = f_mkdir(fs, p.c_str());
            if (r == FR_EXIST) r = FR_OK;
        } else {
            r = write_file(fs, p.c_str(), data);
        }
        if (r != FR_OK) {
            fprintf(stderr, "put_tree %s: %d\n", p.c_str(), (int)r);
            return r;
        }
    }
    return FR_OK;
}

// Reads the whole tree under `path` the same way.
inline FRESULT get_tree(FATFS *fs, const std::string &path, const std::string &rel, std::map<std::string, std::string> *out) {
    FF_DIR d;
    FRESULT r = f_opendir(fs, &d, path.c_str());
    if (r != FR_OK) return r;
    // The entries are collected and the directory closed before descending, because the static fi
    // is shared by all levels of the recursion.
    std::vector<std::pair<std::string, bool>> ents;
    static FILINFO fi;
    for (;;) {
        r = f_readdir(&d, &fi);
        if (r != FR_OK || fi.fname[0] == 0) break;
        ents.push_back({fi.fname, (fi.fattrib & AM_DIR) != 0});
    }
    f_closedir(&d);
    if (r != FR_OK) return r;
    for (const auto &[name, dir] : ents) {
        std::string rr = rel.empty() ? name : rel + "/" + name;
        std::string full = path + "/" + name;
        if (dir) {
            (*out)[rr + "/"] = "";
            r = get_tree(fs, full, rr, out);
        } else {
            r = read_file(fs, full.c_str(), &(*out)[rr]);
        }
        if (r != FR_OK) return r;
    }
    return FR_OK;
}

// The tree the outside tools must read back: long and short names, kept
// case, non-ASCII names, deep directories, many files in one directory,
// files of many clusters and empty files.
inline std::map<std::string, std::string> sample_tree(int many = 300) {
    std::map<std::string, std::string> t;
    t["readme.txt"] = "short lower-case name\n";
    t["UPPER.TXT"] = "short upper-case name\n";
    t["Mixed Case File.Name"] = "long name, case kept\n";
    t["Grüße und Küsse.txt"] = "non-ASCII\n";
    t["日本語のファイル名.txt"] = "CJK\n";
    t["empty.dat"] = "";
    t["big.bin"] = pattern(300000, 77);
    t["odd size.bin"] = pattern(4097, 78);
    std::string deep;
    for (int i = 0; i < 12; i++) {
        deep += (i ? "/" : "") + std::string("level ") + std::to_string(i);
        // Each level gets its own key, since put_tree makes one directory per key and no missing
        // parents.
        t[deep + "/"] = "";
    }
    t[deep + "/leaf.txt"] = "deep leaf\n";
    t["many/"] = "";
    for (int i = 0; i < many; i++) {
        char n[64];
        snprintf(n, sizeof n, "many/File number %03d of many.txt", i);
        t[n] = std::to_string(i * 7919) + "\n";
    }
    t["Long directory name with spaces/"] = "";
    t["Long directory name with spaces/inner.TXT"] = pattern(9000, 79);
    t["Long directory name with spaces/empty sub/"] = "";
    return t;
}
