// OutputDebugStringA/W: each call is one record of the process's debug log (platform/base/
// debug_log.h), converted to UTF-8. ANSI text is Windows-1252.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
VOID WINAPI OutputDebugStringA(LPCSTR text);
VOID WINAPI OutputDebugStringW(LPCWSTR text);
}
