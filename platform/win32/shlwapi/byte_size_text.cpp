#include "byte_size_text.h"

#include <string>

#include "../../base/utf16_text.h"

namespace {

constexpr const char16_t* kUnits[] = {u" KB", u" MB", u" GB", u" TB", u" PB", u" EB"};

std::u16string Decimal(unsigned __int128 value, size_t width = 1) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  } while (value != 0);
  while (text.size() < width) text.insert(text.begin(), u'0');
  return text;
}

std::u16string SizeText(ULONGLONG bytes) {
  if (bytes < 1024) return Decimal(bytes) + u" bytes";
  size_t unit = 0;
  unsigned __int128 scale = 1024;
  while (bytes / scale >= 1000 && unit + 1 < std::size(kUnits)) {
    scale *= 1024;
    ++unit;
  }
  ULONGLONG whole = static_cast<ULONGLONG>(bytes / scale);
  // Three significant digits; a size under 1 (1000 of the unit below) shows two decimals.
  size_t decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
  unsigned __int128 power = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  unsigned __int128 fraction = (static_cast<unsigned __int128>(bytes) * power / scale) % power;
  std::u16string text = Decimal(whole);
  if (decimals != 0) text += u"." + Decimal(fraction, decimals);
  return text + kUnits[unit];
}

}  // namespace

extern "C" LPWSTR WINAPI StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf) {
  if (pszBuf == nullptr || cchBuf == 0) return nullptr;
  std::u16string text = qdw < 0 ? u"-" + SizeText(0ull - static_cast<ULONGLONG>(qdw))
                                : SizeText(static_cast<ULONGLONG>(qdw));
  platform::CopyText(pszBuf, cchBuf, text);
  return pszBuf;
}
