// The in-memory reader: delivers a buffer byte by byte.
#include "py/reader.h"

#include "py/malloc.h"

namespace {

// At the end cur stays put, so later calls give KR_READER_EOF again; a 0xff byte arrives as 255
// and stays distinct from it.
kr_uint_t mem_readbyte(void *data) {
    kr_reader_mem_t *mem = (kr_reader_mem_t *)data;
    if (mem->cur < mem->end) {
        return *mem->cur++;
    }
    return KR_READER_EOF;
}

void mem_close(void *data) {
    kr_reader_mem_t *mem = (kr_reader_mem_t *)data;
    // The buffer is released before the record, because its address is read from the record.
    if (mem->free_len != 0 && mem->free_len != KR_READER_FREE_ROM) {
        m_free((void *)mem->beg);
    }
    m_free(mem);
}

} // namespace

void kr_reader_new_mem(kr_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    // If this allocation raises, the reader is untouched and an owned buffer has not been freed.
    kr_reader_mem_t *mem = (kr_reader_mem_t *)m_malloc(sizeof(kr_reader_mem_t));
    mem->free_len = free_len;
    mem->beg = buf;
    mem->cur = buf;
    mem->end = buf + len;
    reader->data = mem;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
