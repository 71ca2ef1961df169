// The errno module: the error numbers this system reports as constants, the
// errorcode table from number to name, and the texts that describe errors
// in OSError messages. The parser folds `errno.NAME` through this module's
// table at compile time, so every constant here is also a compile-time
// constant of the language.
#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// One list feeds both tables. The qstr names are spelled out so that the
// interned-string scan sees them.
#define KR_ERRNO_LIST(X)                       \
    X(KR_QSTR_EPERM, 1)                        \
    X(KR_QSTR_ENOENT, 2)                       \
    X(KR_QSTR_EIO, 5)                          \
    X(KR_QSTR_EBADF, 9)                        \
    X(KR_QSTR_EAGAIN, 11)                      \
    X(KR_QSTR_ENOMEM, 12)                      \
    X(KR_QSTR_EACCES, 13)                      \
    X(KR_QSTR_EEXIST, 17)                      \
    X(KR_QSTR_ENODEV, 19)                      \
    X(KR_QSTR_EISDIR, 21)                      \
    X(KR_QSTR_EINVAL, 22)                      \
    X(KR_QSTR_ENOSPC, 28)                      \
    X(KR_QSTR_EROFS, 30)                       \
    X(KR_QSTR_EOPNOTSUPP, 95)                  \
    X(KR_QSTR_ECONNRESET, 104)                 \
    X(KR_QSTR_ENOBUFS, 105)                    \
    X(KR_QSTR_ECONNREFUSED, 111)               \
    X(KR_QSTR_EADDRINUSE, 112)                 \
    X(KR_QSTR_ECONNABORTED, 113)               \
    X(KR_QSTR_ETIMEDOUT, 116)                  \
    X(KR_QSTR_EHOSTUNREACH, 118)               \
    X(KR_QSTR_EINPROGRESS, 119)                \
    X(KR_QSTR_EALREADY, 120)                   \
    X(KR_QSTR_ENOTCONN, 128)

#define KR_ERRNO_CODE_ENTRY(name, value) {KR_ROM_INT(value), KR_ROM_QSTR(name)},
#define KR_ERRNO_GLOBAL_ENTRY(name, value) {KR_ROM_QSTR(name), KR_ROM_INT(value)},

// Number -> name, in ascending numbers. Its keys are small ints, so the map
// is not marked as keyed by qstrs; a fixed map is searched entry by entry.
constinit const kr_rom_map_elem_t errorcode_table[] = {KR_ERRNO_LIST(KR_ERRNO_CODE_ENTRY)};
constexpr size_t errorcode_len = sizeof(errorcode_table) / sizeof(errorcode_table[0]);
constinit const kr_obj_dict_t errorcode_dict = {
    {&kr_type_dict}, {0, 1, 1, errorcode_len, errorcode_len, const_cast<kr_map_elem_t *>(errorcode_table)}};

constinit const kr_rom_map_elem_t errno_globals_table[] = {
    {KR_ROM_QSTR(KR_QSTR___name__), KR_ROM_QSTR(KR_QSTR_errno)},
    {KR_ROM_QSTR(KR_QSTR_errorcode), KR_ROM_PTR(&errorcode_dict)},
    KR_ERRNO_LIST(KR_ERRNO_GLOBAL_ENTRY)};

#undef KR_ERRNO_CODE_ENTRY
#undef KR_ERRNO_GLOBAL_ENTRY
#undef KR_ERRNO_LIST

constinit const kr_obj_dict_t errno_globals = KR_CONST_DICT(errno_globals_table);

// The errors worth a sentence; the others are described by their name.
struct errno_text_t {
    uint8_t errno_;
    kr_rom_error_text_t text;
};
constexpr errno_text_t errno_texts[] = {
    {1, KR_ERROR_TEXT("Operation not permitted")},
    {2, KR_ERROR_TEXT("No such file or directory")},
    {5, KR_ERROR_TEXT("Input/output error")},
    {13, KR_ERROR_TEXT("Permission denied")},
    {17, KR_ERROR_TEXT("File exists")},
    {19, KR_ERROR_TEXT("No such device")},
    {22, KR_ERROR_TEXT("Invalid argument")},
    {28, KR_ERROR_TEXT("No space left on device")},
    {30, KR_ERROR_TEXT("Read-only file system")},
};

} // namespace

extern const kr_obj_module_t kr_module_errno;
constinit const kr_obj_module_t kr_module_errno = {{&kr_type_module}, const_cast<kr_obj_dict_t *>(&errno_globals)};

qstr kr_errno_to_str(kr_obj_t errno_val) {
    for (const kr_rom_map_elem_t &e : errorcode_table) {
        if (e.key == errno_val) {
            return kr_obj_qstr_value(e.value);
        }
    }
    return KR_QSTR_;
}

const char *kr_common_errno_to_str(kr_obj_t errno_val, char *buf, size_t len) {
    if (!kr_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    const kr_int_t n = kr_obj_small_int_value(errno_val);
    for (const errno_text_t &t : errno_texts) {
        if (t.errno_ == n) {
            if (decompress_length(t.text) <= len) {
                return decompress(t.text, buf);
            }
            break;
        }
    }
    qstr name = kr_errno_to_str(errno_val);
    if (name == KR_QSTR_) {
        return nullptr;
    }
    return qstr_str(name);
}
