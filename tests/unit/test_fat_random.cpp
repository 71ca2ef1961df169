// Long random sequences of operations against a model of the expected tree,
// on every volume type: create, write, append, overwrite in the middle,
// rename, unlink, mkdir, rmdir and remounts; every file's content is checked
// and fsck judges the volume at the end. FAT_RANDOM_SEED=n replays a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/fat/fat_judge_util.h"
#include "tests/fat/fat_test_disk.h"
#include "tests/fat/fat_test_util.h"

namespace {

// Drives a volume with random operations and mirrors them in a map, which then predicts the result
// code of each change and the tree the volume should hold. A step picks an operation, works out
// the expected result from the model, calls the library, and updates the model only if success was
// expected. Model lookups compare through this function, since the volume ignores case, while the
// keys keep the spelling that should be stored. In the default C locale it folds ASCII letters
// only and leaves the bytes of other characters alone.
std::string lower(const std::string &s) {
    std::string r = s;
    for (char &c : r) c = (char)tolower((unsigned char)c);
    return r;
}

// The expected state of the volume. A path must appear under one spelling only, so callers ask
// find() before adding a key.
struct Model {
    // Relative path (as the volume should spell it) -> content; directories end in '/'.
    std::map<std::string, std::string> tree;

    // The key naming `path` case-blind, or "" when none.
    std::string find(const std::string &path) const {
        // Scans the whole map, because its order is case-sensitive. The key comes back as stored,
        // slash included: with "Docs/" in the tree, find("docs") gives "Docs/", so callers that
        // need the bare path strip the slash.
        std::string l = lower(path);
        for (const auto &[k, v] : tree) {
            std::string kk = k.back() == '/' ? k.substr(0, k.size() - 1) : k;
            if (lower(kk) == l) return k;
        }
        return "";
    }
    std::vector<std::string> dirs() const {
        // The root comes first as an empty path. The list is therefore never empty and can always
        // be indexed at random, and rmdir can skip the root by starting at 1.
        std::vector<std::string> d{""};
        for (const auto &[k, v] : tree)
            if (k.back() == '/') d.push_back(k.substr(0, k.size() - 1));
        return d;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> f;
        for (const auto &[k, v] : tree)
            if (k.back() != '/') f.push_back(k);
        return f;
    }
    bool has_children(const std::string &dir) const {
        // The slash keeps "a" from matching "ab/x", and the second test in the loop leaves out the
        // directory's own key.
        std::string l = lower(dir) + "/";
        for (const auto &[k, v] : tree)
            if (lower(k).rfind(l, 0) == 0 && lower(k) != l) return true;
        return false;
    }
};

class FatRandom : public ::testing::TestWithParam<VolumeKind> {};

TEST_P(FatRandom, OperationsMatchTheModel) {
    unsigned seed;
    if (const char *e = getenv("FAT_RANDOM_SEED")) {
        // Base 0 lets the seed be given in decimal or, with a 0x prefix, in hexadecimal.
        seed = (unsigned)strtoul(e, nullptr, 0);
    } else {
        seed = std::random_device{}();
    }
    printf("FAT_RANDOM_SEED=%u (%s)\n", seed, GetParam().name);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1, and 0 for n = 0, which avoids a division by zero.
    auto rnd = [&](unsigned n) { return n ? (unsigned)(rng() % n) : 0u; };

    VolumeKind kind = GetParam();
    LBA_t sectors = kind.type == FS_FAT12 ? 16000 : kind.sectors;
    TestDisk disk = TestDisk::memory(sectors);
    FATFS fs{};
    fs.drv = &disk;
    BYTE work[512];
    // With 16000 sectors and 4096-byte clusters the FAT12 volume has at most 2000 clusters, well
    // below the limit of that type. Other types let f_mkfs choose the cluster size.
    ASSERT_EQ(f_mkfs(&fs, kind.opt, kind.type == FS_FAT12 ? 4096 : 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&fs), FR_OK);
    ASSERT_EQ(fs.fs_type, kind.type);
    Model m;
    DWORD csz = fs.csize * 512;

    auto name = [&]() {
        static const char *fixed[] = {"Makefile", "README", "a", "B", "notes.TXT", "Long Name With Spaces.data",
                                      "ünïcødé", "x.y.z", "UPPER.CASE", "mixed.Case"};
        std::string n;
        if (rnd(3) == 0) {
            n = fixed[rnd(10)];
        } else {
            static const char alpha[] = "abcdefghXYZ0123456789 _-.";
            // About half of the made-up names have 1 to 8 characters and the rest 1 to 40, to mix
            // short and long directory entries.
            unsigned len = 1 + rnd(rnd(2) ? 8 : 40);
            for (unsigned i = 0; i < len; i++) n += alpha[rnd(sizeof alpha - 1)];
        }
        while (!n.empty() && (n.back() == '.' || n.back() == ' ')) n.pop_back();
        while (!n.empty() && n[0] == ' ') n.erase(0, 1);
        // Long names drop trailing dots and spaces, so they are trimmed above to keep the model's
        // spelling equal to the stored one. A name trimmed to nothing gets a replacement here.
        if (n.empty() || n == "." || n == "..") n = "n" + std::to_string(rnd(1000));
        return n;
    };
    // The same path in random case, as a user might type it.
    auto recase = [&](const std::string &p) {
        std::string r = p;
        for (char &c : r)
            if (isalpha((unsigned char)c) && rnd(4) == 0) c = (char)(isupper((unsigned char)c) ? tolower(c) : toupper(c));
        return r;
    };
    auto join = [](const std::string &d, const std::string &n) { return d.empty() ? n : d + "/" + n; };
    auto verify = [&](int step) {
        std::map<std::string, std::string> got;
        ASSERT_EQ(get_tree(&fs, "", "", &got), FR_OK) << "step " << step;
        if (got.size() != m.tree.size() || getenv("FAT_RANDOM_DUMP")) {
            for (const auto &[k, v] : got) printf("  volume: %s (%zu)\n", k.c_str(), v.size());
            for (const auto &[k, v] : m.tree) printf("  model:  %s (%zu)\n", k.c_str(), v.size());
        }
        // Equal sizes, together with every model key being found with equal content, mean that the
        // two trees are the same.
        ASSERT_EQ(got.size(), m.tree.size()) << "step " << step;
        for (const auto &[k, v] : m.tree) {
            auto it = got.find(k);
            ASSERT_TRUE(it != got.end()) << "missing " << k << " at step " << step;
            ASSERT_TRUE(it->second == v) << "content of " << k << " at step " << step;
        }
    };

    const int steps = getenv("FAT_RANDOM_STEPS") ? atoi(getenv("FAT_RANDOM_STEPS")) : 2000;
    for (int step = 0; step < steps; step++) {
        unsigned op = rnd(100);
        DWORD nfree = 0;
        ASSERT_EQ(f_getfree(&fs, &nfree), FR_OK);
        // Cluster numbers start at 2, so n_fatent - 2 is the number of clusters. Below a quarter
        // free, the step becomes an unlink (62 to 71) or an rmdir (84 to 91), which keeps the
        // writes below from running out of space.
        if (nfree < (fs.n_fatent - 2) / 4) {
            op = rnd(2) ? 62 + rnd(10) : 84 + rnd(8);  // nearly full: make room
        }
        if (getenv("FAT_RANDOM_TRACE")) printf("step %d op %u\n", step, op);
        auto dirs = m.dirs();
        auto files = m.files();
        // An operation that has nothing to work on falls through to a later branch. With an empty
        // model, for example, op 30 skips append, overwrite, rename and unlink and becomes a
        // mkdir.
        if (op < 25) {  // create
            std::string d = dirs[rnd((unsigned)dirs.size())], n = name();
            std::string p = join(d, n);
            std::string data = pattern(rnd(4) == 0 ? 0 : rnd(3 * csz + 100), rng());
            FRESULT want = m.find(p).empty() ? FR_OK : FR_EXIST;
            // Only the parent's case is varied. The last part is passed exactly, because its
            // spelling is what the volume stores and the model records.
            ASSERT_EQ(write_file(&fs, join(recase(d), n).c_str(), data, FA_WRITE | FA_CREATE_NEW), want) << p << " step " << step;
            if (want == FR_OK) m.tree[p] = data;
        } else if (op < 37 && !files.empty()) {  // append
            std::string p = files[rnd((unsigned)files.size())];
            std::string data = pattern(rnd(csz + 10), rng());
            FIL f;
            ASSERT_EQ(f_open(&fs, &f, recase(p).c_str(), FA_WRITE | FA_OPEN_APPEND), FR_OK) << p;
            UINT bw;
            ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
            ASSERT_EQ(bw, data.size());
            ASSERT_EQ(f_close(&f), FR_OK);
            m.tree[p] += data;
        } else if (op < 50 && !files.empty()) {  // overwrite in the middle (maybe past the end)
            std::string p = files[rnd((unsigned)files.size())];
            std::string &cur = m.tree[p];
            // The start may lie up to 49 bytes past the end, which also covers writes that leave a
            // gap.
            size_t at = rnd((unsigned)cur.size() + 50);
            std::string data = pattern(1 + rnd(2 * csz), rng());
            FIL f;
            ASSERT_EQ(f_open(&fs, &f, recase(p).c_str(), FA_READ | FA_WRITE), FR_OK) << p;
            ASSERT_EQ(f_lseek(&f, at), FR_OK);
            UINT bw;
            ASSERT_EQ(f_write(&f, data.data(), (UINT)data.size(), &bw), FR_OK);
            ASSERT_EQ(bw, data.size());
            ASSERT_EQ(f_close(&f), FR_OK);
            // Follows the file: the gap becomes zeros, then the string grows to hold the new data.
            // With 100 bytes, a start of 140 and 30 new bytes, it grows to 140, then to 170, and
            // bytes 140 to 169 are replaced.
            if (cur.size() < at) cur.resize(at, '\0');
            if (cur.size() < at + data.size()) cur.resize(at + data.size());
            cur.replace(at, data.size(), data);
        } else if (op < 62 && m.tree.size() > 0) {  // rename
            auto it = m.tree.begin();
            std::advance(it, rnd((unsigned)m.tree.size()));
            std::string src = it->first;
            bool is_dir = src.back() == '/';
            if (is_dir) src.pop_back();
            std::string dd = dirs[rnd((unsigned)dirs.size())];
            size_t slash = src.rfind('/');
            // One time in four the entry keeps its own name in another case. If the chosen
            // directory is also its present parent, only the spelling changes.
            std::string nn = rnd(4) == 0 ? recase(slash == std::string::npos ? src : src.substr(slash + 1)) : name();
            std::string dst = join(dd, nn);
            std::string hit = m.find(dst);
            std::string hitk = hit.empty() ? "" : (hit.back() == '/' ? hit.substr(0, hit.size() - 1) : hit);
            FRESULT want = FR_OK;
            // This test comes before the one for an existing target, because a move into the
            // directory's own subtree is refused as invalid even when the target name is taken.
            if (is_dir && (lower(dd) == lower(src) || lower(dd).rfind(lower(src) + "/", 0) == 0)) {
                want = FR_INVALID_NAME;
            } else if (!hit.empty() && lower(hitk) != lower(src)) {
                want = FR_EXIST;
            }
            ASSERT_EQ(f_rename(&fs, recase(src).c_str(), join(recase(dd), nn).c_str()), want) << src << " -> " << dst << " step " << step;
            if (want == FR_OK) {
                // A new map is built because keys cannot change in place. Moving "a" to "d/B"
                // turns "a/" into "d/B/" and "a/x" into "d/B/x", since the part after the source
                // path is kept.
                std::map<std::string, std::string> next;
                std::string ls = lower(src);
                for (auto &[k, v] : m.tree) {
                    std::string lk = lower(k);
                    if (lk == ls || lk == ls + "/" || (is_dir && lk.rfind(ls + "/", 0) == 0)) {
                        next[dst + k.substr(src.size())] = v;
                    } else {
                        next[k] = v;
                    }
                }
                m.tree.swap(next);
            }
        } else if (op < 72 && !files.empty()) {  // unlink
            std::string p = files[rnd((unsigned)files.size())];
            ASSERT_EQ(f_unlink(&fs, recase(p).c_str()), FR_OK) << p;
            m.tree.erase(p);
        } else if (op < 84) {  // mkdir
            std::string d = dirs[rnd((unsigned)dirs.size())], n = name();
            std::string p = join(d, n);
            FRESULT want = m.find(p).empty() ? FR_OK : FR_EXIST;
            ASSERT_EQ(f_mkdir(&fs, join(recase(d), n).c_str()), want) << p << " step " << step;
            if (want == FR_OK) m.tree[p + "/"] = "";
        } else if (op < 92 && dirs.size() > 1) {  // rmdir
            std::string p = dirs[1 + rnd((unsigned)dirs.size() - 1)];
            // Only an empty directory can be removed, and a refusal must leave the model as it is.
            FRESULT want = m.has_children(p) ? FR_DENIED : FR_OK;
            ASSERT_EQ(f_unlink(&fs, recase(p).c_str()), want) << p << " step " << step;
            if (want == FR_OK) m.tree.erase(p + "/");
        } else {
            ASSERT_EQ(f_mount(&fs), FR_OK);
        }
        if (step % 50 == 49) {
            verify(step);
            // A failed ASSERT inside the lambda returns only from the lambda, so the test has to
            // stop itself here.
            if (HasFatalFailure()) return;
        }
    }
    // Mounting again makes the final comparison start from the disk's contents.
    ASSERT_EQ(f_mount(&fs), FR_OK);
    verify(steps);
    if (HasFatalFailure()) return;
    // The volume must be consistent for the standard checker.
    bool ex = kind.type == FS_EXFAT;
    // Without the checker installed the test ends here and rests on the model comparison alone.
    if (!have_tool(ex ? "fsck.exfat" : "fsck.fat")) return;
    std::string dir = scratch_dir(std::string("random_") + kind.name);
    std::string img = dir + "/v.img";
    ASSERT_TRUE(write_host_file(img, std::string((const char *)disk.mem.data(), disk.mem.size())));
    // The image is the whole disk, so the start of the volume is passed along with it.
    ToolRun r = fsck_volume(img, fs.volbase, ex, dir);
    EXPECT_EQ(r.status, 0) << r.out << "\nseed " << seed;
    run_tool("rm -rf '" + dir + "'");
}

// Each volume type runs as its own named test and, unless the variable fixes it, draws its own
// seed.
INSTANTIATE_TEST_SUITE_P(AllTypes, FatRandom, ::testing::ValuesIn(kVolumeKinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
