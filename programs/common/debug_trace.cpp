#include "debug_trace.h"

#include <strsafe.h>

#include <cstdarg>

namespace {

constexpr size_t kMessageBytes = 512;
constexpr size_t kLineBytes = 512;
constexpr size_t kBannerLineBytes = 496;
constexpr char kPrefix[] = "[TDFT] ";

// The prefix and the message in a buffer of `lineBytes`, cut so that both fit with the NUL.
void WriteLine(char* line, size_t lineBytes, const char* format, va_list args) {
  char message[kMessageBytes];
  StringCchVPrintfA(message, kMessageBytes, format, args);  // cut to the buffer when longer
  StringCchCopyA(line, lineBytes, kPrefix);
  size_t used = sizeof(kPrefix) - 1;
  StringCchCopyA(line + used, lineBytes - used, message);
}

}  // namespace

void TraceDebug(const char* format, ...) {
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  WriteLine(line, kLineBytes, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

void TraceDebugBanner(const char* format, ...) {
  char line[kBannerLineBytes];
  va_list args;
  va_start(args, format);
  WriteLine(line, kBannerLineBytes, format, args);
  va_end(args);
  char bar[73];
  for (size_t i = 0; i < 72; ++i) bar[i] = '!';
  bar[72] = '\0';
  OutputDebugStringA(bar);
  OutputDebugStringA(line);
  OutputDebugStringA(bar);
}
