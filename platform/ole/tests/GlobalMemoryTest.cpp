/*
 * Pins down how the Global* calls treat handles through a block's life: allocation, nested locks,
 * unlocks and freeing. Movable blocks are checked for lock counting, fixed blocks for acting as
 * their own pointer, and dead or invented handles for failing with an error. Results are read
 * through return values, the thread's last error and the live block count.
 */
#include "platform/ole/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Win32Errors.h"

namespace {

TEST(GlobalMemoryTest, AMovableBlockCountsItsLocksAndKeepsItsSize) {
  // The count is compared with this starting value, so blocks held elsewhere in the process do not
  // disturb the test.
  size_t before = platform::ole::LiveGlobalBlocks();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 25);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 25u);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);

  auto* data = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(static_cast<void*>(data), block) << "a movable handle is not its data";
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(data[i], 0) << "blocks start zeroed";
  // Five bytes take in the terminating NUL, which the string comparison after relocking relies on.
  std::memcpy(data, "kept", 5);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(data), block);

  EXPECT_TRUE(GlobalUnlock(block)) << "still locked once";
  // A nonzero error is planted first, so the ERROR_SUCCESS read below must have been written by
  // the unlock. That is how a final unlock differs from an unlock of an unlocked block, as both
  // answer false.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the last unlock";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "kept");
  GlobalUnlock(block);

  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), before + 1);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(platform::ole::LiveGlobalBlocks(), before);
}

TEST(GlobalMemoryTest, AFixedBlockIsItsOwnPointer) {
  HGLOBAL block = GlobalAlloc(GPTR, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u) << "fixed blocks never count locks";
  EXPECT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryTest, FreedAndMadeUpHandlesFailWithoutTouchingMemory) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_EQ(GlobalFree(block), nullptr);
  // The address of a local variable stands in for a handle that GlobalAlloc never gave out.
  int on_stack = 0;
  for (HGLOBAL bad : {block, static_cast<HGLOBAL>(&on_stack)}) {
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFlags(bad), GMEM_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalFree(bad), bad) << "a failed free answers the handle";
  }
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  // An empty block still has data of its own.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  // The size is 0 yet the lock must give a pointer, so callers can keep reading null as failure.
  EXPECT_NE(GlobalLock(empty), nullptr);
  GlobalUnlock(empty);
  GlobalFree(empty);
}

}  // namespace
