// Source files of the simulated board read straight from the host's file
// system. The board itself reads them through its own file system; this
// file compiles to nothing there.
#include "py/reader.h"

#if KR_BOARD_SIM

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "py/malloc.h"
#include "py/runtime.h"

namespace {

constexpr size_t FD_READER_BUF = 64;

struct fd_reader_t {
    int fd;
    bool close_fd;
    bool at_end; // a read returned 0 or failed: stay at end of input
    uint8_t pos;
    uint8_t len;
    byte buf[FD_READER_BUF];
};

kr_uint_t fd_readbyte(void *data) {
    fd_reader_t *r = (fd_reader_t *)data;
    if (r->pos >= r->len) {
        if (r->at_end) {
            return KR_READER_EOF;
        }
        ssize_t n;
        do {
            n = read(r->fd, r->buf, sizeof(r->buf));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            r->at_end = true;
            return KR_READER_EOF;
        }
        r->len = (uint8_t)n;
        r->pos = 0;
    }
    return r->buf[r->pos++];
}

void fd_close(void *data) {
    fd_reader_t *r = (fd_reader_t *)data;
    if (r->close_fd) {
        close(r->fd);
    }
    m_free(r);
}

} // namespace

void kr_reader_new_file_from_fd(kr_reader_t *reader, int fd, bool close_fd) {
    fd_reader_t *r = (fd_reader_t *)m_malloc_maybe(sizeof(fd_reader_t));
    if (r == nullptr) {
        if (close_fd) {
            close(fd);
        }
        m_malloc_fail(sizeof(fd_reader_t));
    }
    r->fd = fd;
    r->close_fd = close_fd;
    reader->data = r;
    reader->readbyte = fd_readbyte;
    reader->close = fd_close;
}

void kr_reader_new_file(kr_reader_t *reader, qstr filename) {
    int fd;
    do {
        fd = open(qstr_str(filename), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        kr_raise_OSError(errno);
    }
    kr_reader_new_file_from_fd(reader, fd, true);
}

#endif
