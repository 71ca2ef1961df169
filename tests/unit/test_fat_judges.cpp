// Outside judges: volumes and trees made by this library are checked by
// fsck.fat / fsck.exfat and read back by mtools; volumes made and filled by
// the standard tools are read back by this library.
#include <gtest/gtest.h>

#include "tests/fat/fat_judge_util.h"
#include "tests/fat/fat_test_disk.h"
#include "tests/fat/fat_test_util.h"

namespace {

// What make_image learns about a volume by mounting it again, so that fsck and mtools can be
// pointed at it. The offset is 0 when the volume starts the image and larger when a partition
// table comes first.
struct Made {
    BYTE type;
    uint64_t offset;  // first sector of the volume
    uint64_t sectors;
};

// Formats a sparse image file with our f_mkfs; reports where the volume is.
FRESULT make_image(const std::string &path, LBA_t sectors, BYTE opt, DWORD au, Made *m) {
    TestDisk disk = TestDisk::file(path, sectors);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    FRESULT r = f_mkfs(&fs, opt, au, work, sizeof work);
    if (r == FR_OK) r = f_mount(&fs);
    if (r == FR_OK) {
        m->type = fs.fs_type;
        m->offset = fs.volbase;
        uint8_t b[512];
        disk_read(&disk, b, fs.volbase, 1);
        // The length comes from the boot sector: exFAT keeps 64 bits at byte 72; FAT keeps 16 bits
        // at byte 19, and a zero there means that the 32 bits at byte 32 count. All are
        // little-endian, so 40 0B reads as 0x0B40, 2880 sectors. The top byte of each 32-bit half
        // is cast before its shift, since a byte of 0x80 or more would not fit a signed int once
        // moved up by 24.
        m->sectors = fs.fs_type == FS_EXFAT ? ((uint64_t)(b[72] | b[73] << 8 | b[74] << 16 | (uint32_t)b[75] << 24) | (uint64_t)(b[76] | b[77] << 8 | b[78] << 16 | (uint32_t)b[79] << 24) << 32) : (b[19] | b[20] << 8) ? (b[19] | b[20] << 8) : (b[32] | b[33] << 8 | b[34] << 16 | (uint32_t)b[35] << 24);
    }
    // Reached on failure too. The callers hand the path to other programs or open it again, so the
    // image must not stay open here.
    disk.close_file();
    return r;
}

ToolRun fsck(const std::string &image, const Made &m, const std::string &dir) {
    return fsck_volume(image, m.offset, m.type == FS_EXFAT, dir);
}

// mtools takes a volume inside an image as "file@@byte offset", so the sector number is multiplied
// by 512: sector 63 becomes @@32256. The result already carries its shell quotes; callers must not
// add their own.
std::string mtools_image(const std::string &image, const Made &m) {
    return "'" + image + "@@" + std::to_string(m.offset * 512) + "'";
}

// Goes in front of a command as shell assignments, hence the space at the end. The UTF-8 locale
// lets mtools translate long names outside ASCII.
const char *mtools_env = "MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 ";

// One format request: sectors of 512 bytes, the cluster size in bytes (0 leaves the choice to
// f_mkfs) and the type that mounting must then report. The name also becomes the scratch directory
// and the test's name.
struct MkfsCase {
    const char *name;
    BYTE opt;
    LBA_t sectors;
    DWORD au;
    BYTE want;
};

class MkfsJudged : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(MkfsJudged, FsckFindsNothingToComplainAbout) {
    const MkfsCase &c = GetParam();
    bool ex = c.want == FS_EXFAT;
    if (!have_tool(ex ? "fsck.exfat" : "fsck.fat")) GTEST_SKIP() << "tool missing";
    std::string dir = scratch_dir(c.name);
    std::string img = dir + "/v.img";
    Made m{};
    ASSERT_EQ(make_image(img, c.sectors, c.opt, c.au, &m), FR_OK);
    EXPECT_EQ(m.type, c.want);
    ToolRun r = fsck(img, m, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    // fsck.fat can mention that two copies of a structure differ and still exit with 0, so its
    // text is searched as well.
    if (!ex) {
        EXPECT_EQ(r.out.find("differ"), std::string::npos) << r.out;
    }
    // A failed ASSERT returns before this line and leaves the image behind; after a failed EXPECT
    // it is still removed.
    run_tool("rm -rf '" + dir + "'");
}

// Rows without FM_SFD put the volume behind a partition table, so they also test the offset. Size
// alone does not settle the type: fat12_16m and fat16_16m both have 32768 sectors, but 8192-byte
// clusters (16 sectors) leave at most 2048 of them, well below the 4085 where FAT16 begins. In
// fat32_min, 70000 sectors can hold the 65525 clusters of a regular FAT32 only if each cluster is
// a single sector.
const MkfsCase kMkfsCases[] = {
    {"fat12_board", FM_ANY | FM_SFD, 1008, 0, FS_FAT12},
    {"fat12_floppy", FM_FAT | FM_SFD, 2880, 0, FS_FAT12},
    {"fat12_parted", FM_FAT, 8000, 2048, FS_FAT12},
    {"fat12_16m", FM_FAT | FM_SFD, 32768, 8192, FS_FAT12},
    {"fat16_small", FM_FAT | FM_SFD, 8200, 0, FS_FAT16},
    {"fat16_16m", FM_FAT, 32768, 0, FS_FAT16},
    {"fat16_200m", FM_FAT, 409600, 0, FS_FAT16},
    {"fat32_min", FM_FAT32 | FM_SFD, 70000, 0, FS_FAT32},
    {"fat32_128m", FM_FAT32, 262144, 0, FS_FAT32},
    {"fat32_600m", FM_ANY, 1228800, 0, FS_FAT32},
    {"fat32_2g_16k", FM_FAT32, 4194304, 16384, FS_FAT32},
    {"exfat_1m", FM_EXFAT | FM_SFD, 2048, 0, FS_EXFAT},
    {"exfat_8m", FM_EXFAT, 16384, 0, FS_EXFAT},
    {"exfat_300m", FM_EXFAT | FM_SFD, 614400, 0, FS_EXFAT},
    {"exfat_1g_4k", FM_EXFAT, 2097152, 4096, FS_EXFAT},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Sizes, MkfsJudged, ::testing::ValuesIn(kMkfsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MkfsLimits, TypesThatDoNotFitAreRefused) {
    // The cluster counts decide the first two rows: 20000 sectors give fewer than 20000 clusters
    // even at one sector each, short of 65525, while 262144 sectors in 512-byte clusters give far
    // more than the 65524 that FAT16 can have. A size that cannot work aborts the format; a
    // malformed cluster size is a parameter error instead.
    struct Case {
        BYTE opt;
        LBA_t sectors;
        DWORD au;
        FRESULT want;
    } cases[] = {
        {FM_FAT32 | FM_SFD, 20000, 0, FR_MKFS_ABORTED},      // too few clusters for FAT32
        {FM_FAT | FM_SFD, 262144, 512, FR_MKFS_ABORTED},     // too many clusters for FAT16
        {FM_EXFAT | FM_SFD, 1000, 0, FR_MKFS_ABORTED},       // below the exFAT minimum
        {FM_FAT | FM_SFD, 100, 0, FR_MKFS_ABORTED},
        {FM_FAT | FM_SFD, 8000, 3000, FR_INVALID_PARAMETER},  // not a power of two
    };
    for (const Case &c : cases) {
        TestDisk disk = TestDisk::memory(c.sectors);
        FATFS fs{};
        fs.drv = &disk;
        BYTE work[512];
        EXPECT_EQ(f_mkfs(&fs, c.opt, c.au, work, sizeof work), c.want) << (int)c.opt << " " << c.sectors;
    }
}

TEST(MkfsPartitions, PartitionRuleAndFormattingInsideTheFirstPartition) {
    TestDisk disk = TestDisk::memory(40000);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_FAT, 0, work, sizeof work), FR_OK);  // writes a partition table
    EXPECT_EQ(disk.at(0)[510], 0x55);
    EXPECT_EQ(disk.at(0)[446 + 4], 0x04);  // FAT16 below 32 MiB
    // The first table entry is at byte 446 and its start sector at 446 + 8. Reading the low 16
    // bits is enough, because the whole disk has only 40000 sectors.
    LBA_t start = disk.at(0)[454] | disk.at(0)[455] << 8;
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.volbase, start);
    ASSERT_EQ(write_file(&fs, "x.txt", "x"), FR_OK);
    // With part 0 the mount above found the volume by itself; 1 names the first table entry and
    // must lead to the same sector. Entry 2 is empty, so asking for it has to fail rather than
    // fall back to the first.
    fs.part = 1;
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.volbase, start);
    fs.part = 2;
    EXPECT_EQ(f_mount(&fs), FR_NO_FILESYSTEM);
    // Reformat inside partition 1 as exFAT: the table keeps its geometry, only the type changes.
    std::vector<uint8_t> mbr(disk.at(0), disk.at(0) + 512);
    fs.part = 1;
    ASSERT_EQ(f_mkfs(&fs, FM_EXFAT, 0, work, sizeof work), FR_OK);
    std::vector<uint8_t> after(disk.at(0), disk.at(0) + 512);
    EXPECT_EQ(after[446 + 4], 0x07);
    // With the old type byte put back, a single comparison shows that no other byte of the sector
    // has changed.
    after[446 + 4] = mbr[446 + 4];
    EXPECT_EQ(after, mbr);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.fs_type, FS_EXFAT);
    EXPECT_EQ(fs.volbase, start);
    // The search without a partition number must recognise the exFAT volume as well.
    fs.part = 0;
    ASSERT_EQ(f_mount(&fs), FR_OK);
    EXPECT_EQ(fs.fs_type, FS_EXFAT);
    // Partition 1 on a disk without a table cannot be formatted.
    TestDisk bare = TestDisk::memory(4000);
    FATFS b{};
    b.drv = &bare;
    b.part = 1;
    EXPECT_EQ(f_mkfs(&b, FM_ANY, 0, work, sizeof work), FR_MKFS_ABORTED);
    EXPECT_EQ(f_mount(&b), FR_NO_FILESYSTEM);
}

struct TreeCase {
    const char *name;
    BYTE opt;
    LBA_t sectors;
    DWORD au;
};

class TreeJudged : public ::testing::TestWithParam<TreeCase> {};

// Our tree, read back by mtools byte for byte, and fsck clean.
TEST_P(TreeJudged, MtoolsReadsOurTree) {
    const TreeCase &c = GetParam();
    if (!have_tool("mcopy") || !have_tool("fsck.fat")) GTEST_SKIP() << "tools missing";
    std::string dir = scratch_dir(std::string("tree_") + c.name);
    std::string img = dir + "/v.img";
    Made m{};
    ASSERT_EQ(make_image(img, c.sectors, c.opt, c.au, &m), FR_OK);
    auto tree = sample_tree();
    {
        // A fresh TestDisk and FATFS on the finished image: nothing remembered from formatting can
        // help the mount. The block ends by closing the image, with no f_umount, so the tools also
        // judge whether the calls wrote out their own changes.
        TestDisk disk = TestDisk::file(img, 0, false);
        FATFS fs{};
        fs.drv = &disk;
        ASSERT_EQ(f_mount(&fs), FR_OK);
        ASSERT_EQ(put_tree(&fs, tree), FR_OK);
        ASSERT_EQ(f_setlabel(&fs, "JUDGED"), FR_OK);
        disk.close_file();
    }
    ToolRun r = fsck(img, m, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string out = dir + "/out";
    run_tool("mkdir -p '" + out + "'");
    // The quotes around ::* keep the shell from expanding it; mtools matches it inside the image.
    // -s descends into directories and -n overwrites without asking, as nobody is there to answer.
    r = run_tool(std::string(mtools_env) + "mcopy -s -n -i " + mtools_image(img, m) + " '::*' '" + out + "/'");
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> got;
    host_tree(out, "", &got);
    // Equal sizes, together with every key of our tree being found below, mean that mtools saw no
    // extra entries either.
    EXPECT_EQ(got.size(), tree.size());
    for (const auto &[k, v] : tree) {
        auto it = got.find(k);
        ASSERT_TRUE(it != got.end()) << "mtools did not find " << k;
        EXPECT_TRUE(it->second == v) << k;
    }
    // Short names: the lower-case 8.3 name stays lower case, and mdir shows the label.
    r = run_tool(std::string(mtools_env) + "mdir -i " + mtools_image(img, m) + " ::/");
    EXPECT_NE(r.out.find("JUDGED"), std::string::npos) << r.out;
    // mdir pads the base name to eight columns and adds a space before the extension, so the six
    // letters of "readme" are followed by three spaces.
    EXPECT_NE(r.out.find("readme   txt"), std::string::npos) << r.out;
    run_tool("rm -rf '" + dir + "'");
}

// A volume made by mkfs.fat and filled by mtools, read back by us.
TEST_P(TreeJudged, WeReadTheirTree) {
    const TreeCase &c = GetParam();
    if (!have_tool("mcopy") || !have_tool("mkfs.fat")) GTEST_SKIP() << "tools missing";
    std::string dir = scratch_dir(std::string("theirs_") + c.name);
    std::string img = dir + "/v.img";
    std::string src = dir + "/src";
    auto tree = sample_tree(120);
    run_tool("mkdir -p '" + src + "'");
    for (const auto &[k, v] : tree) {
        // A key that ends in a slash is a directory. The map is sorted, and such a key is a prefix
        // of the keys below it, so the directory is made before its files.
        if (k.back() == '/') {
            run_tool("mkdir -p '" + src + "/" + k + "'");
        } else {
            ASSERT_TRUE(write_host_file(src + "/" + k, v)) << k;
        }
    }
    // mkfs.fat is told only the FAT width, not the cluster size. The 8192 in the table serves here
    // just to tell the FAT12 row from the FAT16 one.
    const char *bits = c.opt == FM_FAT32 ? "32" : c.au >= 8192 ? "12" : "16";
    ToolRun r = run_tool("truncate -s " + std::to_string((uint64_t)c.sectors * 512) + " '" + img + "' && " + sbin("mkfs.fat") +
                         " -F " + bits + " -n THEIRS '" + img + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    r = run_tool(std::string(mtools_env) + "mcopy -s -i '" + img + "' '" + src + "'/* ::/");
    ASSERT_EQ(r.status, 0) << r.out;
    TestDisk disk = TestDisk::file(img, 0, false);
    FATFS fs{};
    fs.drv = &disk;
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::map<std::string, std::string> got;
    ASSERT_EQ(get_tree(&fs, "", "", &got), FR_OK);
    EXPECT_EQ(got.size(), tree.size());
    for (const auto &[k, v] : tree) {
        auto it = got.find(k);
        ASSERT_TRUE(it != got.end()) << "we did not find " << k;
        EXPECT_TRUE(it->second == v) << k;
    }
    char label[FF_LABEL_BUF];
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "THEIRS");
    // And we may change it: fsck stays happy.
    ASSERT_EQ(f_rename(&fs, "many", "Renamed Many"), FR_OK);
    ASSERT_EQ(f_unlink(&fs, "big.bin"), FR_OK);
    ASSERT_EQ(write_file(&fs, "added by us.txt", "ours"), FR_OK);
    disk.close_file();
    r = run_tool(sbin("fsck.fat") + " -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    run_tool("rm -rf '" + dir + "'");
}

// mkfs.fat makes FAT32 below 65525 clusters when asked; the layout of its
// boot sector decides, as on Linux.
TEST(TheirVolumes, SmallFat32ByLayout) {
    if (!have_tool("mkfs.fat") || !have_tool("fsck.fat")) GTEST_SKIP() << "tools missing";
    std::string dir = scratch_dir("small32");
    std::string img = dir + "/v.img";
    ToolRun r = run_tool("truncate -s 40M '" + img + "' && " + sbin("mkfs.fat") + " -F 32 -s 8 '" + img + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    {
        TestDisk disk = TestDisk::file(img, 0, false);
        FATFS fs{};
        fs.drv = &disk;
        ASSERT_EQ(f_mount(&fs), FR_OK);
        EXPECT_EQ(fs.fs_type, FS_FAT32);
        // 40 MiB are 81920 sectors, at 8 per cluster at most 10240 clusters. Judged by count alone
        // that would be FAT16. Entries 0 and 1 of the FAT belong to no cluster, hence the minus 2.
        EXPECT_LT(fs.n_fatent - 2, 65525u);
        ASSERT_EQ(put_tree(&fs, sample_tree(50)), FR_OK);
        // Mounting again makes the comparison rest on what reached the image, not on state left
        // from writing.
        ASSERT_EQ(f_mount(&fs), FR_OK);
        std::map<std::string, std::string> got;
        ASSERT_EQ(get_tree(&fs, "", "", &got), FR_OK);
        EXPECT_TRUE(got == sample_tree(50));
        disk.close_file();
    }
    r = run_tool(sbin("fsck.fat") + " -n '" + img + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    run_tool("rm -rf '" + dir + "'");
}

// The FAT16 and FAT32 rows are partitioned when we format them, so mtools and fsck have to work at
// an offset; the FAT12 row starts at sector 0.
const TreeCase kTreeCases[] = {
    {"fat12", FM_FAT | FM_SFD, 32768, 8192},
    {"fat16", FM_FAT, 65536, 0},
    {"fat32", FM_FAT32, 140000, 0},
};

INSTANTIATE_TEST_SUITE_P(Types, TreeJudged, ::testing::ValuesIn(kTreeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// exFAT: mtools has no exFAT, so the volume made by mkfs.exfat is filled by
// us and judged by fsck.exfat; ours likewise.
TEST(ExfatJudged, TreesOnTheirVolumeAndOursPassFsck) {
    if (!have_tool("mkfs.exfat") || !have_tool("fsck.exfat")) GTEST_SKIP() << "tools missing";
    std::string dir = scratch_dir("exfat_tree");
    auto tree = sample_tree();
    for (int theirs = 0; theirs < 2; theirs++) {
        std::string img = dir + (theirs ? "/theirs.img" : "/ours.img");
        // These values hold for mkfs.exfat, which formats the whole file: 64 MiB are 131072
        // sectors from sector 0. For our own volume make_image overwrites them.
        Made m{FS_EXFAT, 0, 131072};
        if (theirs) {
            ToolRun r = run_tool("truncate -s 64M '" + img + "' && " + sbin("mkfs.exfat") + " -L THEIRS '" + img + "'");
            ASSERT_EQ(r.status, 0) << r.out;
        } else {
            ASSERT_EQ(make_image(img, 131072, FM_EXFAT | FM_SFD, 0, &m), FR_OK);
        }
        TestDisk disk = TestDisk::file(img, 0, false);
        FATFS fs{};
        fs.drv = &disk;
        ASSERT_EQ(f_mount(&fs), FR_OK);
        ASSERT_EQ(fs.fs_type, FS_EXFAT);
        if (theirs) {
            char label[FF_LABEL_BUF];
            ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
            EXPECT_STREQ(label, "THEIRS");
        }
        ASSERT_EQ(put_tree(&fs, tree), FR_OK);
        ASSERT_EQ(f_setlabel(&fs, "Ours ünï"), FR_OK);
        // Moves a file into another directory under a longer name, so its entries are written anew
        // elsewhere while the data must stay reachable.
        ASSERT_EQ(f_rename(&fs, "big.bin", "many/moved big.bin"), FR_OK);
        ASSERT_EQ(f_unlink(&fs, "many/File number 007 of many.txt"), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        std::map<std::string, std::string> got;
        ASSERT_EQ(get_tree(&fs, "", "", &got), FR_OK);
        auto want = tree;
        // The content is copied to the new key before the old one is erased.
        want["many/moved big.bin"] = want["big.bin"];
        want.erase("big.bin");
        want.erase("many/File number 007 of many.txt");
        EXPECT_TRUE(got == want);
        disk.close_file();
        ToolRun r = run_tool(sbin("fsck.exfat") + " -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << (theirs ? "theirs: " : "ours: ") << r.out;
    }
    run_tool("rm -rf '" + dir + "'");
}

// exFAT objects without a FAT chain (contiguous clusters, as other systems
// write them): read through, grown in place while the next cluster is free,
// given a FAT chain when it is not, and judged by fsck afterwards.
TEST(ExfatJudged, ContiguousObjectsWithoutFatChain) {
    TestDisk disk = TestDisk::memory(16384);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_EXFAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    DWORD csz = fs.csize * 512;
    // Both files take three clusters: a fills its three exactly, b needs a third for its last 5
    // bytes.
    std::string a = pattern(csz * 3, 1), b = pattern(csz * 2 + 5, 2);
    ASSERT_EQ(write_file(&fs, "a.bin", a), FR_OK);
    ASSERT_EQ(write_file(&fs, "b.bin", b), FR_OK);
    struct Where {
        DWORD set_ofs, dir_cl, first;
    };
    auto where = [&](const char *path) {
        FIL f;
        EXPECT_EQ(f_open(&fs, &f, path, FA_READ), FR_OK);
        Where w{f.obj.c_ofs, f.obj.c_scl, f.obj.sclust};
        f_close(&f);
        return w;
    };
    Where wa = where("a.bin"), wb = where("b.bin");
    // The edits below go straight to the disk's memory, so the volume is unmounted first and
    // mounted again afterwards; otherwise sectors it still holds could hide or undo them.
    ASSERT_EQ(f_umount(&fs), FR_OK);
    // Returns a reference into the disk, so assignments change the volume. Clusters are numbered
    // from 2, and the offset counts from the directory's cluster as if the directory were
    // contiguous up to this entry set.
    auto byte = [&](const Where &w, DWORD i) -> uint8_t & {
        DWORD o = w.set_ofs + i;
        return disk.at(fs.database + (w.dir_cl - 2) * fs.csize + o / 512)[o % 512];
    };
    auto make_contiguous = [&](const Where &w, DWORD nclust) {
        byte(w, 32 + 1) |= 0x02;  // NoFatChain
        uint16_t sum = 0;
        // The flag has to be set before this sum, which covers the whole set: the file entry and
        // the secondary entries counted in its byte 1, 32 bytes each. Bytes 2 and 3 hold the sum
        // itself and are left out. Each step rotates the 16 bits right by one and adds a byte:
        // 0x85 followed by 0x02 gives 0x8000 + 0x42 + 0x02 = 0x8044.
        for (DWORD i = 0; i < (DWORD)(byte(w, 1) + 1) * 32; i++) {
            if (i == 2 || i == 3) continue;
            sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte(w, i));
        }
        byte(w, 2) = (uint8_t)sum;
        byte(w, 3) = (uint8_t)(sum >> 8);
        for (DWORD c = w.first; c < w.first + nclust; c++) {  // the FAT says nothing about it now
            // A sector holds 128 entries of 4 bytes, so cluster 130 is at byte 8 of the FAT's
            // second sector. Once zeroed, the entries read as free clusters, and code that still
            // followed the FAT for these files could not get through them.
            uint8_t *p = disk.at(fs.fatbase + c / 128) + c % 128 * 4;
            memset(p, 0, 4);
        }
    };
    // The growth cases below depend on this layout: no free cluster may lie between the end of a
    // and the start of b.
    ASSERT_EQ(wb.first, wa.first + 3);  // b follows a directly
    make_contiguous(wa, 3);
    make_contiguous(wb, 3);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&fs, "a.bin", &got), FR_OK);
    EXPECT_TRUE(got == a);
    // b can grow in place (the cluster after it is free); a cannot (b follows it).
    std::string more = pattern(csz * 2, 3);
    // b goes first, because clusters newly given to a could land right behind b and block it. b
    // grows from three clusters to five and keeps bit 2 of stat. a is full and finds b's first
    // cluster next to it, so it loses the bit and needs FAT entries for its old clusters too, as
    // those were zeroed above.
    for (const char *p : {"b.bin", "a.bin"}) {
        FIL f;
        ASSERT_EQ(f_open(&fs, &f, p, FA_WRITE | FA_OPEN_APPEND), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, more.data(), (UINT)more.size(), &bw), FR_OK);
        EXPECT_EQ(f.obj.stat & 2, p[0] == 'b' ? 2 : 0) << p;
        ASSERT_EQ(f_close(&f), FR_OK);
    }
    ASSERT_EQ(f_mount(&fs), FR_OK);
    ASSERT_EQ(read_file(&fs, "a.bin", &got), FR_OK);
    EXPECT_TRUE(got == a + more);
    ASSERT_EQ(read_file(&fs, "b.bin", &got), FR_OK);
    EXPECT_TRUE(got == b + more);
    // The clusters of b must be released by counting them, since its zeroed entries offer no chain
    // to walk.
    ASSERT_EQ(f_unlink(&fs, "b.bin"), FR_OK);
    ASSERT_EQ(f_umount(&fs), FR_OK);
    // Returns instead of skipping: the checks made in memory so far count without the tool.
    if (!have_tool("fsck.exfat")) return;
    std::string dir = scratch_dir("exfat_contig");
    ASSERT_TRUE(write_host_file(dir + "/v.img", std::string((const char *)disk.mem.data(), disk.mem.size())));
    ToolRun r = run_tool(sbin("fsck.exfat") + " -n '" + dir + "/v.img'");
    EXPECT_EQ(r.status, 0) << r.out;
    run_tool("rm -rf '" + dir + "'");
}

// 64-bit sizes: a file past 4 GiB on a sparse exFAT image, written after a
// seek (the gap reads as zeros), read back at its end, and judged by fsck.
TEST(ExfatJudged, FileBeyondFourGiB) {
    std::string dir = scratch_dir("exfat_big");
    std::string img = dir + "/big.img";
    const LBA_t sectors = 12u * 1024 * 1024;  // 6 GiB
    // The position does not fit 32 bits; cut down to them it would be 0x20000000, or 512 MiB, and
    // the size checks below would notice.
    const FSIZE_t at = 0x120000000ull;         // 4.5 GiB
    {
        TestDisk disk = TestDisk::file(img, sectors);
        disk.skip_fresh_zeros = true;
        FATFS fs{};
        fs.drv = &disk;
        BYTE work[512];
        ASSERT_EQ(f_mkfs(&fs, FM_EXFAT | FM_SFD, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        FIL f;
        ASSERT_EQ(f_open(&fs, &f, "huge.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        UINT bw;
        ASSERT_EQ(f_write(&f, "head", 4, &bw), FR_OK);
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
        EXPECT_EQ(f_size(&f), at + 4);
        ASSERT_EQ(f_close(&f), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        FILINFO fi;
        // The upper-case spelling also shows that lookup ignores case.
        ASSERT_EQ(f_stat(&fs, "HUGE.BIN", &fi), FR_OK);
        EXPECT_EQ(fi.fsize, at + 4);
        ASSERT_EQ(f_open(&fs, &f, "huge.bin", FA_READ), FR_OK);
        char b[8] = {};
        // Starts 4 bytes before the tail, so one read crosses from the gap into written data.
        ASSERT_EQ(f_lseek(&f, at - 4), FR_OK);
        ASSERT_EQ(f_read(&f, b, 8, &bw), FR_OK);
        EXPECT_EQ(bw, 8u);
        // The lengths are explicit because the text begins with NUL bytes, where a plain C string
        // would end.
        EXPECT_EQ(std::string(b, 8), std::string("\0\0\0\0tail", 8));
        ASSERT_EQ(f_lseek(&f, 0), FR_OK);
        ASSERT_EQ(f_read(&f, b, 6, &bw), FR_OK);
        EXPECT_EQ(std::string(b, 6), std::string("head\0\0", 6));
        f_close(&f);
        DWORD nfree;
        ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
        // Clusters in use times their size may exceed the file by less than 4 MiB, which leaves
        // room for the volume's own structures but not for a badly overcounted gap. The cast comes
        // before the multiplication, as the byte count passes 32 bits.
        EXPECT_LT((FSIZE_t)(fs.n_fatent - 2 - nfree) * fs.csize * 512, at + 4 + 4 * 1024 * 1024);
        disk.close_file();
    }
    if (have_tool("fsck.exfat")) {
        ToolRun r = run_tool(sbin("fsck.exfat") + " -n '" + img + "'");
        EXPECT_EQ(r.status, 0) << r.out;
    }
    run_tool("rm -rf '" + dir + "'");
}

}  // namespace
