// User-mode time services, all on the computer's platform clock: the tick counts and the
// performance counter run with the clock's time scale, and Sleep waits platform time.
#pragma once

#include "../../base/windows_types.h"

#define INFINITE 0xFFFFFFFFu

extern "C" {
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// winmm's millisecond clock; the same as GetTickCount here.
DWORD timeGetTime();
VOID Sleep(DWORD milliseconds);
VOID GetSystemTime(LPSYSTEMTIME systemTime);
VOID GetLocalTime(LPSYSTEMTIME systemTime);
VOID GetSystemTimeAsFileTime(LPFILETIME fileTime);
// 100 ns counts at a frequency of 10 MHz.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
}
