// StrFormatByteSizeW's sizes: three significant digits, cut rather than rounded, in the unit
// that keeps them under 1000.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/shlwapi/byte_size_text.h"

namespace {

std::u16string Format(LONGLONG bytes, UINT capacity = 64) {
  WCHAR buffer[64] = {};
  EXPECT_EQ(StrFormatByteSizeW(bytes, buffer, capacity), buffer);
  return buffer;
}

TEST(ByteSizeTextTest, SizesShowThreeSignificantDigitsInTheirUnit) {
  struct Case {
    LONGLONG bytes;
    const char16_t* text;
  } cases[] = {
      {0, u"0 bytes"},
      {532, u"532 bytes"},
      {1023, u"1023 bytes"},
      {1024, u"1.00 KB"},
      {1485, u"1.45 KB"},
      {1340, u"1.30 KB"},          // 1.3086: cut, not rounded
      {2047, u"1.99 KB"},
      {23506, u"22.9 KB"},
      {148480, u"145 KB"},
      {1023 * 1024, u"0.99 MB"},   // 1023 KB has four digits: the next unit
      {2400016, u"2.28 MB"},
      {2400000000LL, u"2.23 GB"},
      {1LL << 40, u"1.00 TB"},
      {1LL << 50, u"1.00 PB"},
      {0x7FFFFFFFFFFFFFFFLL, u"7.99 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.bytes), c.text) << c.bytes;
}

TEST(ByteSizeTextTest, AShortBufferGetsWhatFitsAndNoBufferGetsNothing) {
  EXPECT_EQ(Format(1485, 4), u"1.4");
  WCHAR buffer[4] = {u'x'};
  EXPECT_EQ(StrFormatByteSizeW(1485, buffer, 0), nullptr);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(StrFormatByteSizeW(1485, nullptr, 4), nullptr);
}

}  // namespace
