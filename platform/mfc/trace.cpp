#include "trace.h"

#include <cstdarg>

#include "../win32/kernel32/debug_output.h"
#include "cstring.h"

void AfxTrace(const WCHAR* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  CString text;
  text.FormatV(format, args);
  va_end(args);
  OutputDebugStringW(text);
}
