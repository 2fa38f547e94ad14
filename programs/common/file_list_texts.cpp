#include "file_list_texts.h"

#include <strsafe.h>

#include <string>

void FormatSizeKB(ULONGLONG bytes, LPWSTR text) {
  ULONGLONG kilobytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  WCHAR digits[32];
  StringCchPrintfW(digits, 32, u"%I64u", kilobytes);
  WCHAR grouped[kSizeTextChars];
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits, nullptr, grouped, static_cast<int>(kSizeTextChars)) == 0) {
    StringCchCopyW(grouped, kSizeTextChars, digits);
  }
  WCHAR separator[6] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 5);
  std::u16string result(grouped);
  size_t at = separator[0] != u'\0' && separator[1] == u'\0' ? result.find(separator[0]) : std::u16string::npos;
  if (at != std::u16string::npos) result = result.substr(0, at) + u" KB";
  StringCchCopyW(text, kSizeTextChars, result.c_str());
}

void FormatWriteTime(const TDFT_FILE_INFO& info, LPWSTR text, size_t chars) {
  WCHAR date[64] = {};
  WCHAR time[64] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &info.LastWriteTime, nullptr, date, 64);
  // The locale's own picture without seconds: a 12-hour time keeps its marker ("2:05 PM").
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &info.LastWriteTime, nullptr, time, 64);
  std::u16string result = std::u16string(date) + u" " + time;
  StringCchCopyW(text, chars, result.c_str());
}

void FormatUnknownTypeText(LPCWSTR name, LPWSTR text, size_t chars) {
  std::u16string tail(name != nullptr ? name : u"");
  if (tail.size() > 3) tail = tail.substr(tail.size() - 3);
  for (char16_t& c : tail) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  StringCchPrintfW(text, chars, u"%s File", tail.c_str());
}
