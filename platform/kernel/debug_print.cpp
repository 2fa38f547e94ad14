#include "debug_print.h"

#include <cstdarg>
#include <string>

#include "../base/debug_log.h"
#include "../base/text_format.h"
#include "../base/utf16_text.h"

extern "C" ULONG DbgPrint(PCSTR Format, ...) {
  char text[512];
  va_list args;
  va_start(args, Format);
  platform::FormatV(text, sizeof(text), Format, args);  // a longer message is cut, as on Windows
  va_end(args);
  // The text is in the ANSI code page; the log holds UTF-8.
  std::u16string wide;
  std::string utf8;
  platform::AnsiToUtf16(text, wide);
  platform::Utf16ToUtf8(wide, utf8);
  platform::DebugLog::Write(utf8);
  return STATUS_SUCCESS;
}
