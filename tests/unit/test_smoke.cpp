/*
 * Checks that the build target uses four-byte data pointers.
 */
#include <gtest/gtest.h>
TEST(Smoke, PointerIs32Bit) { EXPECT_EQ(sizeof(void *), 4u); }
