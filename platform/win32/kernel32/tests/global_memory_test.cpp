#include "platform/win32/kernel32/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"

namespace {

TEST(GlobalMemory, MoveableBlocksCountLocksAndKeepTheirBytesWhenTheyGrow) {
  HGLOBAL block = GlobalAlloc(GHND, 6);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 6u);
  auto* bytes = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0", 6), 0);  // GMEM_ZEROINIT
  std::memcpy(bytes, "hello", 6);
  EXPECT_EQ(GlobalHandle(bytes), block);
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalReAlloc(block, 4096, 0), nullptr) << "a locked block cannot move to grow";
  EXPECT_TRUE(GlobalUnlock(block));
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR)) << "the last unlock is not a failure";
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

  ASSERT_EQ(GlobalReAlloc(block, 4096, GMEM_MOVEABLE), block);
  EXPECT_EQ(GlobalSize(block), 4096u);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(block)), "hello");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnAddress) {
  HGLOBAL block = GlobalAlloc(GPTR, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(GlobalMemory, HandlesNeverAllocatedOrFreedAreVerifierFailures) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(block), nullptr);
  platform::ScopedVerifierCapture capture;
  EXPECT_EQ(GlobalFree(block), block) << "a failed free answers the handle";
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_TRUE(capture.Saw("already freed"));
}

}  // namespace
