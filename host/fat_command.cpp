// `varnisk fat IMAGE COMMAND ...`: prepare and inspect drive images on a PC
// with the board's own FAT library. Every failure prints the result code and
// its meaning and ends with exit status 1; usage errors end with 2.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <zephyr_sim/sim.h>

#include "extmod/fatfs/ff.h"
#include "host/fat_image_disk.h"

namespace {

// Runs one command on a drive image and turns its outcome into an exit status. The entry point
// opens the image, mounts its volume, dispatches, unmounts and closes; mkfs branches off before
// the mount because there may be no volume yet. Commands return 0 or a status whose message is
// already printed, while single library calls leave an FRESULT that run reports. The volume, disk,
// transfer buffer and file information are shared globals, so a helper can overwrite what its
// caller last read.
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Indexed by the numeric FRESULT. This table and result_meanings must keep the same order and
// length, since fail bounds the index by this one alone.
const char *const result_names[] = {
    "FR_OK", "FR_DISK_ERR", "FR_INT_ERR", "FR_NOT_READY", "FR_NO_FILE", "FR_NO_PATH", "FR_INVALID_NAME",
    "FR_DENIED", "FR_EXIST", "FR_INVALID_OBJECT", "FR_WRITE_PROTECTED", "FR_INVALID_DRIVE", "FR_NOT_ENABLED",
    "FR_NO_FILESYSTEM", "FR_MKFS_ABORTED", "FR_TIMEOUT", "FR_LOCKED", "FR_NOT_ENOUGH_CORE",
    "FR_TOO_MANY_OPEN_FILES", "FR_INVALID_PARAMETER",
};
const char *const result_meanings[] = {
    "success", "the disk image could not be read or written", "the volume's structure is damaged",
    "the drive is not ready", "no such file", "no such directory on the path", "the name is not valid",
    "access denied (directory full or not empty, volume full, or read-only)", "the name exists already",
    "the object is not valid", "the volume is write-protected", "no such drive", "no work area",
    "no FAT volume on the image", "the FAT type does not fit the volume size", "timeout", "locked",
    "not enough memory", "too many open files", "invalid parameter",
};

FATFS fs;
FatImageDisk disk;
// Transfer buffer for put_file and get_file, which never run at the same time; being static, it
// stays off the stack of the recursive tree copies.
BYTE io[32768];
// Overwritten by each f_stat and f_readdir here, including the one inside is_volume_dir, so use
// its fields before calling such a helper.
FILINFO info;

// Prints the message and returns exit_failed, so callers can return its result directly. path may
// be null; a code outside the table is shown as entry 2, FR_INT_ERR.
int fail(const char *what, const char *path, FRESULT r) {
    unsigned i = (unsigned)r < sizeof result_names / sizeof result_names[0] ? (unsigned)r : 2;
    fprintf(stderr, "varnisk fat: %s%s%s: %s (%s)\n", what, path ? " " : "", path ? path : "", result_meanings[i],
            result_names[i]);
    return exit_failed;
}

int usage() {
    fprintf(stderr,
            "usage: varnisk fat IMAGE COMMAND [ARGS]\n"
            "  mkfs fat12|fat16|fat32|exfat|auto [--size BYTES] [--no-partition]\n"
            "  ls [PATH]                 list a directory\n"
            "  put HOST_PATH [PATH]      copy a file or a whole directory onto the volume\n"
            "  get PATH [HOST_PATH]      copy a file or a directory from the volume\n"
            "  rm PATH                   remove a file or an empty directory\n"
            "  mkdir PATH                make a directory\n"
            "  mv OLD NEW                rename or move\n"
            "  df                        volume type, size and free space\n"
            "  label [TEXT]              show or set the volume label\n");
    return exit_usage;
}

// Gives the last path component without trailing slashes: "a/b/" yields "b", and "/" yields an
// empty string, which cmd_get relies on to recognise the root. The result points into a static
// buffer and lasts only until the next call.
const char *base_name(const char *p) {
    size_t n = strlen(p);
    while (n > 1 && p[n - 1] == '/') {
        n--;
    }
    static char buf[PATH_MAX];
    snprintf(buf, sizeof buf, "%.*s", (int)n, p);
    char *s = strrchr(buf, '/');
    return s ? s + 1 : buf;
}

// Adds a slash only when dir does not end in one, so "/" and "a" give "/a"; an empty dir gives
// "/a" as well. A result longer than len is cut off.
void join(char *out, size_t len, const char *dir, const char *name) {
    size_t n = strlen(dir);
    snprintf(out, len, "%s%s%s", dir, n && dir[n - 1] == '/' ? "" : "/", name);
}

bool is_volume_dir(const char *path) {
    // The root has no directory entry of its own to look up, so it is answered without f_stat.
    if (path[0] == 0 || strcmp(path, "/") == 0) {
        return true;
    }
    return f_stat(&fs, path, &info) == FR_OK && (info.fattrib & AM_DIR);
}

const char *type_name(BYTE t) {
    switch (t) {
        case FS_FAT12: return "FAT12";
        case FS_FAT16: return "FAT16";
        case FS_FAT32: return "FAT32";
        case FS_EXFAT: return "exFAT";
        default: return "none";
    }
}

// Returns 0, or the exit status after printing the error. Both run and cmd_mkfs use it, the latter
// to read back what it has just formatted.
int mount() {
    fs.drv = &disk;
    fs.part = 0;
    FRESULT r = f_mount(&fs);
    return r == FR_OK ? 0 : fail("mount", nullptr, r);
}

int cmd_mkfs(int argc, char **argv, const char *image) {
    if (argc < 1) {
        return usage();
    }
    const char *type = argv[0];
    uint64_t size = 0;
    bool sfd = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char *end;
            // Base 0 also accepts hexadecimal and octal numbers. A suffix scales by powers of
            // 1024: "64M" becomes 64 << 20, or 67108864 bytes.
            size = strtoull(argv[++i], &end, 0);
            if (*end == 'K' || *end == 'k') size <<= 10;
            else if (*end == 'M' || *end == 'm') size <<= 20;
            else if (*end == 'G' || *end == 'g') size <<= 30;
            else if (*end) return usage();
        } else if (strcmp(argv[i], "--no-partition") == 0) {
            sfd = true;
        } else {
            return usage();
        }
    }
    BYTE opt;
    BYTE want = 0;  // FAT12 or FAT16 asked by name: chosen through the cluster size
    if (strcmp(type, "fat12") == 0) {
        opt = FM_FAT;
        want = FS_FAT12;
    } else if (strcmp(type, "fat16") == 0) {
        opt = FM_FAT;
        want = FS_FAT16;
    } else if (strcmp(type, "fat32") == 0) {
        opt = FM_FAT32;
    } else if (strcmp(type, "exfat") == 0) {
        opt = FM_EXFAT;
    } else if (strcmp(type, "auto") == 0) {
        opt = FM_ANY;
    } else {
        return usage();
    }
    // FM_SFD makes the volume start at sector 0, without a partition table.
    if (sfd) {
        opt |= FM_SFD;
    }
    // Creates the image if it does not exist. A nonzero size resizes the file, rounded down to
    // whole sectors; zero keeps the length it has.
    if (!fat_image_open(&disk, image, true, size)) {
        fprintf(stderr, "varnisk fat: %s: %s\n", image, strerror(errno));
        return exit_failed;
    }
    // Reached when the image was just created, or was already empty, and no size was given.
    if (disk.sectors == 0) {
        fprintf(stderr, "varnisk fat: %s is empty; give its size with --size BYTES\n", image);
        return exit_failed;
    }
    fs.drv = &disk;
    fs.part = 0;
    BYTE work[FF_SECTOR_SIZE];
    FRESULT r;
    if (want) {
        // The smallest cluster that gives the named type.
        r = FR_MKFS_ABORTED;
        // The cluster count decides between FAT12 and FAT16, so each try really formats the image
        // and mounts it to see the type. For fat12 on 6 MiB, clusters of 512 and 1024 bytes give
        // roughly 12000 and 6000 clusters, above the FAT12 limit of 4084; 2048 bytes gives about
        // 3000 and fits.
        for (DWORD au = 512; au <= 32768; au *= 2) {
            FRESULT m = f_mkfs(&fs, opt, au, work, sizeof work);
            // FR_MKFS_ABORTED only means that this cluster size does not fit, so the next is
            // tried; another error ends the search.
            if (m != FR_OK && m != FR_MKFS_ABORTED) {
                r = m;
                break;
            }
            if (m == FR_OK && f_mount(&fs) == FR_OK && fs.fs_type == want) {
                r = FR_OK;
                break;
            }
        }
        if (r == FR_MKFS_ABORTED) {
            // Do not leave a volume of the other type behind.
            memset(work, 0, sizeof work);
            // Sector 0 holds the boot sector or the partition table, so clearing it is enough to
            // make the last try unrecognisable as a volume.
            disk_write(&disk, work, 0, 1);
        }
    } else {
        // A cluster size of 0 leaves the choice to f_mkfs.
        r = f_mkfs(&fs, opt, 0, work, sizeof work);
    }
    if (r != FR_OK) {
        return fail("mkfs", type, r);
    }
    if (int e = mount()) {
        return e;
    }
    // The first two FAT entries are reserved, hence n_fatent - 2. A nonzero volbase means that the
    // volume starts behind a partition table.
    printf("%s: %s, %lu clusters of %lu bytes%s\n", image, type_name(fs.fs_type), (unsigned long)(fs.n_fatent - 2),
           (unsigned long)fs.csize * FF_SECTOR_SIZE, fs.volbase ? ", in partition 1" : "");
    return 0;
}

int cmd_ls(int argc, char **argv) {
    const char *path = argc > 0 ? argv[0] : "/";
    FF_DIR d;
    FRESULT r = f_opendir(&fs, &d, path);
    // Opening a plain file as a directory gives FR_NO_PATH; if f_stat then finds the path, the
    // file is listed as a single line.
    if (r == FR_NO_PATH && f_stat(&fs, path, &info) == FR_OK) {
        printf("%s %12llu  %04u-%02u-%02u %02u:%02u:%02u  %s\n", "    ", (unsigned long long)info.fsize,
               1980 + (info.fdate >> 9), (info.fdate >> 5) & 15, info.fdate & 31, info.ftime >> 11,
               (info.ftime >> 5) & 63, (info.ftime & 31) * 2, info.fname);
        return 0;
    }
    if (r != FR_OK) {
        return fail("ls", path, r);
    }
    for (;;) {
        r = f_readdir(&d, &info);
        if (r != FR_OK) {
            return fail("ls", path, r);
        }
        if (info.fname[0] == 0) {
            break;
        }
        bool dir = info.fattrib & AM_DIR;
        // The date packs years since 1980, month and day into 7, 4 and 5 bits: 0x5A21 is 45, 1, 1,
        // or 2025-01-01. The time counts seconds in steps of two: 0x63C5 is 12, 30, 5, or
        // 12:30:10.
        printf("%s %12llu  %04u-%02u-%02u %02u:%02u:%02u  %s%s\n", dir ? "DIR " : "    ",
               (unsigned long long)info.fsize, 1980 + (info.fdate >> 9), (info.fdate >> 5) & 15, info.fdate & 31,
               info.ftime >> 11, (info.ftime >> 5) & 63, (info.ftime & 31) * 2, info.fname, dir ? "/" : "");
    }
    f_closedir(&d);
    return 0;
}

// Replaces an existing file at path. After a failed write the part already copied stays on the
// volume.
int put_file(const char *host, const char *path) {
    FILE *in = fopen64(host, "rb");
    if (!in) {
        fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
        return exit_failed;
    }
    FIL f;
    FRESULT r = f_open(&fs, &f, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (r != FR_OK) {
        fclose(in);
        return fail("put", path, r);
    }
    size_t n;
    int status = 0;
    while ((n = fread(io, 1, sizeof io, in)) > 0) {
        UINT bw = 0;
        r = f_write(&f, io, (UINT)n, &bw);
        if (r != FR_OK) {
            status = fail("put", path, r);
            break;
        }
        // A full volume is not an error code: f_write returns FR_OK with fewer bytes written than
        // asked.
        if (bw < n) {
            fprintf(stderr, "varnisk fat: put %s: the volume is full (%lu of %lu bytes of the last block written)\n",
                    path, (unsigned long)bw, (unsigned long)n);
            status = exit_failed;
            break;
        }
    }
    fclose(in);
    // The file is closed after a failed write too. Closing can itself fail while writing back, but
    // that is reported only if no earlier error was.
    r = f_close(&f);
    return status ? status : r == FR_OK ? 0 : fail("put", path, r);
}

// Copies a host directory recursively and stops at the first failure, keeping what was copied so
// far. The host directory stays open while its subdirectories are copied.
int put_tree(const char *host, const char *path) {
    FRESULT r = f_mkdir(&fs, path);
    // A directory that already exists is merged into. The FR_INVALID_NAME case lets the root be
    // the target, as it cannot be created.
    if (r != FR_OK && !(r == FR_EXIST && is_volume_dir(path)) && !(r == FR_INVALID_NAME && is_volume_dir(path))) {
        return fail("mkdir", path, r);
    }
    DIR *d = opendir(host);
    if (!d) {
        fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
        return exit_failed;
    }
    int status = 0;
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        char h[PATH_MAX], v[PATH_MAX];
        join(h, sizeof h, host, e->d_name);
        join(v, sizeof v, path, e->d_name);
        struct stat st;
        // Entries that cannot be examined, such as a dangling symbolic link, are skipped without
        // failing the copy.
        if (stat(h, &st) != 0) {
            continue;
        }
        status = S_ISDIR(st.st_mode) ? put_tree(h, v) : put_file(h, v);
        if (status) {
            break;
        }
    }
    closedir(d);
    return status;
}

int cmd_put(int argc, char **argv) {
    if (argc < 1 || argc > 2) {
        return usage();
    }
    const char *host = argv[0];
    struct stat st;
    if (stat(host, &st) != 0) {
        fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
        return exit_failed;
    }
    // The target follows the habit of cp: "put a.txt" writes "/a.txt", "put a.txt /lib" writes
    // "/lib/a.txt" if /lib is a directory, and otherwise the second argument is the new name
    // itself.
    char target[PATH_MAX];
    if (argc < 2) {
        join(target, sizeof target, "/", base_name(host));
    } else if (is_volume_dir(argv[1])) {
        join(target, sizeof target, argv[1], base_name(host));
    } else {
        snprintf(target, sizeof target, "%s", argv[1]);
    }
    return S_ISDIR(st.st_mode) ? put_tree(host, target) : put_file(host, target);
}

int get_file(const char *path, const char *host) {
    FIL f;
    // The volume's file is opened first, so a wrong path neither creates nor truncates a host
    // file.
    FRESULT r = f_open(&fs, &f, path, FA_READ);
    if (r != FR_OK) {
        return fail("get", path, r);
    }
    FILE *out = fopen64(host, "wb");
    if (!out) {
        f_close(&f);
        fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
        return exit_failed;
    }
    for (;;) {
        UINT br = 0;
        r = f_read(&f, io, sizeof io, &br);
        if (r != FR_OK) {
            fclose(out);
            f_close(&f);
            return fail("get", path, r);
        }
        // A successful read of zero bytes marks the end of the file.
        if (br == 0) {
            break;
        }
        if (fwrite(io, 1, br, out) != br) {
            fclose(out);
            f_close(&f);
            fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
            return exit_failed;
        }
    }
    f_close(&f);
    return fclose(out) == 0 ? 0 : exit_failed;
}

// Mirrors put_tree in the other direction: an existing host directory is merged into, and the
// first failure ends the copy.
int get_tree(const char *path, const char *host) {
    if (mkdir(host, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "varnisk fat: %s: %s\n", host, strerror(errno));
        return exit_failed;
    }
    FF_DIR d;
    FRESULT r = f_opendir(&fs, &d, path);
    if (r != FR_OK) {
        return fail("get", path, r);
    }
    for (;;) {
        r = f_readdir(&d, &info);
        if (r != FR_OK) {
            return fail("get", path, r);
        }
        if (info.fname[0] == 0) {
            break;
        }
        char v[PATH_MAX], h[PATH_MAX];
        // Both paths are built, and the attribute is tested, before the call below, because a
        // nested get_tree overwrites the shared info.
        join(v, sizeof v, path, info.fname);
        join(h, sizeof h, host, info.fname);
        int status = (info.fattrib & AM_DIR) ? get_tree(v, h) : get_file(v, h);
        if (status) {
            return status;
        }
    }
    f_closedir(&d);
    return 0;
}

int cmd_get(int argc, char **argv) {
    if (argc < 1 || argc > 2) {
        return usage();
    }
    const char *path = argv[0];
    bool dir = is_volume_dir(path);
    if (!dir) {
        // Checks that the path exists before anything is made on the host. The root never gets
        // here, since is_volume_dir accepts it.
        FRESULT r = f_stat(&fs, path, &info);
        if (r != FR_OK) {
            return fail("get", path, r);
        }
    }
    const char *name = base_name(path);
    char host[PATH_MAX];
    struct stat st;
    if (argc < 2) {
        // The root has an empty name, so "get /" unpacks into the current directory.
        snprintf(host, sizeof host, "%s", *name ? name : ".");
    } else if (stat(argv[1], &st) == 0 && S_ISDIR(st.st_mode) && *name) {
        join(host, sizeof host, argv[1], name);
    } else {
        snprintf(host, sizeof host, "%s", argv[1]);
    }
    return dir ? get_tree(path, host) : get_file(path, host);
}

int cmd_df() {
    DWORD nfree = 0;
    FRESULT r = f_getfree(&fs, &nfree);
    if (r != FR_OK) {
        return fail("df", nullptr, r);
    }
    char label[FF_LABEL_BUF];
    DWORD vsn = 0;
    r = f_getlabel(&fs, label, &vsn);
    if (r != FR_OK) {
        return fail("df", nullptr, r);
    }
    // Widened to 64 bits because the byte totals below can exceed 4 GiB.
    unsigned long long csz = (unsigned long long)fs.csize * FF_SECTOR_SIZE;
    printf("type      %s\n", type_name(fs.fs_type));
    printf("label     %s\n", label);
    // A serial of 0x1234ABCD prints as 1234-ABCD.
    printf("serial    %04X-%04X\n", (unsigned)(vsn >> 16), (unsigned)(vsn & 0xFFFF));
    printf("start     sector %lu\n", (unsigned long)fs.volbase);
    printf("cluster   %llu bytes\n", csz);
    printf("clusters  %lu total, %lu free\n", (unsigned long)(fs.n_fatent - 2), (unsigned long)nfree);
    printf("bytes     %llu total, %llu free\n", csz * (fs.n_fatent - 2), csz * nfree);
    return 0;
}

int run(int argc, char **argv) {
    if (argc < 3) {
        return usage();
    }
    const char *image = argv[1];
    const char *cmd = argv[2];
    // Skips the command word, the image and the subcommand, so the handlers see only their own
    // arguments from argv[0] on.
    argc -= 3;
    argv += 3;
    if (strcmp(cmd, "mkfs") == 0) {
        int e = cmd_mkfs(argc, argv, image);
        fat_image_close(&disk);
        return e;
    }
    if (!fat_image_open(&disk, image, false, 0)) {
        fprintf(stderr, "varnisk fat: %s: %s\n", image, strerror(errno));
        return exit_failed;
    }
    int e = mount();
    if (e == 0) {
        // Handlers that print their own errors set e; the single library calls set r, which is
        // reported once after the chain.
        FRESULT r = FR_OK;
        const char *what = cmd;
        const char *arg = argc > 0 ? argv[0] : nullptr;
        // The argument count is part of the test, so "ls a b" matches no branch and ends in the
        // usage text.
        if (strcmp(cmd, "ls") == 0 && argc <= 1) {
            e = cmd_ls(argc, argv);
        } else if (strcmp(cmd, "put") == 0) {
            e = cmd_put(argc, argv);
        } else if (strcmp(cmd, "get") == 0) {
            e = cmd_get(argc, argv);
        } else if (strcmp(cmd, "rm") == 0 && argc == 1) {
            r = f_unlink(&fs, argv[0]);
        } else if (strcmp(cmd, "mkdir") == 0 && argc == 1) {
            r = f_mkdir(&fs, argv[0]);
        } else if (strcmp(cmd, "mv") == 0 && argc == 2) {
            r = f_rename(&fs, argv[0], argv[1]);
        } else if (strcmp(cmd, "df") == 0 && argc == 0) {
            e = cmd_df();
        } else if (strcmp(cmd, "label") == 0 && argc <= 1) {
            if (argc == 1) {
                r = f_setlabel(&fs, argv[0]);
            } else {
                char label[FF_LABEL_BUF];
                r = f_getlabel(&fs, label, nullptr);
                if (r == FR_OK) {
                    printf("%s\n", label);
                }
            }
        } else {
            e = usage();
        }
        if (e == 0 && r != FR_OK) {
            e = fail(what, arg, r);
        }
        // Unmounts even after a failed command, so that pending changes are written back. Its own
        // error is shown only if the command succeeded, which keeps the first failure as the
        // result.
        FRESULT u = f_umount(&fs);
        if (e == 0 && u != FR_OK) {
            e = fail("write back", nullptr, u);
        }
    }
    // Also reached when the mount failed, since the image is open by then.
    fat_image_close(&disk);
    return e;
}

}  // namespace

int fat_host_command(int argc, char **argv) { return run(argc, argv); }
