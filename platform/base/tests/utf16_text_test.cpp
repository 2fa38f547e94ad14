#include "platform/base/utf16_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(Utf16Text, LengthStopsAtNulOrBound) {
  const WCHAR text[] = u"abc\0def";
  EXPECT_EQ(platform::TextLength(text, 10), 3u);
  EXPECT_EQ(platform::TextLength(text, 2), 2u);
  EXPECT_EQ(platform::TextLength(text, 0), 0u);
  EXPECT_EQ(platform::TextLength(nullptr, 5), 0u);
}

TEST(Utf16Text, CopyTruncatesAndAlwaysTerminates) {
  WCHAR buf[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_TRUE(platform::CopyText(buf, 4, u"abc"));
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_FALSE(platform::CopyText(buf, 4, u"abcd"));
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_TRUE(platform::CopyText(buf, 4, std::u16string_view(u"a\0bcdef", 7)));
  EXPECT_EQ(std::u16string(buf), u"a");
  EXPECT_FALSE(platform::CopyText(buf, 0, u"a"));
}

TEST(Utf16Text, Comparisons) {
  struct Case {
    std::u16string_view a, b;
    int ordinal, insensitive;
  };
  const Case cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"ab", u"abc", -1, -1},
      {u"abd", u"ABC", 1, 1},
      {u"[", u"a", -1, 1},  // '[' sorts after 'A'..'Z' once letters are upper-cased
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 1, 0},
      {u"stra\u00dfe", u"STRASSE", 1, 1},  // no expansion of sharp s
      {u"\u00ff", u"\u0178", -1, 0},
      {u"\u0142\u017c", u"\u0141\u017b", 1, 0},
      {u"\u03c3\u03c2", u"\u03a3\u03a3", 1, 0},
      {u"\u0434\u0451", u"\u0414\u0401", 1, 0},
      {u"\uff41", u"\uff21", 1, 0},
      {u"i", u"\u0130", -1, -1},  // no Turkish rules
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::NarrowUtf16(c.a) + " vs " + platform::NarrowUtf16(c.b));
    EXPECT_EQ(platform::CompareText(c.a, c.b), c.ordinal);
    EXPECT_EQ(platform::CompareText(c.b, c.a), -c.ordinal);
    EXPECT_EQ(platform::CompareTextInsensitive(c.a, c.b), c.insensitive);
  }
}

TEST(Utf16Text, UpcaseLeavesNonLettersAndUnpairedLettersAlone) {
  const WCHAR unchanged[] = {u'A', u'1', 0xF7, 0xDF, 0x131, 0x17F, 0xD800, 0x4E2D, 0x3A3};
  for (WCHAR c : unchanged) EXPECT_EQ(int(platform::UpcaseChar(c)), int(c)) << std::hex << int(c);
  EXPECT_EQ(platform::UpcaseChar(0x101), 0x100);
  EXPECT_EQ(platform::UpcaseChar(0x13A), 0x139);
  EXPECT_EQ(platform::UpcaseChar(0x17E), 0x17D);
}

TEST(Utf16Text, DowncaseUndoesUpcase) {
  struct Case {
    WCHAR upper, lower;
  } cases[] = {{u'Q', u'q'}, {0xC9, 0xE9}, {0x178, 0xFF}, {0x100, 0x101}, {0x3A3, 0x3C3}, {0x416, 0x436},
               {0x401, 0x451}, {0xFF21, 0xFF41}, {u'1', u'1'}, {0xDF, 0xDF}, {0x4E2D, 0x4E2D}};
  for (const Case& c : cases) EXPECT_EQ(int(platform::DowncaseChar(c.upper)), int(c.lower)) << std::hex << int(c.upper);
  EXPECT_EQ(int(platform::DowncaseChar(u'q')), int(u'q')) << "lower case stays";
}

TEST(Utf16Text, ValidUtf8RoundTrips) {
  const std::u16string_view cases[] = {
      u"", u"plain", std::u16string_view(u"nul\0inside", 10), u"\u00e9\u20ac\u7fff",
      u"\U0001F600 emoji", u"\uFFFF\U0010FFFF",
  };
  for (std::u16string_view wide : cases) {
    std::string narrow;
    ASSERT_TRUE(Utf16ToUtf8(wide, narrow));
    std::u16string back;
    ASSERT_TRUE(Utf8ToUtf16(narrow, back));
    EXPECT_EQ(back, wide);
  }
  EXPECT_EQ(platform::NarrowUtf16(u"\u20ac"), "\xE2\x82\xAC");
  EXPECT_EQ(platform::WidenUtf8("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Utf16Text, MalformedUtf8IsRefused) {
  const std::string_view cases[] = {
      "\x80",                  // continuation byte without lead
      "\xC0\xAF",              // overlong '/'
      "\xC1\xBF",              // overlong
      "\xE0\x80\xAF",          // overlong three-byte
      "\xF0\x80\x80\xAF",      // overlong four-byte
      "\xED\xA0\x80",          // encoded high surrogate
      "\xED\xBF\xBF",          // encoded low surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF5\x80\x80\x80",      // lead byte never valid
      "\xFF",                  //
      "ab\xE2\x82",            // truncated at end
      "\xE2\x82x",             // truncated by an ASCII byte
      "\xC3",                  // truncated two-byte
  };
  for (std::string_view bad : cases) {
    std::u16string out;
    EXPECT_FALSE(Utf8ToUtf16(bad, out)) << testing::PrintToString(std::string(bad));
    EXPECT_THROW(platform::WidenUtf8(bad), std::invalid_argument);
  }
}

TEST(Utf16Text, UnpairedSurrogatesAreRefused) {
  const std::u16string cases[] = {
      {char16_t(0xD800)},
      {char16_t(0xDC00)},
      {u'a', char16_t(0xD83D)},
      {char16_t(0xD83D), u'a'},
      {char16_t(0xDE00), char16_t(0xD83D)},
  };
  for (const std::u16string& bad : cases) {
    std::string out;
    EXPECT_FALSE(Utf16ToUtf8(bad, out));
    EXPECT_THROW(platform::NarrowUtf16(bad), std::invalid_argument);
  }
}

TEST(Utf16Text, Windows1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide;
  ASSERT_TRUE(platform::AnsiToUtf16(all, wide));
  ASSERT_EQ(wide.size(), all.size());
  EXPECT_EQ(wide[0x80 - 1], 0x20AC);
  EXPECT_EQ(wide[0x81 - 1], 0x0081);
  EXPECT_EQ(wide[0x92 - 1], 0x2019);
  EXPECT_EQ(wide[0x9F - 1], 0x0178);
  EXPECT_EQ(wide[0xE9 - 1], 0x00E9);
  std::string back;
  ASSERT_TRUE(platform::Utf16ToAnsi(wide, back));
  EXPECT_EQ(back, all);
}

TEST(Utf16Text, CharactersOutsideWindows1252AreReported) {
  const std::u16string_view cases[] = {u"\u0080", u"\u0100", u"a\u4e2d", u"\U0001F600"};
  for (std::u16string_view bad : cases) {
    std::string out;
    EXPECT_FALSE(platform::Utf16ToAnsi(bad, out));
  }
}

}  // namespace
