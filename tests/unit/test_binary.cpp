// The typed element store over the binary codec, from below Python: storage
// taken by reference is never written beyond its length or freed, growth
// that moves the elements leaves the old storage allocated for the views
// that still look at it, and views of interior buffers keep their object.
#include <cstring>

#include "obj_test_env.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/objstr.h"

namespace {

class ArrayStoreTest : public ObjEnv::Test {
  protected:
    static kr_obj_array_t *arr(kr_obj_t o) { return kr_obj_to_ptr<kr_obj_array_t>(o); }
    static std::string bytes_of(kr_obj_t o) {
        kr_buffer_info_t info;
        kr_get_buffer_raise(o, &info, KR_BUFFER_READ);
        return std::string(static_cast<const char *>(info.buf), info.len);
    }
};

TEST_F(ArrayStoreTest, GrowingStorageTakenByReferenceLeavesTheCallersBufferAlone) {
    // One heap block of 64 bytes and one buffer outside the heap, each
    // lent for its first 10 bytes.
    byte *heap_buf = static_cast<byte *>(m_malloc_without_collect(64));
    static byte static_buf[64];
    for (byte *lent : {heap_buf, static_buf}) {
        memset(lent, 0xee, 64);
        memcpy(lent, "0123456789", 10);
        kr_obj_t ba = kr_obj_new_bytearray_by_ref(10, lent);
        for (int i = 0; i < 30; ++i) {
            kr_array_append(arr(ba), kr_obj_new_small_int('a' + i % 26));
        }
        EXPECT_EQ(bytes_of(ba), "0123456789abcdefghijklmnopqrstuvwxyzabcd");
        EXPECT_NE(arr(ba)->items, lent);
        EXPECT_EQ(memcmp(lent, "0123456789", 10), 0);
        for (int i = 10; i < 64; ++i) {
            ASSERT_EQ(lent[i], 0xee) << i;
        }
    }
    EXPECT_EQ(gc_nbytes(heap_buf), 64u); // still the caller's, not freed or shrunk
}

TEST_F(ArrayStoreTest, GrowthThatMovesLeavesTheOldStorageToTheCollector) {
    kr_obj_t ba = kr_obj_new_bytearray(8, "abcdefgh");
    void *old = arr(ba)->items;
    kr_obj_t view = kr_obj_new_memoryview(BYTEARRAY_TYPECODE | KR_MEMORYVIEW_WRITABLE, 8, old);
    // A neighbour right after the storage makes growing in place unlikely;
    // keep growing until the elements move.
    kr_obj_t neighbour = kr_obj_new_bytearray_of_zeros(16);
    (void)neighbour;
    for (int i = 0; i < 4096 && arr(ba)->items == old; ++i) {
        kr_array_extend(arr(ba), kr_obj_new_bytes(reinterpret_cast<const byte *>("0123456789abcdef"), 16));
    }
    ASSERT_NE(arr(ba)->items, old);
    EXPECT_NE(gc_nbytes(old), 0u);
    EXPECT_EQ(bytes_of(view), "abcdefgh");
    // The view writes into its own storage, not into the moved elements.
    kr_obj_subscr(view, kr_obj_new_small_int(0), kr_obj_new_small_int('A'));
    EXPECT_EQ(bytes_of(view), "Abcdefgh");
    EXPECT_EQ(bytes_of(ba).substr(0, 8), "abcdefgh");
}

TEST_F(ArrayStoreTest, ExtendingFromItselfAndAppendingKeepTheElements) {
    kr_obj_t a = kr_obj_from_ptr(kr_array_new('h', 0));
    EXPECT_EQ(arr(a)->items, nullptr);
    for (int i = 0; i < 9; ++i) {
        kr_array_append(arr(a), kr_obj_new_small_int(-i));
    }
    ASSERT_EQ(arr(a)->len, 9u);
    for (int round = 0; round < 6; ++round) {
        kr_array_extend(arr(a), a);
    }
    ASSERT_EQ(arr(a)->len, 9u << 6);
    for (size_t i = 0; i < arr(a)->len; ++i) {
        ASSERT_EQ(kr_binary_get_val_array('h', arr(a)->items, i), kr_obj_new_small_int(-kr_int_t(i % 9))) << i;
    }
    // The counted room never exceeds what the storage block holds.
    EXPECT_LE((arr(a)->len + arr(a)->free) * 2, gc_nbytes(arr(a)->items));
}

// A buffer inside its own record: views of it point into the middle of a
// heap block.
struct interior_buf_obj_t {
    kr_obj_base_t base;
    byte header[4];
    byte bytes[24];
};
kr_int_t interior_get_buffer(kr_obj_t o, kr_buffer_info_t *info, kr_uint_t) {
    info->buf = kr_obj_to_ptr<interior_buf_obj_t>(o)->bytes;
    info->len = 24;
    info->typecode = 'B';
    return 0;
}
constinit const kr_obj_type_t interior_buf_type = {
    {&kr_type_type}, KR_TYPE_FLAG_NONE, KR_QSTR_BytesIO, KR_TYPE_SLOTS(interior_get_buffer)};

TEST_F(ArrayStoreTest, ViewsOfInteriorBuffersAndOddCastsKeepTheirStorage) {
    interior_buf_obj_t *b = kr_obj_malloc<interior_buf_obj_t>(&interior_buf_type);
    memcpy(b->bytes, "interior buffer contents", 24);
    kr_obj_t src = kr_obj_from_ptr(b);
    kr_obj_t view = kr_obj_memoryview_make_new(&kr_type_memoryview, 1, 0, &src);
    EXPECT_EQ(kr_memoryview_owner(arr(view)), src);
    EXPECT_EQ(bytes_of(view), "interior buffer contents");
    // A slice of it shares the owner.
    kr_obj_t sub = kr_obj_subscr(view, kr_obj_new_slice(kr_obj_new_small_int(9), kr_const_none, kr_const_none),
                                 KR_OBJ_SENTINEL);
    EXPECT_EQ(kr_memoryview_owner(arr(sub)), src);
    EXPECT_EQ(bytes_of(sub), "buffer contents");

    // Views of a block start need no owner; a cast that starts inside an
    // element of the new size keeps the view it came from.
    kr_obj_t ba = kr_obj_new_bytearray(6, "\x01\x02\x03\x04\x05\x06");
    kr_obj_t whole = kr_obj_memoryview_make_new(&kr_type_memoryview, 1, 0, &ba);
    EXPECT_EQ(kr_memoryview_owner(arr(whole)), KR_OBJ_NULL);
    EXPECT_TRUE(arr(whole)->typecode & KR_MEMORYVIEW_WRITABLE);
    kr_obj_t odd = kr_obj_subscr(whole, kr_obj_new_slice(kr_obj_new_small_int(1), kr_obj_new_small_int(5), kr_const_none),
                                 KR_OBJ_SENTINEL);
    kr_map_elem_t *e = kr_map_lookup(const_cast<kr_map_t *>(&kr_obj_memoryview_locals_dict.map),
                                     kr_obj_new_qstr(KR_QSTR_cast), KR_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    kr_obj_t cast = kr_obj_to_ptr<const kr_obj_fun_builtin_fixed_t>(e->value)->fun._2(odd, kr_obj_new_str("H", 1));
    EXPECT_EQ(kr_memoryview_owner(arr(cast)), odd);
    EXPECT_EQ(arr(cast)->len, 2u);
    EXPECT_EQ(kr_obj_subscr(cast, kr_obj_new_small_int(0), KR_OBJ_SENTINEL), kr_obj_new_small_int(0x0302));
    EXPECT_EQ(kr_obj_subscr(cast, kr_obj_new_small_int(1), KR_OBJ_SENTINEL), kr_obj_new_small_int(0x0504));
}

TEST_F(ArrayStoreTest, ReadOnlyViewsRefuseWriteRequests) {
    static byte data[4] = {1, 2, 3, 4};
    kr_obj_t ro = kr_obj_new_memoryview('B', 4, data);
    kr_obj_t rw = kr_obj_new_memoryview('h' | KR_MEMORYVIEW_WRITABLE, 2, data);
    kr_buffer_info_t info;
    EXPECT_FALSE(kr_get_buffer(ro, &info, KR_BUFFER_WRITE));
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_get_buffer_raise(ro, &info, KR_BUFFER_WRITE); }), &kr_type_TypeError);
    ASSERT_TRUE(kr_get_buffer(rw, &info, KR_BUFFER_RW));
    EXPECT_EQ(info.typecode, 'h');
    EXPECT_EQ(info.len, 4u);
    EXPECT_EQ(kr_obj_subscr(rw, kr_obj_new_small_int(1), KR_OBJ_SENTINEL), kr_obj_new_small_int(0x0403));
    EXPECT_EQ(ObjEnv::raised_type([&] { kr_obj_subscr(ro, kr_obj_new_small_int(0), kr_obj_new_small_int(9)); }),
              &kr_type_TypeError);
    EXPECT_EQ(data[0], 1);
}

} // namespace
