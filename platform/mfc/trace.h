// TRACE: a line for the debugger, formatted as CString::Format formats (the platform's UTF-16
// rules, bounded) and written with OutputDebugStringW. The programs' tests read it from the
// computer's debug log, so it is written in every build.
#pragma once

#include "../base/windows_types.h"

void AfxTrace(const WCHAR* format, ...);

#define TRACE(...) AfxTrace(__VA_ARGS__)
#define TRACE0(text) AfxTrace(u"%s", text)
#define TRACE1(format, a) AfxTrace(format, a)
#define TRACE2(format, a, b) AfxTrace(format, a, b)
#define TRACE3(format, a, b, c) AfxTrace(format, a, b, c)
