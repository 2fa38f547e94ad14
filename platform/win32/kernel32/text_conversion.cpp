#include "text_conversion.h"

#include <cstring>
#include <string>
#include <string_view>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "last_error.h"

namespace {

enum class Page { kAnsi, kUtf8, kUnsupported };

Page PageOf(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == 1252) return Page::kAnsi;
  if (codePage == CP_UTF8) return Page::kUtf8;
  return Page::kUnsupported;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

constexpr char16_t kReplacement = 0xFFFD;

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-8 with U+FFFD for every byte that starts no valid sequence: the strict converter decides
// what is valid, one sequence at a time.
std::u16string DecodeUtf8Leniently(std::string_view in) {
  std::u16string out;
  for (size_t i = 0; i < in.size();) {
    bool decoded = false;
    for (size_t length = 1; length <= 4 && i + length <= in.size(); ++length) {
      std::u16string one;
      if (platform::Utf8ToUtf16(in.substr(i, length), one)) {
        out += one;
        i += length;
        decoded = true;
        break;
      }
    }
    if (!decoded) {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

// Encodes one character (a unit, or a surrogate pair at `i`); false when it cannot be encoded.
bool EncodeOne(std::u16string_view in, size_t& i, bool utf8, std::string& out) {
  size_t length = 1;
  if (IsSurrogate(in[i]) && i + 1 < in.size() && IsSurrogate(in[i + 1])) length = 2;
  std::string piece;
  bool ok = utf8 ? platform::Utf16ToUtf8(in.substr(i, length), piece) : platform::Utf16ToAnsi(in.substr(i, length), piece);
  if (!ok) {
    i += 1;  // the first unit alone is what could not be encoded
    return false;
  }
  out += piece;
  i += length;
  return true;
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  const Page page = PageOf(CodePage);
  if (page == Page::kUnsupported) return Fail(ERROR_INVALID_PARAMETER);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (page == Page::kUtf8 && (dwFlags & ~MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  std::string_view in(lpMultiByteStr, cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte));
  std::u16string out;
  if (page == Page::kAnsi) {
    platform::AnsiToUtf16(in, out);  // every Windows-1252 byte has a meaning
  } else if (!platform::Utf8ToUtf16(in, out)) {
    if (dwFlags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    out = DecodeUtf8Leniently(in);
  }
  if (cchWideChar == 0) return static_cast<int>(out.size());
  if (!lpWideCharStr || out.size() > static_cast<size_t>(cchWideChar)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  out.copy(lpWideCharStr, out.size());
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  const Page page = PageOf(CodePage);
  if (page == Page::kUnsupported) return Fail(ERROR_INVALID_PARAMETER);
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0) return Fail(ERROR_INVALID_PARAMETER);
  if (page == Page::kUtf8) {
    if (lpDefaultChar || lpUsedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
  } else if (dwFlags & WC_ERR_INVALID_CHARS) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  std::u16string_view in(lpWideCharStr, cchWideChar == -1 ? platform::TextLength(lpWideCharStr, SIZE_MAX) + 1
                                                           : static_cast<size_t>(cchWideChar));
  std::string out;
  bool usedDefault = false;
  const bool utf8 = page == Page::kUtf8;
  bool strict = utf8 ? platform::Utf16ToUtf8(in, out) : platform::Utf16ToAnsi(in, out);
  if (!strict) {
    if (utf8 && (dwFlags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    out.clear();
    for (size_t i = 0; i < in.size();) {
      if (EncodeOne(in, i, utf8, out)) continue;
      if (utf8) {
        out += "\xEF\xBF\xBD";
      } else {
        out += lpDefaultChar ? lpDefaultChar[0] : '?';
        usedDefault = true;
      }
    }
  }
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault;
  if (cbMultiByte == 0) return static_cast<int>(out.size());
  if (!lpMultiByteStr || out.size() > static_cast<size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  out.copy(lpMultiByteStr, out.size());
  return static_cast<int>(out.size());
}

}  // extern "C"
