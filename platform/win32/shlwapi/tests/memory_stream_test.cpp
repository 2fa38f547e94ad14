#include "platform/win32/shlwapi/memory_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/base/winerror.h"

namespace {

LARGE_INTEGER Move(LONGLONG by) {
  LARGE_INTEGER move;
  move.QuadPart = by;
  return move;
}

class MemoryStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { stream_ = SHCreateMemStream(kBytes, sizeof kBytes); }
  void TearDown() override { EXPECT_EQ(stream_->Release(), 0u); }

  static constexpr BYTE kBytes[6] = {1, 2, 3, 4, 5, 6};
  IStream* stream_ = nullptr;
};

TEST_F(MemoryStreamTest, ReadsItsCopyToTheEndThenAnswersFalse) {
  BYTE got[4] = {};
  ULONG count = 0;
  EXPECT_EQ(stream_->Read(got, 4, &count), S_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(got[3], 4);
  EXPECT_EQ(stream_->Read(got, 4, &count), S_FALSE);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(got[1], 6);
  EXPECT_EQ(stream_->Read(got, 4, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
}

TEST_F(MemoryStreamTest, SeeksFromEachOriginAndRefusesBeforeTheStart) {
  const struct {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;  // after the seek (unchanged on failure)
  } cases[] = {
      {2, STREAM_SEEK_SET, S_OK, 2},
      {1, STREAM_SEEK_CUR, S_OK, 3},
      {-1, STREAM_SEEK_END, S_OK, 5},
      {-6, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 5},
      {0, 7, STG_E_INVALIDFUNCTION, 5},
      {10, STREAM_SEEK_SET, S_OK, 10},  // past the end: reads give nothing
  };
  for (const auto& c : cases) {
    ULARGE_INTEGER position{};
    EXPECT_EQ(stream_->Seek(Move(c.move), c.origin, &position), c.result) << c.move << " from " << c.origin;
    stream_->Seek(Move(0), STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position.QuadPart, c.position) << c.move << " from " << c.origin;
  }
  BYTE got = 0;
  ULONG count = 1;
  EXPECT_EQ(stream_->Read(&got, 1, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
}

TEST_F(MemoryStreamTest, WritesPastTheEndGrowTheStreamWithZeros) {
  stream_->Seek(Move(8), STREAM_SEEK_SET, nullptr);
  const BYTE more[2] = {9, 10};
  ULONG written = 0;
  EXPECT_EQ(stream_->Write(more, 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  STATSTG stat{};
  ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);
  stream_->Seek(Move(0), STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> all(10);
  ULONG count = 0;
  EXPECT_EQ(stream_->Read(all.data(), 10, &count), S_OK);
  EXPECT_EQ(all, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0, 0, 9, 10}));
}

TEST_F(MemoryStreamTest, AnswersForItsInterfacesOnly) {
  void* object = nullptr;
  EXPECT_EQ(stream_->QueryInterface(IID_IStream, &object), S_OK);
  EXPECT_EQ(object, stream_);
  static_cast<IStream*>(object)->Release();
  EXPECT_EQ(stream_->QueryInterface(IID_ISequentialStream, &object), S_OK);
  static_cast<IStream*>(object)->Release();
  const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(stream_->QueryInterface(other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST(MemoryStream, StartsEmptyWithoutInitialBytes) {
  IStream* stream = SHCreateMemStream(nullptr, 100);
  ASSERT_NE(stream, nullptr);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 0u);
  EXPECT_EQ(stream->Release(), 0u);
}

}  // namespace
