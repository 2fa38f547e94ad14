#include "text_comparison.h"

#include <string_view>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "last_error.h"

namespace {

bool IsLowerCase(WCHAR c) { return platform::UpcaseChar(c) != c; }

// Negative, zero or positive in the documented order.
int Compare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  int insensitive = platform::CompareTextInsensitive(a, b);
  if (insensitive != 0 || ignoreCase) return insensitive;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (IsLowerCase(a[i]) != IsLowerCase(b[i])) return IsLowerCase(a[i]) ? -1 : 1;
    return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

std::u16string_view Text(LPCWSTR s, int count) {
  return std::u16string_view(s, count < 0 ? platform::TextLength(s, SIZE_MAX) : static_cast<size_t>(count));
}

int CompareNullable(LPCWSTR a, LPCWSTR b, bool ignoreCase) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);  // a null text sorts first
  return Sign(Compare(Text(a, -1), Text(b, -1), ignoreCase));
}

}  // namespace

extern "C" {

int WINAPI lstrlenW(LPCWSTR lpString) { return lpString ? static_cast<int>(platform::TextLength(lpString, SIZE_MAX)) : 0; }

int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) { return CompareNullable(lpString1, lpString2, false); }

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return CompareNullable(lpString1, lpString2, true); }

int WINAPI CompareStringW(LCID, DWORD dwCmpFlags, PCWSTR lpString1, int cchCount1, PCWSTR lpString2, int cchCount2) {
  if (!lpString1 || !lpString2 || cchCount1 < -1 || cchCount2 < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int order = Compare(Text(lpString1, cchCount1), Text(lpString2, cchCount2), dwCmpFlags & NORM_IGNORECASE);
  return order < 0 ? CSTR_LESS_THAN : (order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL);
}

}  // extern "C"
