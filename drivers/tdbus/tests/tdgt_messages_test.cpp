// The "TDgt" header blocks byte by byte as the peer reads them, and the zero padding of payloads
// to whole 1024-byte units.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "drivers/tdbus/tdgt_messages.h"

namespace {

using Bytes = std::map<ULONG, UCHAR>;  // offset -> byte; every other byte of the block must be 0

void ExpectBlock(const std::vector<UCHAR>& block, const Bytes& expected) {
  ASSERT_EQ(block.size(), kTdgtUnit);
  for (ULONG at = 0; at < kTdgtUnit; ++at) {
    auto it = expected.find(at);
    EXPECT_EQ(block[at], it == expected.end() ? 0 : it->second) << "offset " << at;
  }
}

Bytes Common(UCHAR type, ULONG id) {
  return {{0, 'T'}, {1, 'D'}, {2, 'g'}, {3, 't'}, {4, type}, {5, 0},
          {6, UCHAR(id)}, {7, UCHAR(id >> 8)}, {8, UCHAR(id >> 16)}, {9, UCHAR(id >> 24)}};
}

Bytes With(Bytes bytes, const Bytes& more) {
  bytes.insert(more.begin(), more.end());
  return bytes;
}

TEST(TdgtMessages, HeaderBlocks) {
  std::vector<UCHAR> block(kTdgtUnit, 0xCD);
  BuildModeSetHeader(block.data(), 0x01020304, TDGT_MODE{1920, 1080, 32, 7680, 3});
  ExpectBlock(block, With(Common(1, 0x01020304), {{10, 0x80}, {11, 0x07}, {12, 0x38}, {13, 0x04}, {14, 32},
                                                   {16, 0x00}, {17, 0x1E}, {18, 3}}));

  block.assign(kTdgtUnit, 0xCD);
  BuildPowerHeader(block.data(), 7, true);
  ExpectBlock(block, With(Common(2, 7), {{10, 1}}));
  block.assign(kTdgtUnit, 0xCD);
  BuildPowerHeader(block.data(), 7, false);
  ExpectBlock(block, Common(2, 7));

  block.assign(kTdgtUnit, 0xCD);
  BuildFrameUpdateHeader(block.data(), -1, TDGT_REGION{32, 96, 80, 16, 3000, TDGT_PIXEL_JPEG, 1920, 32});
  // Byte offset (32 + 96 x 1920) x 4 = 737408 = 0x000B4080.
  ExpectBlock(block, With(Common(3, 0xFFFFFFFF),
                          {{10, 0x80}, {14, 32}, {16, 96}, {18, 80}, {20, 16}, {24, 80}, {26, 16},
                           {28, 0xB8}, {29, 0x0B}, {32, 0xB8}, {33, 0x0B}, {36, 0x80}, {37, 0x40}, {38, 0x0B}}));
}

TEST(TdgtMessages, PayloadIsPaddedWithZerosToWholeUnits) {
  struct Case {
    ULONG length, padded;
  };
  for (const Case& c : {Case{3000, 3072}, Case{1024, 1024}, Case{1, 1024}, Case{0, 0}, Case{0xA00000, 0xA00000}})
    EXPECT_EQ(TdgtPaddedLength(c.length), c.padded) << c.length;

  std::vector<UCHAR> staging(4096, 0xEE);  // stale bytes of an earlier, longer region
  ZeroTdgtPadding(staging.data(), 3000);
  for (ULONG at = 0; at < 3000; ++at) ASSERT_EQ(staging[at], 0xEE) << at;
  for (ULONG at = 3000; at < 3072; ++at) ASSERT_EQ(staging[at], 0) << at;
  EXPECT_EQ(staging[3072], 0xEE);
}

}  // namespace
