// Where import finds files until the virtual file system provides its
// import-stat routine (a strong definition replaces this one). The simulated
// board answers from the host's file system, relative paths taken from the
// current directory, so `varnisk run` finds modules beside where it runs;
// the board without a file system finds nothing and imports built-ins only.
#include "py/import_stat.h"

#if KR_BOARD_SIM
#include <sys/stat.h>
#endif

__attribute__((weak)) kr_import_stat_t kr_vfs_import_stat(const char *path) {
#if KR_BOARD_SIM
    struct stat st;
    // An empty path is the current directory, as the root is on the board.
    if (stat(path[0] == '\0' ? "." : path, &st) != 0) {
        return KR_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? KR_IMPORT_STAT_DIR : KR_IMPORT_STAT_FILE;
#else
    (void)path;
    return KR_IMPORT_STAT_NO_EXIST;
#endif
}
