// The FAT library's operations on every volume type, on a disk in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/fat/fat_test_disk.h"
#include "tests/fat/fat_test_util.h"

namespace {

// Formats and mounts a fresh in-memory disk before each test, then drives file, directory, label
// and seek calls through the shared volume object `fs`. The VolumeKind parameter picks the disk
// size, the format options and the type the mount must report, so one test body runs once per
// entry of kVolumeKinds. Many tests write, remount and read back, so that the result comes from
// what reached the disk and not from state kept in `fs`. The exFAT test at the end builds its own
// disk, because it unmounts the volume and edits directory bytes directly.
class FatOps : public ::testing::TestWithParam<VolumeKind> {
protected:
    TestDisk disk;
    FATFS fs{};
    BYTE work[512];

    void SetUp() override {
        disk = TestDisk::memory(GetParam().sectors);
        // The volume object reaches its disk through this pointer, so it must be set before f_mkfs
        // and f_mount. It points at the fixture's own member, which outlives every call a test
        // makes.
        fs.drv = &disk;
        ASSERT_EQ(f_mkfs(&fs, GetParam().opt, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&fs), FR_OK);
        // Formatting could succeed with another FAT type if the disk size did not suit the
        // options, and the tests would then cover the wrong type without notice.
        ASSERT_EQ(fs.fs_type, GetParam().type);
    }
    void remount() { ASSERT_EQ(f_mount(&fs), FR_OK); }
    std::vector<std::string> ls(const char *path) {
        std::vector<std::string> v;
        EXPECT_EQ(list_dir(&fs, path, &v), FR_OK) << path;
        // Sorting frees the callers from the order of entries in the directory. The order is by
        // byte value, so upper-case ASCII names come before lower-case ones.
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_P(FatOps, FilesOfManySizesReadBackAfterRemount) {
    DWORD csz = fs.csize * 512;
    // The sizes sit on and next to the places where the write path changes: empty, around one
    // 512-byte sector, around one cluster, and inside a fourth cluster. Should a cluster be one
    // sector, some sizes repeat, which does no harm because file names carry the index and not the
    // size.
    const size_t sizes[] = {0, 1, 511, 512, 513, csz - 1, csz, csz + 1, 3 * csz + 17, 100000};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string name = "f" + std::to_string(i) + ".bin";
        ASSERT_EQ(write_file(&fs, name.c_str(), pattern(sizes[i], (unsigned)i)), FR_OK) << sizes[i];
    }
    remount();
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
        std::string name = "f" + std::to_string(i) + ".bin", got;
        ASSERT_EQ(read_file(&fs, name.c_str(), &got), FR_OK);
        EXPECT_EQ(got, pattern(sizes[i], (unsigned)i)) << sizes[i];
        FILINFO fi;
        ASSERT_EQ(f_stat(&fs, name.c_str(), &fi), FR_OK);
        EXPECT_EQ(fi.fsize, sizes[i]);
        // The expected stamp is a constant, so the clock used by the library must be fixed in the
        // test build. Both words are packed as in TimestampsAndAttributes below.
        EXPECT_EQ(fi.fdate, 0x4921);
        EXPECT_EQ(fi.ftime, 0x8571);
        EXPECT_EQ(fi.fattrib & AM_DIR, 0);
    }
}

TEST_P(FatOps, NamesKeepTheirCaseAndLookupsIgnoreIt) {
    const char *names[] = {"Mixed Case Name.txt", "readme.txt", "UPPER.TXT", "Makefile", "a.b.c.d",
                           "Grüße.txt", "日本語のファイル", "emoji 😀.dat", ".hidden", "with+plus;semi[1].x"};
    for (const char *n : names) {
        // Each file holds its own name, so reading one back through another spelling also proves
        // which file the lookup found.
        ASSERT_EQ(write_file(&fs, n, n), FR_OK) << n;
    }
    remount();
    std::vector<std::string> want(std::begin(names), std::end(names));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ls("/"), want);
    std::string got;
    EXPECT_EQ(read_file(&fs, "MIXED CASE NAME.TXT", &got), FR_OK);
    EXPECT_EQ(got, "Mixed Case Name.txt");
    EXPECT_EQ(read_file(&fs, "GRÜSSE.txt", &got), FR_NO_FILE);  // no multi-character folding
    // Here Ü folds to ü one character for one, while ß already matches, so this spelling finds the
    // file that the SS form above does not.
    EXPECT_EQ(read_file(&fs, "GRÜßE.TXT", &got), FR_OK);
    EXPECT_EQ(read_file(&fs, "makefile", &got), FR_OK);
    EXPECT_EQ(got, "Makefile");
    FILINFO fi;
    ASSERT_EQ(f_stat(&fs, "mixed case name.TXT", &fi), FR_OK);
    // f_stat must report the stored spelling, not the one used for the lookup.
    EXPECT_STREQ(fi.fname, "Mixed Case Name.txt");
}

TEST_P(FatOps, LongestNameFitsAndLongerIsRefused) {
    // 255 characters is the longest name accepted, and 256 is refused further down with
    // FR_INVALID_NAME.
    std::string n255(255, 'x');
    n255[0] = 'L';
    ASSERT_EQ(write_file(&fs, n255.c_str(), "long"), FR_OK);
    std::string n256(256, 'y');
    EXPECT_EQ(write_file(&fs, n256.c_str(), "x"), FR_INVALID_NAME);
    std::string wide;  // 255 characters of three UTF-8 bytes each
    // The finished string is 765 bytes long, so a limit or buffer counted in UTF-8 bytes instead
    // of characters would fail here.
    for (int i = 0; i < 255; i++) wide += "語";
    ASSERT_EQ(write_file(&fs, wide.c_str(), "wide"), FR_OK);
    remount();
    auto v = ls("/");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(std::find(v.begin(), v.end(), n255) != v.end());
    EXPECT_TRUE(std::find(v.begin(), v.end(), wide) != v.end());
}

TEST_P(FatOps, BadNamesAreRefused) {
    // The list mixes reserved punctuation, a control character, names made only of dots or only of
    // spaces, and bytes that are not valid UTF-8.
    const char *bad[] = {"a*b", "q?", "x<y", "p|q", "c:d", "quote\"", "tab\there", "...", "   ", "\xff\xfe"};
    for (const char *n : bad) {
        EXPECT_EQ(write_file(&fs, n, "x"), FR_INVALID_NAME) << n;
    }
    // A refused create must not leave a directory entry behind.
    EXPECT_EQ(ls("/").size(), 0u);
}

TEST_P(FatOps, DirectoriesNestAndCurrentDirectoryResolvesRelativePaths) {
    ASSERT_EQ(f_mkdir(&fs, "a"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "a/Sub Dir"), FR_OK);
    EXPECT_EQ(f_mkdir(&fs, "a/Sub Dir"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&fs, "missing/x"), FR_NO_PATH);
    ASSERT_EQ(f_chdir(&fs, "/a/sub dir"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    // The current directory is reported as it was typed in f_chdir, here in lower case, although
    // the entry is stored as "Sub Dir".
    EXPECT_STREQ(cwd, "/a/sub dir");
    ASSERT_EQ(write_file(&fs, "rel.txt", "relative"), FR_OK);
    std::string got;
    EXPECT_EQ(read_file(&fs, "/a/Sub Dir/rel.txt", &got), FR_OK);
    EXPECT_EQ(got, "relative");
    EXPECT_EQ(read_file(&fs, "../Sub Dir/./rel.txt", &got), FR_OK);
    ASSERT_EQ(f_chdir(&fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    // The path "/a" needs three bytes with its terminator, so a buffer of two is one short.
    char tiny[2];
    EXPECT_EQ(f_getcwd(&fs, tiny, sizeof tiny), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_chdir(&fs, "nowhere"), FR_NO_PATH);
    // Changing into a file gives the same FR_NO_PATH as a missing directory.
    EXPECT_EQ(f_chdir(&fs, "Sub Dir/rel.txt"), FR_NO_PATH);
    ASSERT_EQ(f_chdir(&fs, "Sub Dir"), FR_OK);
    EXPECT_EQ(f_unlink(&fs, "/a/Sub Dir"), FR_DENIED);  // not empty
    // Once the file is gone the directory is empty, so the next refusal can only come from its
    // being the current directory. Leaving it with f_chdir then lets the same call succeed.
    ASSERT_EQ(f_unlink(&fs, "rel.txt"), FR_OK);
    EXPECT_EQ(f_unlink(&fs, "/a/Sub Dir"), FR_DENIED);  // the current directory
    ASSERT_EQ(f_chdir(&fs, "/"), FR_OK);
    EXPECT_EQ(f_unlink(&fs, "/a/Sub Dir"), FR_OK);
    EXPECT_EQ(ls("/a").size(), 0u);
    // A deep chain of directories.
    std::string p;
    // The twenty levels make a path of 150 characters (ten of "/levelN" and ten of "/levelNN"),
    // longer than the 97-byte buffer that holds the current directory above.
    for (int i = 0; i < 20; i++) {
        p += "/level" + std::to_string(i);
        ASSERT_EQ(f_mkdir(&fs, p.c_str()), FR_OK) << p;
    }
    ASSERT_EQ(write_file(&fs, (p + "/leaf.txt").c_str(), "deep"), FR_OK);
    remount();
    EXPECT_EQ(read_file(&fs, (p + "/leaf.txt").c_str(), &got), FR_OK);
    EXPECT_EQ(got, "deep");
}

TEST_P(FatOps, HundredsOfFilesInOneDirectory) {
    // The files go into a subdirectory because the root of a FAT12 or FAT16 volume has a fixed
    // number of entries, while a subdirectory grows by clusters. On FAT a name of 30 to 32
    // characters takes three long-name entries and a short one, so 300 files need 300 * 4 * 32 =
    // 38400 bytes of directory.
    ASSERT_EQ(f_mkdir(&fs, "many"), FR_OK);
    const int n = 300;
    for (int i = 0; i < n; i++) {
        std::string name = "many/a long file name number " + std::to_string(i) + ".text";
        ASSERT_EQ(write_file(&fs, name.c_str(), std::to_string(i)), FR_OK) << i;
    }
    remount();
    EXPECT_EQ(ls("many").size(), (size_t)n);
    for (int i = 0; i < n; i += 7) {
        // Looking up in upper case makes the search compare folded long names across the whole
        // grown directory. A step of 7 samples 43 of the 300 files.
        std::string name = "many/A LONG FILE NAME NUMBER " + std::to_string(i) + ".TEXT", got;
        ASSERT_EQ(read_file(&fs, name.c_str(), &got), FR_OK);
        EXPECT_EQ(got, std::to_string(i));
    }
}

TEST_P(FatOps, RenameMovesAndRefusesExistingTargets) {
    ASSERT_EQ(write_file(&fs, "one.txt", "1"), FR_OK);
    ASSERT_EQ(write_file(&fs, "two.txt", "2"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "d"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "d/inner"), FR_OK);
    EXPECT_EQ(f_rename(&fs, "one.txt", "two.txt"), FR_EXIST);
    // The target differs from two.txt only in case, so it is the same existing file and must be
    // refused too.
    EXPECT_EQ(f_rename(&fs, "one.txt", "TWO.TXT"), FR_EXIST);
    EXPECT_EQ(f_rename(&fs, "nothing", "x"), FR_NO_FILE);
    EXPECT_EQ(f_rename(&fs, "one.txt", "nowhere/x"), FR_NO_PATH);
    ASSERT_EQ(f_rename(&fs, "one.txt", "d/Moved One.txt"), FR_OK);
    // Here the name that already exists is the source itself, so this is not a clash and only the
    // stored case changes.
    ASSERT_EQ(f_rename(&fs, "two.txt", "Two.TXT"), FR_OK);  // only the spelling
    // Moving a directory below itself would cut the subtree off from the root, so the path is
    // refused as invalid.
    EXPECT_EQ(f_rename(&fs, "d", "d/inner/d"), FR_INVALID_NAME);
    ASSERT_EQ(f_chdir(&fs, "/d/inner"), FR_OK);
    // The current directory lies inside the renamed tree. Its reported path must follow, both when
    // a parent is renamed, as here, and when the directory itself moves, as in the next rename.
    ASSERT_EQ(f_rename(&fs, "/d", "/e"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/e/inner");
    ASSERT_EQ(f_rename(&fs, "/e/inner", "/inner"), FR_OK);
    ASSERT_EQ(f_getcwd(&fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/inner");
    ASSERT_EQ(write_file(&fs, "here.txt", "h"), FR_OK);
    ASSERT_EQ(f_chdir(&fs, "/"), FR_OK);
    remount();
    // "Two.TXT" comes first because ls() sorts by byte value and upper case precedes lower case.
    EXPECT_EQ(ls("/"), (std::vector<std::string>{"Two.TXT", "e", "inner"}));
    EXPECT_EQ(ls("/e"), (std::vector<std::string>{"Moved One.txt"}));
    EXPECT_EQ(ls("/inner"), (std::vector<std::string>{"here.txt"}));
    std::string got;
    EXPECT_EQ(read_file(&fs, "e/moved one.txt", &got), FR_OK);
    EXPECT_EQ(got, "1");
    // The moved directory's parent link (FAT "..") follows it.
    ASSERT_EQ(f_chdir(&fs, "/inner"), FR_OK);
    EXPECT_EQ(read_file(&fs, "../Two.TXT", &got), FR_OK);
    EXPECT_EQ(got, "2");
}

TEST_P(FatOps, OpenModes) {
    ASSERT_EQ(write_file(&fs, "exists.txt", "abc"), FR_OK);
    ASSERT_EQ(f_mkdir(&fs, "dir"), FR_OK);
    struct Case {
        const char *path;
        BYTE mode;
        FRESULT want;
        const char *content_after;  // null: not checked
    };
    // The rows run in order on one volume and build on each other: exists.txt keeps "abc" until
    // the FA_CREATE_ALWAYS row empties it, so that row must stay after those that expect "abc". A
    // directory opened for reading gives FR_NO_FILE, but trying to replace it gives FR_DENIED.
    const Case cases[] = {
        {"exists.txt", FA_READ, FR_OK, "abc"},
        {"absent.txt", FA_READ, FR_NO_FILE, nullptr},
        {"absent/x.txt", FA_READ, FR_NO_PATH, nullptr},
        {"dir", FA_READ, FR_NO_FILE, nullptr},
        {"dir", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED, nullptr},
        {"exists.txt", FA_WRITE | FA_CREATE_NEW, FR_EXIST, "abc"},
        {"new1.txt", FA_WRITE | FA_CREATE_NEW, FR_OK, ""},
        {"exists.txt", FA_WRITE | FA_OPEN_ALWAYS, FR_OK, "abc"},
        {"new2.txt", FA_WRITE | FA_OPEN_ALWAYS, FR_OK, ""},
        {"exists.txt", FA_WRITE | FA_CREATE_ALWAYS, FR_OK, ""},
        {"/", FA_READ, FR_INVALID_NAME, nullptr},
    };
    for (const Case &c : cases) {
        FIL f;
        EXPECT_EQ(f_open(&fs, &f, c.path, c.mode), c.want) << c.path << " " << (int)c.mode;
        if (c.want == FR_OK) {
            EXPECT_EQ(f_close(&f), FR_OK);
        }
        // The content is read back after the close, and also after a refused FA_CREATE_NEW, to
        // show that the refusal left the file alone.
        if (c.content_after) {
            std::string got;
            EXPECT_EQ(read_file(&fs, c.path, &got), FR_OK);
            EXPECT_EQ(got, c.content_after) << c.path;
        }
    }
    // Append mode starts at the end; read on a write-only file is refused.
    ASSERT_EQ(write_file(&fs, "log.txt", "one\n"), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, "log.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&f), 4u);
    UINT n;
    char b[4];
    EXPECT_EQ(f_read(&f, b, 1, &n), FR_DENIED);
    ASSERT_EQ(f_write(&f, "two\n", 4, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Closing makes the object invalid, so a second close is reported and not silently accepted.
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    std::string got;
    EXPECT_EQ(read_file(&fs, "log.txt", &got), FR_OK);
    EXPECT_EQ(got, "one\ntwo\n");
    ASSERT_EQ(f_open(&fs, &f, "log.txt", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    f_close(&f);
}

TEST_P(FatOps, SeekOverwriteAndExtend) {
    // The string `data` mirrors the file: each write below is repeated on it, and the two are
    // compared after the remount.
    std::string data = pattern(20000, 3);
    ASSERT_EQ(write_file(&fs, "s.bin", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, "s.bin", FA_READ | FA_WRITE), FR_OK);
    UINT n;
    // Overwrite in the middle, across a sector boundary.
    ASSERT_EQ(f_lseek(&f, 1000), FR_OK);
    ASSERT_EQ(f_write(&f, "MIDDLE", 6, &n), FR_OK);
    data.replace(1000, 6, "MIDDLE");
    // Bytes 510 and 511 end the first sector and 512 and 513 begin the second, so this four-byte
    // write touches both.
    ASSERT_EQ(f_lseek(&f, 510), FR_OK);
    ASSERT_EQ(f_write(&f, "edge", 4, &n), FR_OK);
    data.replace(510, 4, "edge");
    // Past the end: the gap reads as zeros once something is written there.
    ASSERT_EQ(f_lseek(&f, 30000), FR_OK);
    EXPECT_EQ(f_tell(&f), 30000u);
    // Seeking past the end moves the position but not the size. The size grows only with the write
    // that follows, to 30003.
    EXPECT_EQ(f_size(&f), 20000u);
    ASSERT_EQ(f_write(&f, "END", 3, &n), FR_OK);
    data.resize(30000, '\0');
    data += "END";
    char b[8];
    // Reading through the same open file must already see the earlier write: two bytes of the
    // pattern, then "MIDDLE".
    ASSERT_EQ(f_lseek(&f, 998), FR_OK);
    ASSERT_EQ(f_read(&f, b, 8, &n), FR_OK);
    EXPECT_EQ(std::string(b, 8), data.substr(998, 8));
    ASSERT_EQ(f_close(&f), FR_OK);
    remount();
    std::string got;
    ASSERT_EQ(read_file(&fs, "s.bin", &got), FR_OK);
    EXPECT_EQ(got, data);
    // A read-only file clips seeks at its end.
    ASSERT_EQ(f_open(&fs, &f, "s.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 99999), FR_OK);
    // The request for 99999 ends at 30003, since a file opened only for reading cannot be extended
    // by a seek.
    EXPECT_EQ(f_tell(&f), data.size());
    f_close(&f);
    // Truncation frees the tail.
    DWORD before, after;
    ASSERT_EQ(f_getfree(&fs, &before), FR_OK);
    ASSERT_EQ(f_open(&fs, &f, "s.bin", FA_WRITE), FR_OK);
    // f_truncate cuts at the current position, so the seek decides that 100 bytes remain.
    ASSERT_EQ(f_lseek(&f, 100), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(&fs, &after), FR_OK);
    // The number of clusters freed depends on the cluster size of the volume type, so only the
    // direction is checked.
    EXPECT_GT(after, before);
    ASSERT_EQ(read_file(&fs, "s.bin", &got), FR_OK);
    EXPECT_EQ(got, data.substr(0, 100));
}

TEST_P(FatOps, FastSeekLinkMap) {
    // Fragment a file by interleaving it with another.
    FIL a, b;
    ASSERT_EQ(f_open(&fs, &a, "frag.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&fs, &b, "other.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern(fs.csize * 512 * 6, 9);
    DWORD csz = fs.csize * 512;
    UINT n;
    // Each pass writes one whole cluster to each file, so the two files take clusters in turn and
    // frag.bin ends up as six separate fragments.
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(f_write(&a, data.data() + i * csz, csz, &n), FR_OK);
        ASSERT_EQ(f_write(&b, data.data(), csz, &n), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    ASSERT_EQ(f_open(&fs, &a, "frag.bin", FA_READ), FR_OK);
    // The first word tells the library how many words the table has. Four are too few, and the
    // failed call replaces that word with the number needed.
    DWORD small[4] = {4};
    a.cltbl = small;
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = small[0];
    // The table holds a size word, two words for each of the six fragments and a terminator: 1 +
    // 12 + 1 = 14.
    EXPECT_EQ(need, 2u + 2 * 6);
    std::vector<DWORD> tbl(need, 0);
    tbl[0] = need;
    a.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    // The offsets jump back and forth, so each seek has to use the map afresh. The one at csz * 5
    // - 1 reads one byte from the fifth fragment and four from the sixth.
    const FSIZE_t at[] = {data.size() - 5, 7, csz * 3 + 100, csz, csz * 5 - 1, 0};
    for (FSIZE_t o : at) {
        char buf[5];
        ASSERT_EQ(f_lseek(&a, o), FR_OK);
        ASSERT_EQ(f_read(&a, buf, 5, &n), FR_OK);
        EXPECT_EQ(std::string(buf, n), data.substr(o, 5)) << o;
    }
    f_close(&a);
    // An empty file needs only the size word and the terminator.
    ASSERT_EQ(write_file(&fs, "empty", ""), FR_OK);
    ASSERT_EQ(f_open(&fs, &a, "empty", FA_READ), FR_OK);
    DWORD two[2] = {2};
    a.cltbl = two;
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    f_close(&a);
}

TEST_P(FatOps, FullVolumeWritesShortAndStaysConsistent) {
    DWORD free0;
    ASSERT_EQ(f_getfree(&fs, &free0), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, "big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The chunk is not a multiple of the sector size, so writes start at uneven offsets and the
    // last one can stop partway through the chunk.
    std::string chunk = pattern(7000, 5), all;
    UINT n = 0;
    for (;;) {
        ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &n), FR_OK);
        all.append(chunk, 0, n);
        // A full volume is not an error from f_write: it returns FR_OK with a count below the
        // request, possibly zero. That short count is the only way out of the loop.
        if (n < chunk.size()) break;
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    // The file must fill the free space to the last byte, which shows that no cluster is lost or
    // counted twice.
    EXPECT_EQ(all.size(), (size_t)free0 * fs.csize * 512);
    DWORD free1;
    ASSERT_EQ(f_getfree(&fs, &free1), FR_OK);
    EXPECT_EQ(free1, 0u);
    EXPECT_EQ(write_file(&fs, "more.txt", "x"), FR_DENIED);
    remount();
    std::string got;
    ASSERT_EQ(read_file(&fs, "big.bin", &got), FR_OK);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, each as large as
    // the volume's free space.
    EXPECT_TRUE(got == all);
    ASSERT_EQ(f_unlink(&fs, "big.bin"), FR_OK);
    remount();
    DWORD free2;
    ASSERT_EQ(f_getfree(&fs, &free2), FR_OK);
    EXPECT_EQ(free2, free0 - (fs.fs_type == FS_FAT12 || fs.fs_type == FS_FAT16 ? 0 : 0));
}

TEST_P(FatOps, LabelsAndWriteProtection) {
    char label[FF_LABEL_BUF];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel(&fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(vsn, 0x1234ABCDu);
    ASSERT_EQ(f_setlabel(&fs, "Brisel"), FR_OK);
    remount();
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    // exFAT keeps the case of a label, while the FAT types store it in upper case.
    EXPECT_STREQ(label, fs.fs_type == FS_EXFAT ? "Brisel" : "BRISEL");
    EXPECT_EQ(f_setlabel(&fs, "TOO LONG A LABEL"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(&fs, "a*b"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel(&fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(&fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    ASSERT_EQ(write_file(&fs, "keep.txt", "k"), FR_OK);
    // Protection is switched on only after keep.txt exists, so the calls below can show that
    // changes are refused while reading still works.
    disk.protect = true;
    EXPECT_EQ(f_setlabel(&fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(write_file(&fs, "x.txt", "x"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&fs, "d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&fs, "keep.txt"), FR_WRITE_PROTECTED);
    std::string got;
    EXPECT_EQ(read_file(&fs, "keep.txt", &got), FR_OK);
    EXPECT_EQ(f_mkfs(&fs, FM_ANY, 0, work, sizeof work), FR_WRITE_PROTECTED);
}

TEST_P(FatOps, TimestampsAndAttributes) {
    ASSERT_EQ(write_file(&fs, "t.txt", "t"), FR_OK);
    FILINFO fi = {};
    // The date packs years since 1980, month and day: 44 << 9 | 5 << 5 | 17. The time packs hours,
    // minutes and half seconds, so 30 seconds is stored as 15 and only even seconds can be kept.
    fi.fdate = (WORD)((2024 - 1980) << 9 | 5 << 5 | 17);
    fi.ftime = (WORD)(13 << 11 | 45 << 5 | 30 / 2);
    ASSERT_EQ(f_utime(&fs, "t.txt", &fi), FR_OK);
    remount();
    FILINFO got;
    ASSERT_EQ(f_stat(&fs, "T.TXT", &got), FR_OK);
    EXPECT_EQ(got.fdate, fi.fdate);
    EXPECT_EQ(got.ftime, fi.ftime);
    EXPECT_TRUE(got.fattrib & AM_ARC);
    ASSERT_EQ(f_mkdir(&fs, "d"), FR_OK);
    ASSERT_EQ(f_stat(&fs, "d", &got), FR_OK);
    EXPECT_EQ(got.fattrib & AM_DIR, AM_DIR);
    EXPECT_EQ(f_stat(&fs, "/", &got), FR_INVALID_NAME);
    EXPECT_EQ(f_stat(&fs, "nope", &got), FR_NO_FILE);
}

TEST_P(FatOps, SyncPutsDataAndEntryOnTheDisk) {
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, "synced.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string data = pattern(3000, 8);
    UINT bw;
    ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
    // The counter is taken after the write, so a rise can only come from f_sync.
    unsigned long syncs = disk.syncs;
    ASSERT_EQ(f_sync(&f), FR_OK);
    EXPECT_GT(disk.syncs, syncs);
    // A second volume object over the same disk sees the file while it is still open.
    FATFS other{};
    other.drv = &disk;
    ASSERT_EQ(f_mount(&other), FR_OK);
    std::string got;
    ASSERT_EQ(read_file(&other, "synced.txt", &got), FR_OK);
    EXPECT_TRUE(got == data);
    ASSERT_EQ(f_close(&f), FR_OK);
}

TEST_P(FatOps, StaleObjectsAfterRemountAreRefused) {
    ASSERT_EQ(write_file(&fs, "a.txt", "a"), FR_OK);
    FIL f;
    FF_DIR d;
    ASSERT_EQ(f_open(&fs, &f, "a.txt", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&fs, &d, "/"), FR_OK);
    // Mounting the same volume object again ends the life of files and directories opened before
    // it. Their next use must fail instead of acting on the old mount's state.
    remount();
    char b[2];
    UINT n;
    EXPECT_EQ(f_read(&f, b, 1, &n), FR_INVALID_OBJECT);
    FILINFO fi;
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
}

// The generator makes the volume type part of the test name. GoogleTest requires such names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, FatOps, ::testing::ValuesIn(kVolumeKinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// exFAT: bytes between the valid data length and the file size read as
// zeros, and opening such a file for writing makes them real zeros first.
TEST(FatExfat, ValidDataLengthBelowTheSize) {
    TestDisk disk = TestDisk::memory(16384);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    ASSERT_EQ(f_mkfs(&fs, FM_EXFAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::string data = pattern(10000, 4);
    ASSERT_EQ(write_file(&fs, "v.bin", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&fs, &f, "v.bin", FA_READ), FR_OK);
    // While the file is open, its object records the first cluster of its directory and the offset
    // of its entry set there. Both are saved now because the patching below happens after the
    // close.
    DWORD set_ofs = f.obj.c_ofs, dir_cl = f.obj.c_scl;
    f_close(&f);
    ASSERT_EQ(f_umount(&fs), FR_OK);
    // Gives byte i of the entry set directly in the disk's memory. Clusters are numbered from 2,
    // hence the subtraction. Offset 600, for example, is byte 88 of the second sector. It relies
    // on fs.database and fs.csize keeping their values after f_umount.
    auto at = [&](DWORD i) -> uint8_t & {
        DWORD o = set_ofs + i;
        return disk.at(fs.database + (dir_cl - 2) * fs.csize + o / 512)[o % 512];
    };
    auto valid = [&]() {
        uint64_t v = 0;
        // The valid data length is a little-endian 64-bit field at byte 8 of the second 32-byte
        // entry, so the loop starts from the highest byte.
        for (int k = 7; k >= 0; k--) v = v << 8 | at(32 + 8 + k);
        return v;
    };
    // Valid data length 3000, then seal the entry set again.
    for (int k = 0; k < 8; k++) at(32 + 8 + k) = (uint8_t)((uint64_t)3000 >> (8 * k));
    uint16_t sum = 0;
    // Byte 1 counts the entries after the first, so the sum covers (count + 1) * 32 bytes. Bytes 2
    // and 3 hold the checksum itself and are skipped. Each step rotates the sum right by one bit
    // and adds a byte; without the new sum the set would not match its checksum.
    for (DWORD i = 0; i < (DWORD)(at(1) + 1) * 32; i++) {
        if (i == 2 || i == 3) continue;
        sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + at(i));
    }
    at(2) = (uint8_t)sum;
    at(3) = (uint8_t)(sum >> 8);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    std::string want = data.substr(0, 3000) + std::string(7000, '\0'), got;
    ASSERT_EQ(read_file(&fs, "v.bin", &got), FR_OK);
    EXPECT_TRUE(got == want);
    ASSERT_EQ(f_open(&fs, &f, "v.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "+", 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_umount(&fs), FR_OK);
    // The append first turns 7000 missing bytes into real zeros and then adds one, so the valid
    // length goes from 3000 to 10001 and equals the size again.
    EXPECT_EQ(valid(), 10001u);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    ASSERT_EQ(read_file(&fs, "v.bin", &got), FR_OK);
    EXPECT_TRUE(got == want + "+");
}

}  // namespace
