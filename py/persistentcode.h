// Compiled modules (.krv files): a unit's qstr table, constant objects and
// raw-code tree, written off the board and loaded instead of compiling the
// source. The loader believes no count, index or length of a file beyond
// what has been read, and accepts a code block only when its prelude,
// tables and instruction stream stay inside it and every path through it
// keeps the value stack and the handler blocks as the interpreter expects
// (py/persistentcode_check.cpp, py/persistentcode_verify.cpp).
//
// File layout (numbers are var-uints of py/bc.h):
//   'V', version 6, feature byte (sub-version 3, native architecture 0),
//   small-int bits (< 32), n_qstr, n_obj, the qstr entries, the constant
//   objects, then the module's raw code with its children nested in it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/reader.h"

struct kr_obj_dict_t;

constexpr uint8_t KR_PERSISTENT_MAGIC = 'V';
constexpr uint8_t KR_PERSISTENT_OTHER_MAGIC = 'K'; // another compiled-file format, recognised only to name it
constexpr uint8_t KR_PERSISTENT_VERSION = 6;
constexpr uint8_t KR_PERSISTENT_SUB_VERSION = 3;
// The small-int width this system writes: a 31-bit signed value in the word.
constexpr uint8_t KR_PERSISTENT_SMALL_INT_BITS = 31;
// sys.implementation._krv: the version in the low byte, the feature byte above.
constexpr unsigned KR_PERSISTENT_VERSION_WORD = KR_PERSISTENT_VERSION | KR_PERSISTENT_SUB_VERSION << 8;
static_assert(KR_PERSISTENT_VERSION_WORD == 774);

// Type byte of a constant object.
enum kr_persistent_obj_t : uint8_t {
    KR_PERSISTENT_OBJ_FUN_TABLE = 0, // native function table: never accepted
    KR_PERSISTENT_OBJ_NONE = 1,
    KR_PERSISTENT_OBJ_FALSE = 2,
    KR_PERSISTENT_OBJ_TRUE = 3,
    KR_PERSISTENT_OBJ_ELLIPSIS = 4,
    KR_PERSISTENT_OBJ_STR = 5,     // length, UTF-8 bytes, NUL
    KR_PERSISTENT_OBJ_BYTES = 6,   // length, bytes, NUL
    KR_PERSISTENT_OBJ_INT = 7,     // length, decimal text
    KR_PERSISTENT_OBJ_FLOAT = 8,   // length, text
    KR_PERSISTENT_OBJ_COMPLEX = 9, // length, text with an imaginary part
    KR_PERSISTENT_OBJ_TUPLE = 10,  // count, that many constant objects
};

// What loading gives: the unit's context (module and globals are the
// caller's; the loader fills the constant tables) and the module's raw code.
struct kr_compiled_module_t {
    kr_module_context_t *context;
    kr_raw_code_t *rc;
};

// A module context on the heap for a unit whose functions take [globals] as
// their globals (the loader fills its constant tables).
kr_module_context_t *kr_compiled_module_new_context(kr_obj_dict_t *globals);

// Reads one compiled module from [reader] into [cm] (whose context the
// caller has allocated). The reader is closed at the end, also when the load
// raises: ValueError for a file that is not a valid compiled module (another
// format, another version, native code, anything malformed or cut short),
// the number parser's error for a bad numeric constant, MemoryError, or
// RuntimeError for nesting deeper than the machine stack allows.
void kr_raw_code_load(kr_reader_t *reader, kr_compiled_module_t *cm);
// The same from the file [filename] (OSError when it cannot be opened).
void kr_raw_code_load_file(qstr filename, kr_compiled_module_t *cm);
// The same from [len] bytes at [buf], which stay the caller's.
void kr_raw_code_load_mem(const byte *buf, size_t len, kr_compiled_module_t *cm);

// Runs the module function of [cm] with [globals] as both the globals and
// the locals of the run; the caller's namespaces are put back however it
// ends. Returns the function's result.
kr_obj_t kr_compiled_module_exec(const kr_compiled_module_t *cm, kr_obj_dict_t *globals);

// What checking a code block tells about it.
struct kr_raw_code_check_t {
    uint16_t scope_flags;
    // Leading positional parameters that are a closure's cells (named "*"):
    // the block reads them as cells, so whoever makes a function of it must
    // pass at least that many.
    uint16_t n_free;
    // Positional defaults the frame set-up takes from the function.
    uint16_t n_def_pos_args;
};
// No MAKE_* instruction makes a function of that child.
constexpr uint16_t KR_RAW_CODE_CHILD_UNUSED = 0xffff;

struct kr_raw_code_child_use_t;

// Checks one code block of [len] bytes against the tables it may index
// ([constants], [n_children] children); raises ValueError when anything in
// it would lead a reader of the block outside it, read a local that is not
// a cell as one, or use the value stack or the handler blocks other than
// the interpreter expects on any path. Fills [children] (n_children
// entries) with how each child is made (py/persistentcode_verify.h), for
// the caller to hold against the children.
void kr_raw_code_check_block(const uint8_t *code, size_t len, const kr_module_constants_t *constants,
                             size_t n_children, kr_raw_code_child_use_t *children, kr_raw_code_check_t *out);

// Writes [cm] in the file format through [print] (bytes, not text). Raises
// ValueError for a constant that has no encoding.
void kr_raw_code_save(const kr_compiled_module_t *cm, const kr_print_t *print);
