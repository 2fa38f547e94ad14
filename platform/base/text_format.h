// The bounded printf-style formatter with the conversion rules of Windows' C runtime.
//
// String and character width follows the call, as on Windows:
//   wide calls:   %s %c wide,   %hs %hc %S %C narrow
//   narrow calls: %s %c narrow, %S %C wide
//   %ls %lc %ws %wc are always wide.
// Narrow text is in the ANSI code page (Windows-1252, see utf16_text.h); a wide character that
// code page cannot hold is written as '?'. A null string pointer prints "(null)".
//
// Integers: %d %i %u %x %X %o with the Windows argument sizes: none or l = 32 bits (int, LONG,
// ULONG, DWORD), h = 16, hh = 8, ll / I64 = 64, I32 = 32, I / z = pointer-sized (SIZE_T,
// ULONG_PTR). %p prints a pointer as 16 uppercase hex digits. %% prints '%'.
// Flags - 0 + space #; width and precision as digits or '*' (a negative '*' width means left
// alignment, a negative '*' precision none). Precision is the minimum number of digits for
// integers and the maximum number of characters read from a string argument.
//
// The formatter never writes past its buffer, always terminates it when count > 0, and never
// treats argument text as a format. %n writes nothing (its pointer argument is skipped) and is a
// verifier failure, as is an unknown conversion; both print nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "windows_types.h"

namespace platform {

// Formats into buf[count]. Returns the characters written without the terminator, or -1 when the
// output did not fit (buf then holds the first count-1 characters, terminated).
int FormatV(char* buf, size_t count, const char* fmt, va_list args);
int FormatV(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);

// Unbounded forms that return the whole output.
std::string FormatString(const char* fmt, ...);
std::u16string FormatWide(const WCHAR* fmt, ...);

}  // namespace platform
