#include "platform/mfc/cstring.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/module_resources_control.h"

namespace {

std::u16string Text(const CString& s) { return std::u16string(s.View()); }

TEST(CString, FormatFollowsTheWindowsConversionRules) {
  CString s;
  s.Format(u"%s and %hs", u"wide", "narrow");
  EXPECT_EQ(Text(s), u"wide and narrow");
  s.Format(u"%S|%ls|%c|%hc", "ansi", u"l", u'W', 'n');
  EXPECT_EQ(Text(s), u"ansi|l|W|n");
  s.Format(u"%5d|%-4u|%08X|%I64d|%%", -42, 7u, 0xBEEFu, static_cast<long long>(1) << 40);
  EXPECT_EQ(Text(s), u"  -42|7   |0000BEEF|1099511627776|%");
  s.Format(u"%s", static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(Text(s), u"(null)");
}

TEST(CString, AnArgumentIsNeverReadAsAFormat) {
  CString s;
  s.Format(u"file %s done", u"%n%s%d");
  EXPECT_EQ(Text(s), u"file %n%s%d done");
  s.Format(u"%s", std::u16string(1000, u'x').c_str());
  EXPECT_EQ(s.GetLength(), 1000) << "output longer than the first buffer is kept whole";
  s.AppendFormat(u"-%d", 5);
  EXPECT_EQ(Text(s.Right(3)), u"x-5");
}

TEST(CString, SlicesClampTheirPositions) {
  CString s(u"Program Files");
  struct Case {
    CString actual;
    std::u16string expected;
  } cases[] = {
      {s.Mid(8), u"Files"},       {s.Mid(8, 3), u"Fil"},   {s.Mid(-3, 2), u"Pr"},    {s.Mid(20), u""},
      {s.Mid(10, 50), u"les"},    {s.Left(7), u"Program"}, {s.Left(-1), u""},        {s.Left(99), u"Program Files"},
      {s.Right(5), u"Files"},     {s.Right(99), u"Program Files"},                    {s.Right(-2), u""},
      {s.SpanIncluding(u"Pgor"), u"Progr"},                  {s.SpanExcluding(u" "), u"Program"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.actual), c.expected);
  EXPECT_EQ(s.GetAt(99), 0);
}

TEST(CString, FindsAndReplaces) {
  CString s(u"a.b.c.txt");
  EXPECT_EQ(s.Find(u'.'), 1);
  EXPECT_EQ(s.Find(u'.', 2), 3);
  EXPECT_EQ(s.Find(u'.', 99), -1);
  EXPECT_EQ(s.Find(u"c.t"), 4);
  EXPECT_EQ(s.Find(u"zz"), -1);
  EXPECT_EQ(s.ReverseFind(u'.'), 5);
  EXPECT_EQ(s.FindOneOf(u"xc"), 4);
  EXPECT_EQ(s.Replace(u".", u"::"), 3);
  EXPECT_EQ(Text(s), u"a::b::c::txt");
  EXPECT_EQ(s.Replace(u"", u"x"), 0) << "an empty pattern replaces nothing";
  EXPECT_EQ(s.Replace(u':', u'/'), 6);
  EXPECT_EQ(s.Remove(u'/'), 6);
  EXPECT_EQ(Text(s), u"abctxt");
  EXPECT_EQ(s.Insert(3, u'.'), 7);
  EXPECT_EQ(s.Insert(99, u"!"), 8);
  EXPECT_EQ(s.Delete(0, 2), 6);
  EXPECT_EQ(Text(s), u"c.txt!");
}

TEST(CString, TrimsCasesAndCompares) {
  CString s(u" \t Übung Straße\r\n");
  s.Trim();
  EXPECT_EQ(Text(s), u"Übung Straße");
  s.MakeUpper();
  EXPECT_EQ(Text(s), u"ÜBUNG STRAßE") << "sharp s has no one-unit upper case";
  s.MakeLower();
  EXPECT_EQ(Text(s), u"übung straße");
  EXPECT_EQ(s.CompareNoCase(u"ÜBUNG STRAßE"), 0);
  EXPECT_LT(CString(u"abc").Compare(u"abd"), 0);
  CString dots(u"..name..");
  EXPECT_EQ(Text(dots.TrimLeft(u'.')), u"name..");
  EXPECT_EQ(Text(dots.TrimRight(u".")), u"name");
  EXPECT_TRUE(CString(u"x") == u"x");
  EXPECT_TRUE(u"y" != CString(u"x"));
  EXPECT_EQ(Text(u"a" + CString(u"b") + u'c'), u"abc");
  EXPECT_EQ(Text(CString("caf\xe9")), u"café") << "narrow text is Windows-1252";
}

TEST(CString, TokenizeWalksTheTokens) {
  CString list(u";one;;two;");
  int position = 0;
  std::u16string seen;
  for (CString token = list.Tokenize(u";", position); position != -1; token = list.Tokenize(u";", position)) {
    seen += Text(token) + u"|";
  }
  EXPECT_EQ(seen, u"one|two|");
}

TEST(CString, BufferWritesBecomeTheText) {
  CString s(u"abc");
  WCHAR* buffer = s.GetBuffer(10);
  EXPECT_EQ(std::u16string(buffer, 3), u"abc");
  buffer[3] = u'd';
  buffer[4] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(Text(s), u"abcd");
  buffer = s.GetBufferSetLength(2);
  s.ReleaseBuffer(2);
  EXPECT_EQ(Text(s), u"ab");
  s.GetBuffer(1);
  s.ReleaseBuffer(50);
  EXPECT_EQ(Text(s), u"ab") << "a length beyond the buffer is clamped";
}

TEST(CString, LoadsFromTheStringTable) {
  // Block 1 holds strings 0-15: string 2 is "Copy %s".
  static const BYTE block[] = {0, 0, 0, 0, 7, 0, 'C', 0, 'o', 0, 'p', 0, 'y', 0, ' ', 0, '%', 0, 's', 0};
  static const TdModuleResource table[] = {{RT_STRING, MAKEINTRESOURCEW(1), 0, block, sizeof(block)},
                                           {nullptr, nullptr, 0, nullptr, 0}};
  HMODULE program = GetModuleHandleW(nullptr);
  platform::win32::RegisterModuleResources(program, table);
  CString s;
  EXPECT_TRUE(s.LoadString(2));
  EXPECT_EQ(Text(s), u"Copy %s");
  s.Format(2u, u"a.txt");
  EXPECT_EQ(Text(s), u"Copy a.txt");
  EXPECT_FALSE(s.LoadString(3));
  EXPECT_TRUE(s.IsEmpty());
  platform::win32::RegisterModuleResources(program, nullptr);
}

}  // namespace
