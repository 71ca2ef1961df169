// Damaged volumes: broken boot sectors, looped and dangling FAT chains,
// entries that point outside the volume, bad exFAT entry sets. Each gives an
// error result (or is passed over) - never a crash or an endless loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fat/fat_test_disk.h"
#include "tests/fat/fat_test_util.h"

namespace {

class FatCorrupt : public ::testing::TestWithParam<VolumeKind> {
protected:
    TestDisk disk;
    FATFS fs{};
    BYTE work[512];
    DWORD file_clust = 0;  // first cluster of "file.bin" (5 clusters)
    DWORD dir_clust = 0;   // first cluster of "dir"

    void SetUp() override {
        disk = TestDisk::memory(GetParam().sectors);
        fs.drv = &disk;
        ASSERT_EQ(f_mkfs(&fs, GetParam().opt, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        // file.bin is written interleaved with pad.bin, so that its clusters
        // are not contiguous and it has a FAT chain on exFAT too.
        {
            FIL a, b;
            ASSERT_EQ(f_open(&fs, &a, "file.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
            ASSERT_EQ(f_open(&fs, &b, "pad.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
            std::string c = pattern(fs.csize * 512, 1);
            UINT bw;
            for (int i = 0; i < 5; i++) {
                ASSERT_EQ(f_write(&a, c.data(), (UINT)c.size(), &bw), FR_OK);
                ASSERT_EQ(f_write(&b, c.data(), (UINT)c.size(), &bw), FR_OK);
            }
            ASSERT_EQ(f_close(&a), FR_OK);
            ASSERT_EQ(f_close(&b), FR_OK);
        }
        ASSERT_EQ(f_mkdir(&fs, "dir"), FR_OK);
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(write_file(&fs, ("dir/entry with a long name " + std::to_string(i)).c_str(), "x"), FR_OK);
        }
        FIL f;
        ASSERT_EQ(f_open(&fs, &f, "file.bin", FA_READ), FR_OK);
        file_clust = f.obj.sclust;
        f_close(&f);
        FF_DIR d;
        ASSERT_EQ(f_opendir(&fs, &d, "dir"), FR_OK);
        dir_clust = d.obj.sclust;
        f_closedir(&d);
        ASSERT_EQ(f_umount(&fs), FR_OK);
    }
    uint8_t *sector(LBA_t s) { return disk.at(s); }
    // Sets FAT entry `cl` (the first FAT; the library reads only that one).
    void set_fat(DWORD cl, DWORD v) {
        switch (GetParam().type) {
            case FS_FAT12: {
                DWORD bc = cl + cl / 2;
                uint8_t *p0 = sector(fs.fatbase + bc / 512) + bc % 512;
                uint8_t *p1 = sector(fs.fatbase + (bc + 1) / 512) + (bc + 1) % 512;
                if (cl & 1) {
                    *p0 = (uint8_t)((*p0 & 0x0F) | (v << 4));
                    *p1 = (uint8_t)(v >> 4);
                } else {
                    *p0 = (uint8_t)v;
                    *p1 = (uint8_t)((*p1 & 0xF0) | ((v >> 8) & 0x0F));
                }
                break;
            }
            case FS_FAT16: {
                uint8_t *p = sector(fs.fatbase + cl / 256) + cl % 256 * 2;
                p[0] = (uint8_t)v;
                p[1] = (uint8_t)(v >> 8);
                break;
            }
            default: {
                uint8_t *p = sector(fs.fatbase + cl / 128) + cl % 128 * 4;
                for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
            }
        }
    }
    LBA_t clust_sect(DWORD cl) { return fs.database + (cl - 2) * fs.csize; }
    // Directory entry (FAT short entry or exFAT file entry) of `name` in the root's first cluster/sectors.
    uint8_t *root_entry_of(const char *name) {
        LBA_t root = GetParam().type >= FS_FAT32 ? clust_sect(fs.dirbase) : fs.dirbase;
        for (LBA_t s = root; s < root + 4; s++) {
            for (int o = 0; o < 512; o += 32) {
                uint8_t *e = sector(s) + o;
                if (fs.fs_type == FS_EXFAT) {
                    if (e[0] == 0x85) {
                        uint8_t *nm = o + 64 < 512 ? e + 64 : nullptr;
                        if (nm && nm[0] == 0xC1 && nm[2] == (uint8_t)name[0] && nm[4] == (uint8_t)name[1]) return e;
                    }
                } else if (e[11] != 0x0F && memcmp(e, name, 2) == 0) {
                    return e;
                }
            }
        }
        return nullptr;
    }
    void remount_expect(FRESULT r) { EXPECT_EQ(f_mount(&fs), r); }
    bool exfat() const { return GetParam().type == FS_EXFAT; }
};

TEST_P(FatCorrupt, DamagedBootSectorsAreNotVolumes) {
    std::vector<uint8_t> good(sector(fs.volbase), sector(fs.volbase) + 512);
    struct Damage {
        const char *what;
        int off, len;
        uint32_t value;
        bool exfat_only, fat_only;
        BYTE only_type = 0;
    } damages[] = {
        {"zeroed signature", 510, 2, 0, false, false},
        {"sector size 1024", 11, 2, 1024, false, true},
        {"no sectors per cluster", 13, 1, 0, false, true},
        {"three sectors per cluster", 13, 1, 3, false, true},
        {"no reserved sectors", 14, 2, 0, false, true},
        {"no FATs", 16, 1, 0, false, true},
        {"no FAT sectors", 22, 2, 0, false, true, FS_FAT12},
        {"no FAT sectors", 22, 2, 0, false, true, FS_FAT16},
        {"no FAT32 sectors", 36, 4, 0, false, true, FS_FAT32},
        {"huge FAT", 22, 2, 0xFFFF, false, true},
        {"total sectors below the system area", 19, 2, 20, false, true, FS_FAT12},
        {"sector shift 12", 108, 1, 12, true, false},
        {"cluster shift 30", 109, 1, 30, true, false},
        {"cluster count beyond the volume", 92, 4, 0x0FFFFFFE, true, false},
        {"root cluster 0", 96, 4, 0, true, false},
        {"root cluster outside", 96, 4, 0xFFFFFF, true, false},
        {"heap before the FAT", 88, 4, 30, true, false},
    };
    bool ex = exfat();
    for (const Damage &d : damages) {
        if ((d.exfat_only && !ex) || (d.fat_only && ex) || (d.only_type && d.only_type != GetParam().type)) continue;
        memcpy(sector(fs.volbase), good.data(), 512);
        for (int i = 0; i < d.len; i++) sector(fs.volbase)[d.off + i] = (uint8_t)(d.value >> (8 * i));
        FRESULT r = f_mount(&fs);
        EXPECT_EQ(r, FR_NO_FILESYSTEM) << d.what;
        std::string got;
        EXPECT_NE(read_file(&fs, "file.bin", &got), FR_OK) << d.what;
    }
    if (GetParam().type == FS_FAT32) {
        memcpy(sector(fs.volbase), good.data(), 512);
        sector(fs.volbase)[44] = 0xFF;  // root cluster out of range
        sector(fs.volbase)[45] = 0xFF;
        sector(fs.volbase)[46] = 0xFF;
        EXPECT_EQ(f_mount(&fs), FR_NO_FILESYSTEM);
    }
    memcpy(sector(fs.volbase), good.data(), 512);
    EXPECT_EQ(f_mount(&fs), FR_OK);
    // A disk that fails every read.
    std::vector<uint8_t> keep = disk.mem;
    disk.sectors = 0;
    EXPECT_EQ(f_mount(&fs), FR_DISK_ERR);
}

TEST_P(FatCorrupt, LoopedFileChainEndsInAnError) {
    ASSERT_EQ(f_mount(&fs), FR_OK);
    // The chain of file.bin goes c -> c+2 -> c+4 ... (pad.bin takes the
    // clusters between); make its third cluster point back at the first.
    set_fat(file_clust + 4, file_clust);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::string got;
    FRESULT r = read_file(&fs, "file.bin", &got);
    // Reading stops at the file size even though the chain loops: the loop
    // shows up as repeated data, or as an error when the size outruns the chain.
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR);
    // Removing a looped chain stops at the repeat instead of running for ever.
    r = f_unlink(&fs, "file.bin");
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << r;
    DWORD nfree;
    EXPECT_EQ(f_getfree(&fs, &nfree), FR_OK);
}

TEST_P(FatCorrupt, LoopedDirectoryChainEnds) {
    ASSERT_EQ(f_mount(&fs), FR_OK);
    set_fat(dir_clust, dir_clust);  // the directory's first cluster points at itself
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::vector<std::string> names;
    FRESULT r = list_dir(&fs, "dir", &names);
    EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR) << r;
    std::string got;
    r = read_file(&fs, "dir/not there", &got);
    EXPECT_TRUE(r == FR_NO_FILE || r == FR_INT_ERR) << r;
    r = write_file(&fs, "dir/new name that needs room", "y");
    EXPECT_TRUE(r == FR_OK || r == FR_DENIED || r == FR_INT_ERR) << r;
    r = f_unlink(&fs, "dir/entry with a long name 39");
    EXPECT_TRUE(r == FR_OK || r == FR_NO_FILE || r == FR_INT_ERR) << r;
}

TEST_P(FatCorrupt, EntriesPointingOutsideTheVolume) {
    ASSERT_EQ(f_mount(&fs), FR_OK);
    uint8_t *e = root_entry_of(exfat() ? "fi" : "FILE    BIN");
    ASSERT_NE(e, nullptr);
    if (exfat()) {
        uint8_t *stream = e + 32;
        stream[20] = 0xF0;  // first cluster far outside
        stream[21] = 0xFF;
        stream[22] = 0xFF;
        stream[23] = 0x0E;
        // Re-seal the entry set so that only the cluster is wrong.
        uint16_t sum = 0;
        int n = (e[1] + 1) * 32;
        for (int i = 0; i < n; i++) {
            if (i == 2 || i == 3) continue;
            sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + e[i]);
        }
        e[2] = (uint8_t)sum;
        e[3] = (uint8_t)(sum >> 8);
    } else {
        e[26] = 0xF0;
        e[27] = 0xFF;
        e[20] = 0xFF;
        e[21] = 0x0F;
    }
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::string got;
    EXPECT_EQ(read_file(&fs, "file.bin", &got), FR_INT_ERR);
    FIL f;
    EXPECT_EQ(f_open(&fs, &f, "file.bin", FA_WRITE), FR_INT_ERR);
    // A chain link that leaves the volume.
    ASSERT_EQ(write_file(&fs, "second.bin", pattern(fs.csize * 512 * 3, 2)), FR_OK);
    ASSERT_EQ(f_open(&fs, &f, "second.bin", FA_READ), FR_OK);
    DWORD c = f.obj.sclust;
    bool contiguous = f.obj.stat & 2;
    f_close(&f);
    if (!contiguous) {
        set_fat(c, fs.fs_type == FS_FAT12 ? 0xFF0 : fs.fs_type == FS_FAT16 ? 0xFFF0 : 0x0FFFFFF0);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(read_file(&fs, "second.bin", &got), FR_INT_ERR);
        set_fat(c, 0);  // a free cluster inside a chain
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(read_file(&fs, "second.bin", &got), FR_INT_ERR);
        EXPECT_EQ(f_unlink(&fs, "second.bin"), FR_INT_ERR);
    }
    // A directory entry pointing outside.
    uint8_t *d = root_entry_of(exfat() ? "di" : "DIR        ");
    ASSERT_NE(d, nullptr);
    if (!exfat()) {
        d[26] = 0xF0;
        d[27] = 0xFF;
        d[20] = 0xFF;
        d[21] = 0x0F;
        ASSERT_EQ(f_mount(&fs), FR_OK);
        std::vector<std::string> names;
        FRESULT r = list_dir(&fs, "dir", &names);
        EXPECT_EQ(r, FR_INT_ERR);
        EXPECT_EQ(read_file(&fs, "dir/entry with a long name 3", &got), FR_INT_ERR);
    }
}

TEST_P(FatCorrupt, DamagedNameEntriesArePassedOver) {
    ASSERT_EQ(f_mount(&fs), FR_OK);
    uint8_t *e = root_entry_of(exfat() ? "fi" : "FILE    BIN");
    ASSERT_NE(e, nullptr);
    if (exfat()) {
        e[2] ^= 0x55;  // set checksum wrong: the whole set is not a file any more
        ASSERT_EQ(f_mount(&fs), FR_OK);
        std::vector<std::string> names;
        ASSERT_EQ(list_dir(&fs, "/", &names), FR_OK);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"dir", "pad.bin"}));
        std::string got;
        EXPECT_EQ(read_file(&fs, "file.bin", &got), FR_NO_FILE);
    } else {
        // A long-name entry whose checksum does not match its short entry:
        // the short name is used instead.
        ASSERT_EQ(write_file(&fs, "A Long Name.txt", "long"), FR_OK);
        ASSERT_EQ(f_umount(&fs), FR_OK);
        uint8_t *l = nullptr;
        LBA_t root = GetParam().type >= FS_FAT32 ? clust_sect(fs.dirbase) : fs.dirbase;
        for (int o = 0; o < 512 && !l; o += 32)
            if (sector(root)[o + 11] == 0x0F) l = sector(root) + o;
        ASSERT_NE(l, nullptr);
        l[13] ^= 0xFF;
        ASSERT_EQ(f_mount(&fs), FR_OK);
        std::vector<std::string> names;
        ASSERT_EQ(list_dir(&fs, "/", &names), FR_OK);
        EXPECT_NE(std::find(names.begin(), names.end(), "ALONGN~1.TXT"), names.end());
        std::string got;
        EXPECT_EQ(read_file(&fs, "ALONGN~1.TXT", &got), FR_OK);
        EXPECT_EQ(got, "long");
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatCorrupt, ::testing::ValuesIn(kVolumeKinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
