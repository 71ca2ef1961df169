// What the file system says an import path is: the one question import
// asks of it. Implemented by the virtual file system; py/import_stat_default.cpp
// answers until that is linked.
#pragma once

enum kr_import_stat_t {
    KR_IMPORT_STAT_NO_EXIST = 0,
    KR_IMPORT_STAT_DIR = 1,
    KR_IMPORT_STAT_FILE = 2,
};

kr_import_stat_t kr_vfs_import_stat(const char *path);
