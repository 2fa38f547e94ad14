// File sizes as the shell shows them: StrFormatByteSizeW. Below 1 KB the bytes ("532 bytes");
// above, the size in the largest unit (KB, MB, GB, TB, PB, EB; 1 KB is 1024 bytes) that keeps it
// under 1000, with three significant digits, the digits after them cut off, not rounded
// ("1.45 KB", "14.5 KB", "145 KB", "0.97 MB" for 1000 KB). A buffer too short gets as much of the
// text as it holds, NUL-terminated.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// `pszBuf`, or null when it is null or `cchBuf` is 0.
LPWSTR WINAPI StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf);
}
