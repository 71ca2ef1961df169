// Byte readers: the sources the lexer pulls its text from, one byte at a
// time. A reader is a small record passed and stored by value; its state
// lives behind `data` and is released by exactly one call of `close`.
#pragma once
#include <cstddef>

#include "py/misc.h"
#include "py/qstr.h"

// A character of the lexer's window: a byte 0-255, or KR_READER_EOF.
typedef kr_uint_t unichar;

// What `readbyte` returns once the input is used up, and keeps returning.
constexpr kr_uint_t KR_READER_EOF = ~kr_uint_t(0);

struct kr_reader_t {
    void *data;                         // the reader's own state
    kr_uint_t (*readbyte)(void *data);  // next byte 0-255, or KR_READER_EOF
    void (*close)(void *data);          // frees the state; called exactly once
};

// State of the in-memory reader. `free_len` says who owns the buffer:
//   0                    the caller does; it must outlive the reader
//   KR_READER_FREE_ROM   read-only memory that stays valid for ever, so the
//                        compiled-module loader may point into it directly
//   anything else        a heap block of that size, freed on close
struct kr_reader_mem_t {
    size_t free_len;
    const byte *beg;
    const byte *cur;
    const byte *end;
};

constexpr size_t KR_READER_FREE_ROM = ~size_t(0);

// Fills [reader] with a reader over [len] bytes at [buf]. Allocates its
// state on the heap (raises MemoryError when that fails).
void kr_reader_new_mem(kr_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// A reader over the file [filename]; raises OSError when it cannot be opened
// or read. The simulated board serves it from the host's file system until
// the board's file system provides its own.
void kr_reader_new_file(kr_reader_t *reader, qstr filename);

#if KR_BOARD_SIM
// A reader over an open host file descriptor [fd], which the reader closes
// on close when [close_fd] is set. Host builds only.
void kr_reader_new_file_from_fd(kr_reader_t *reader, int fd, bool close_fd);
#endif
