// Streams on global memory: the block grows with what is written and is handed back whole;
// clones share it; the caller's block outlives the stream unless it was given away.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/winerror.h"
#include "platform/win32/ole32/hglobal_stream.h"

namespace {

std::string BlockText(HGLOBAL block, SIZE_T size) {
  auto* bytes = static_cast<const char*>(GlobalLock(block));
  std::string text(bytes, size);
  GlobalUnlock(block);
  return text;
}

LARGE_INTEGER At(LONGLONG offset) {
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  return at;
}

TEST(HGlobalStream, WritingGrowsItsOwnBlockWhichHoldsTheBytes) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("hello, ", 7, &written), S_OK);
  ASSERT_EQ(stream->Write("world", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  HGLOBAL block = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  ASSERT_GE(GlobalSize(block), 12u);
  EXPECT_EQ(BlockText(block, 12), "hello, world");
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 12u);
  // Back to the start: a read of more than there is gives what there is and S_FALSE.
  ASSERT_EQ(stream->Seek(At(0), STREAM_SEEK_SET, nullptr), S_OK);
  char got[32] = {};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(got, sizeof(got), &read), S_FALSE);
  EXPECT_EQ(std::string(got, read), "hello, world");
  EXPECT_EQ(stream->Seek(At(-13), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  stream->Release();  // frees the block: the verifier would catch a leak or a double free
}

TEST(HGlobalStream, AStreamOnTheCallersBlockReadsItAndLeavesItToTheCaller) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
  IStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  char got[4] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(got, 2, &read), S_OK);
  EXPECT_EQ(std::string(got, 2), "ab");
  // The clone has its own position and sees what the first writes.
  ASSERT_EQ(stream->Write("XY", 2, nullptr), S_OK);
  ASSERT_EQ(clone->Read(got, 4, &read), S_OK);
  EXPECT_EQ(std::string(got, 4), "abXY");
  HGLOBAL under = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(clone, &under), S_OK);
  EXPECT_EQ(under, block);
  stream->Release();
  clone->Release();
  EXPECT_EQ(BlockText(block, 4), "abXY");
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(HGlobalStream, RefusesWhatIsNotItsOwn) {
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &block), E_INVALIDARG);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
