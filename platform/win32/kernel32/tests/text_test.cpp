#include <gtest/gtest.h>

#include <string>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/text_comparison.h"
#include "platform/win32/kernel32/text_conversion.h"

namespace {

std::u16string ToWide(UINT codePage, DWORD flags, const std::string& bytes, DWORD* error = nullptr) {
  int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (error) *error = needed ? ERROR_SUCCESS : GetLastError();
  std::u16string out(static_cast<size_t>(needed), u'\0');
  if (needed) {
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed), needed);
  }
  return out;
}

std::string ToBytes(UINT codePage, DWORD flags, const std::u16string& text, DWORD* error = nullptr,
                    BOOL* usedDefault = nullptr) {
  int needed = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
  if (error) *error = needed ? ERROR_SUCCESS : GetLastError();
  std::string out(static_cast<size_t>(needed), '\0');
  if (needed) {
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), needed, nullptr,
                                  usedDefault),
              needed);
  }
  return out;
}

TEST(TextConversion, MultiByteToWideChar) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::string in;
    std::u16string out;
    DWORD error;
  } cases[] = {
      {CP_ACP, 0, "caf\xE9 \x80", u"caf\u00E9 \u20AC", ERROR_SUCCESS},
      {1252, MB_ERR_INVALID_CHARS, "\x81\x9F", u"\u0081\u0178", ERROR_SUCCESS},
      {CP_UTF8, 0, "caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600", ERROR_SUCCESS},
      {CP_UTF8, 0, "a\xFF" "b\xC3", u"a\uFFFDb\uFFFD", ERROR_SUCCESS},
      {CP_UTF8, 0, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", ERROR_SUCCESS},  // an encoded surrogate is not UTF-8
      {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, MB_PRECOMPOSED, "a", u"", ERROR_INVALID_FLAGS},
      {437, 0, "a", u"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(ToWide(c.codePage, c.flags, c.in, &error), c.out) << c.in;
    EXPECT_EQ(error, c.error) << c.in;
  }
  WCHAR small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  WCHAR whole[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, whole, 8), 4);  // -1 counts the NUL
  EXPECT_EQ(std::u16string(whole), u"abc");
}

TEST(TextConversion, WideCharToMultiByte) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::u16string in;
    std::string out;
    DWORD error;
    BOOL usedDefault;
  } cases[] = {
      {CP_ACP, 0, u"caf\u00E9 \u20AC", "caf\xE9 \x80", ERROR_SUCCESS, FALSE},
      {CP_ACP, 0, u"a\u0100b\U0001F600", "a?b??", ERROR_SUCCESS, TRUE},
      {CP_UTF8, 0, u"caf\u00E9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80", ERROR_SUCCESS, FALSE},
      {CP_UTF8, 0, std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD" "b", ERROR_SUCCESS, FALSE},
      {CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string(1, char16_t(0xDC00)), "", ERROR_NO_UNICODE_TRANSLATION, FALSE},
      {CP_ACP, WC_ERR_INVALID_CHARS, u"a", "", ERROR_INVALID_FLAGS, FALSE},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    BOOL usedDefault = 7;
    EXPECT_EQ(ToBytes(c.codePage, c.flags, c.in, &error, c.codePage == CP_UTF8 ? nullptr : &usedDefault), c.out) << c.out;
    EXPECT_EQ(error, c.error) << c.out;
    if (c.codePage != CP_UTF8 && c.error == ERROR_SUCCESS) { EXPECT_EQ(usedDefault, c.usedDefault) << c.out; }
  }
  BOOL used;
  char out[4];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);  // UTF-8 takes no default character
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0100", 1, out, 4, "#", nullptr), 1);
  EXPECT_EQ(out[0], '#');
}

TEST(TextComparison, OneDocumentedOrder) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sensitive;    // lstrcmpW
    int insensitive;  // lstrcmpiW
  } cases[] = {
      {u"abc", u"abc", 0, 0},  {u"abc", u"ABC", -1, 0}, {u"ABC", u"abd", -1, -1}, {u"a", u"B", -1, -1},
      {u"B", u"a", 1, 1},      {u"ab", u"a", 1, 1},     {u"", u"a", -1, -1},      {u"\u00E9", u"\u00C9", -1, 0},
      {nullptr, u"a", -1, -1}, {nullptr, nullptr, 0, 0}, {u"_", u"a", 1, 1},  // upper-cased units compare by value: "_" (0x5F) after "A" (0x41)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lstrcmpW(c.a, c.b), c.sensitive);
    EXPECT_EQ(lstrcmpiW(c.a, c.b), c.insensitive);
    if (c.a && c.b) {
      EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, c.a, -1, c.b, -1), c.sensitive + 2);
      EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a, -1, c.b, -1), c.insensitive + 2);
    }
  }
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abX", 2, u"abY", 2), CSTR_EQUAL);
  EXPECT_EQ(lstrlenW(u"four"), 4);
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

}  // namespace
