#include "platform/base/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/base/strsafe_text.h"
#include "platform/base/utf16_text.h"
#include "platform/base/verifier.h"

namespace {

using platform::FormatString;
using platform::FormatWide;

TEST(TextFormat, NarrowConversions) {
  const LONG minusOne = -1;
  const ULONG big = 0xDEADBEEF;
  const LONGLONG huge = -1234567890123LL;
  const SIZE_T size = 4000000000ull;
  void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0xABCDEF12ull));
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {FormatString("%d|%i|%u", -42, 7, 3000000000u), "-42|7|3000000000"},
      {FormatString("%x|%X|%o", 255u, 255u, 8u), "ff|FF|10"},
      {FormatString("%ld|%lu|%lx|%lX", minusOne, big, big, big), "-1|3735928559|deadbeef|DEADBEEF"},
      {FormatString("%08lX|%02X|%04d", 0x1Fu, 0xAu, 42), "0000001F|0A|0042"},
      {FormatString("%I64d|%I64u|%I64x|%I64X", huge, ~0ull, 0x1122334455ull, 0xABCDEF0123ull),
       "-1234567890123|18446744073709551615|1122334455|ABCDEF0123"},
      {FormatString("%lld|%llu|%llx", huge, 1ull << 63, 1ull << 40),
       "-1234567890123|9223372036854775808|10000000000"},
      {FormatString("%Iu|%Id|%zu", size, static_cast<intptr_t>(-5), size), "4000000000|-5|4000000000"},
      {FormatString("%hd|%hu|%hhd", 70000, 70000, 300), "4464|4464|44"},
      {FormatString("%p", pointer), "00000000ABCDEF12"},
      {FormatString("[%20p]", pointer), "[    00000000ABCDEF12]"},
      {FormatString("%c%c|100%%", 'o', 'k'), "ok|100%"},
      {FormatString("[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 42, 42), "[   42][42   ][-0042][+42][ 42]"},
      {FormatString("[%*d][%-*d][%*d]", 4, 1, 3, 2, -3, 3), "[   1][2  ][3  ]"},
      {FormatString("[%.3d][%6.3d][%06.3d][%.0d]", 5, 5, 5, 0), "[005][   005][   005][]"},
      {FormatString("[%#x][%#X][%#o][%#x]", 255u, 255u, 8u, 0u), "[0xff][0XFF][010][0]"},
      {FormatString("[%s][%6s][%-6s][%.2s][%.*s]", "abc", "abc", "abc", "abc", 1, "abc"),
       "[abc][   abc][abc   ][ab][a]"},
      {FormatString("%s|%S|%ls|%ws", "narrow", u"wide", u"wide", u"wide"), "narrow|wide|wide|wide"},
      {FormatString("%S|%C", u"\u00e9\u20ac\u4e2d", u'\u00e9'), "\xE9\x80?|\xE9"},
      {FormatString("%s|%S", static_cast<const char*>(nullptr), static_cast<const WCHAR*>(nullptr)),
       "(null)|(null)"},
      {FormatString("%-4I64d|", 7ll), "7   |"},
      {FormatString("%I32d|%I32u", -3, 3u), "-3|3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextFormat, WideCallsSwapTheMeaningOfS) {
  struct Case {
    std::u16string got, expected;
  };
  const Case cases[] = {
      {FormatWide(u"%s|%hs|%S|%ls|%ws", u"w", "n", "n", u"w", u"w"), u"w|n|n|w|w"},
      {FormatWide(u"%c|%hc|%C|%lc", u'\u4e2d', 'n', 'n', u'w'), u"\u4e2d|n|n|w"},
      {FormatWide(u"%hs", "\x80\xE9"), u"\u20ac\u00e9"},
      {FormatWide(u"%08lX %d %I64u %.2s %p", 0xBEEFu, -1, 5ull, u"wide", nullptr),
       u"0000BEEF -1 5 wi 0000000000000000"},
      {FormatWide(u"%-3s|%3hs", u"a", "b"), u"a  |  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::NarrowUtf16(c.got), platform::NarrowUtf16(c.expected));
}

TEST(TextFormat, ArgumentTextIsNeverAFormat) {
  EXPECT_EQ(FormatString("%s", "%n%s%d%%"), "%n%s%d%%");
  EXPECT_EQ(FormatWide(u"%s|%hs", u"%n%s", "%n%s"), u"%n%s|%n%s");
}

// A small buffer with guard units after it, to see any write past the count.
template <typename Ch>
struct Guarded {
  static constexpr size_t kGuard = 8;
  Ch units[16 + kGuard];
  Guarded() {
    for (Ch& u : units) u = '#';
  }
  bool GuardIntact(size_t count) const {
    for (size_t i = count; i < count + kGuard; ++i)
      if (units[i] != '#') return false;
    return true;
  }
};

int Narrow(char* buf, size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = platform::FormatV(buf, count, fmt, args);
  va_end(args);
  return n;
}

int Wide(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int n = platform::FormatV(buf, count, fmt, args);
  va_end(args);
  return n;
}

TEST(TextFormat, BoundedOutputTruncatesAndTerminates) {
  struct Case {
    size_t count;
    int result;
    std::string content;
  };
  // "value=12345" is 11 characters.
  const Case cases[] = {{16, 11, "value=12345"}, {12, 11, "value=12345"}, {11, -1, "value=1234"},
                        {5, -1, "valu"},         {1, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Guarded<char> narrow;
    EXPECT_EQ(Narrow(narrow.units, c.count, "%s=%d", "value", 12345), c.result);
    EXPECT_EQ(std::string(narrow.units), c.content);
    EXPECT_TRUE(narrow.GuardIntact(c.count));
    Guarded<WCHAR> wide;
    EXPECT_EQ(Wide(wide.units, c.count, u"%s=%d", u"value", 12345), c.result);
    EXPECT_EQ(platform::NarrowUtf16(wide.units), c.content);
    EXPECT_TRUE(wide.GuardIntact(c.count));
  }
  Guarded<char> none;
  EXPECT_EQ(Narrow(none.units, 0, "x"), -1);
  EXPECT_TRUE(none.GuardIntact(0));
  EXPECT_EQ(Narrow(none.units, 0, ""), 0);
  Guarded<char> padded;
  EXPECT_EQ(Narrow(padded.units, 4, "%100000d", 1), -1);
  EXPECT_EQ(std::string(padded.units), "   ");
  EXPECT_TRUE(padded.GuardIntact(4));
}

TEST(TextFormat, PercentNWritesNothingAndIsReported) {
  platform::ScopedVerifierCapture capture;
  int target = 1234;
  EXPECT_EQ(FormatString("a%nb%d", &target, 7), "ab7");
  EXPECT_EQ(target, 1234);
  EXPECT_TRUE(capture.Saw("%n"));
  capture.Clear();
  EXPECT_EQ(FormatString("a%qb"), "ab");
  EXPECT_TRUE(capture.Saw("unknown format conversion"));
}

TEST(TextFormat, PrecisionBoundsTheReadOfAnUnterminatedString) {
  const char unterminated[3] = {'a', 'b', 'c'};
  const WCHAR wideUnterminated[2] = {u'x', u'y'};
  EXPECT_EQ(FormatString("%.3s|%.2S", unterminated, wideUnterminated), "abc|xy");
}

TEST(StrSafe, CopyCatAndLength) {
  WCHAR buf[6];
  EXPECT_EQ(StringCchCopyW(buf, 6, u"hello"), S_OK);
  EXPECT_EQ(std::u16string(buf), u"hello");
  EXPECT_EQ(StringCchCopyW(buf, 6, u"hello!"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"hello");
  EXPECT_EQ(StringCchCopyW(buf, 3, u"abc"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(StringCchCatW(buf, 6, u"de"), S_OK);
  EXPECT_EQ(std::u16string(buf), u"abde");
  EXPECT_EQ(StringCchCatW(buf, 6, u"fg"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buf), u"abdef");
  size_t length = 99;
  EXPECT_EQ(StringCchLengthW(buf, 6, &length), S_OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(StringCchLengthW(buf, 5, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(StringCchCatW(buf, 5, u"x"), STRSAFE_E_INVALID_PARAMETER);  // no terminator within 5
  char narrow[4];
  EXPECT_EQ(StringCchCopyA(narrow, 4, "abcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "abc");
}

TEST(StrSafe, RefusesZeroAndOversizedCounts) {
  WCHAR wide[4] = {u'x', u'x', u'x', 0};
  char narrow[4] = {'x', 'x', 'x', 0};
  EXPECT_EQ(StringCchCopyW(wide, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(wide[0], u'x');
  EXPECT_EQ(StringCchPrintfW(wide, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchPrintfA(narrow, 0, "a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchCopyW(wide, STRSAFE_MAX_CCH + 1, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(StringCchCatW(wide, STRSAFE_MAX_CCH + 1, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchPrintfA(narrow, STRSAFE_MAX_CCH + 1, "a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthW(u"a", STRSAFE_MAX_CCH + 1, nullptr), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchLengthW(nullptr, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
}

HRESULT VPrintA(char* buf, size_t count, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const HRESULT hr = StringCchVPrintfA(buf, count, fmt, args);
  va_end(args);
  return hr;
}

HRESULT VPrintW(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const HRESULT hr = StringCchVPrintfW(buf, count, fmt, args);
  va_end(args);
  return hr;
}

TEST(StrSafe, PrintfTruncatesWithTheBufferTerminated) {
  WCHAR wide[8];
  EXPECT_EQ(StringCchPrintfW(wide, 8, u"%s-%04lX", u"id", 0x2Au), S_OK);
  EXPECT_EQ(std::u16string(wide), u"id-002A");
  EXPECT_EQ(StringCchPrintfW(wide, 8, u"%s-%08lX", u"id", 0x2Au), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(wide), u"id-0000");
  EXPECT_EQ(VPrintW(wide, 4, u"%d", 12345), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(wide), u"123");
  char narrow[6];
  EXPECT_EQ(StringCchPrintfA(narrow, 6, "%S", u"abc"), S_OK);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(VPrintA(narrow, 6, "%u%%", 1000000u), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(narrow, "10000");
}

}  // namespace

namespace {

// The layout of UNICODE_STRING and ANSI_STRING, which drivers print with %wZ and %Z.
struct Counted {
  USHORT Length;
  USHORT MaximumLength;
  const void* Buffer;
};

TEST(TextFormat, CountedStringsPrintOnlyTheirLength) {
  const WCHAR wide[] = {u'\\', u'D', u'e', u'v', u'X', u'X'};  // no terminator
  const char narrow[] = {'D', 'm', 'a', 'Z'};
  Counted unicode{8, 12, wide};
  Counted ansi{3, 4, narrow};
  EXPECT_EQ(FormatString("[%wZ] [%Z] [%-5Z] [%.2wZ]", &unicode, &ansi, &ansi, &unicode), "[\\Dev] [Dma] [Dma  ] [\\D]");
  EXPECT_EQ(FormatWide(u"%wZ", &unicode), u"\\Dev");
  Counted empty{0, 0, nullptr};
  EXPECT_EQ(FormatString("%wZ|%Z", &empty, static_cast<Counted*>(nullptr)), "(null)|(null)");
}

}  // namespace
