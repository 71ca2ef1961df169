// Running the standard Linux FAT tools (dosfstools, exfatprogs, mtools) on
// images the tests make, and comparing file trees on the host.
#pragma once

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

struct ToolRun {
    int status;
    std::string out;
};

inline ToolRun run_tool(const std::string &cmd) {
    ToolRun r{-1, ""};
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool have_tool(const char *name) {
    return run_tool(std::string("command -v ") + name + " >/dev/null").status == 0 ||
           access((std::string("/usr/sbin/") + name).c_str(), X_OK) == 0;
}

inline std::string sbin(const char *name) {
    std::string p = std::string("/usr/sbin/") + name;
    return access(p.c_str(), X_OK) == 0 ? p : std::string(name);
}

inline std::string scratch_dir(const std::string &tag) {
    std::string d = ::testing::TempDir() + "fat_" + tag + "_" + std::to_string(getpid());
    run_tool("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// Copies sectors [first, first+count) of one image into a new file, keeping
// it sparse, so that tools without an offset option can check a partition.
inline bool extract_sectors(const std::string &from, uint64_t first, uint64_t count, const std::string &to) {
    FILE *in = fopen64(from.c_str(), "rb");
    FILE *out = fopen64(to.c_str(), "wb");
    if (!in || !out) return false;
    static char buf[1 << 16];
    static const char zero[1 << 16] = {};
    fseeko64(in, (off64_t)(first * 512), SEEK_SET);
    uint64_t left = count * 512;
    while (left) {
        size_t n = left < sizeof buf ? (size_t)left : sizeof buf;
        if (fread(buf, 1, n, in) != n) break;
        if (memcmp(buf, zero, n) == 0) {
            fseeko64(out, (off64_t)n, SEEK_CUR);
        } else {
            fwrite(buf, 1, n, out);
        }
        left -= n;
    }
    fclose(in);
    bool ok = fflush(out) == 0 && ftruncate64(fileno(out), (off64_t)(count * 512)) == 0;
    fclose(out);
    return ok && left == 0;
}

// Every file under `root` (relative path -> content; directories end in '/').
inline void host_tree(const std::string &root, const std::string &rel, std::map<std::string, std::string> *out) {
    DIR *d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        std::string full = root + "/" + r;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            (*out)[r + "/"] = "";
            host_tree(root, r, out);
        } else {
            FILE *f = fopen(full.c_str(), "rb");
            std::string s;
            char buf[8192];
            size_t k;
            while (f && (k = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
            if (f) fclose(f);
            (*out)[r] = s;
        }
    }
    closedir(d);
}

inline bool write_host_file(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// Runs fsck.fat -n or fsck.exfat -n on the volume that starts at sector
// `volbase` of the image (extracting it first when it sits in a partition).
inline ToolRun fsck_volume(const std::string &image, uint64_t volbase, bool exfat, const std::string &scratch) {
    std::string target = image;
    if (volbase) {
        FILE *f = fopen64(image.c_str(), "rb");
        unsigned char b[512] = {};
        if (f) {
            fseeko64(f, (off64_t)(volbase * 512), SEEK_SET);
            if (fread(b, 1, 512, f) != 512) memset(b, 0, 512);
            fclose(f);
        }
        auto u32 = [&](int o) { return (uint64_t)b[o] | (uint64_t)b[o + 1] << 8 | (uint64_t)b[o + 2] << 16 | (uint64_t)b[o + 3] << 24; };
        uint64_t n = exfat ? (u32(72) | u32(76) << 32) : ((b[19] | b[20] << 8) ? (uint64_t)(b[19] | b[20] << 8) : u32(32));
        target = scratch + "/partition.img";
        if (!extract_sectors(image, volbase, n, target)) return {-1, "extract failed"};
    }
    return run_tool(sbin(exfat ? "fsck.exfat" : "fsck.fat") + " -n '" + target + "'");
}
