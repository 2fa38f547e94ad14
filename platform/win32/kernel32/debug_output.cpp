#include "debug_output.h"

#include <cstring>
#include <string>

#include "../../base/debug_log.h"
#include "../../base/utf16_text.h"

namespace {

// Debug text is diagnostics: a unit that cannot be converted is shown as U+FFFD rather than
// dropping the whole record.
std::string ToUtf8Lossy(std::u16string_view text) {
  std::string out;
  if (platform::Utf16ToUtf8(text, out)) return out;
  out.clear();
  for (char16_t unit : text) {
    std::string piece;
    out += platform::Utf16ToUtf8(std::u16string_view(&unit, 1), piece) ? piece : "\xEF\xBF\xBD";
  }
  return out;
}

}  // namespace

extern "C" {

VOID WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::u16string wide;
  platform::AnsiToUtf16(std::string_view(text, std::strlen(text)), wide);
  platform::DebugLog::Write(ToUtf8Lossy(wide));
}

VOID WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  platform::DebugLog::Write(ToUtf8Lossy(std::u16string_view(text, platform::TextLength(text, SIZE_MAX))));
}

}
