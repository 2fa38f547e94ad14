// User-mode time services, all on the computer's platform clock: the tick counts and the
// performance counter run with the clock's time scale, and Sleep waits platform time.
#pragma once

#include "../../base/windows_types.h"

#define INFINITE 0xFFFFFFFFu

extern "C" {
DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
// winmm's millisecond clock; the same as GetTickCount here.
DWORD WINAPI timeGetTime();
VOID WINAPI Sleep(DWORD milliseconds);
VOID WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
VOID WINAPI GetLocalTime(LPSYSTEMTIME systemTime);
VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME fileTime);
// 100 ns counts at a frequency of 10 MHz.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
}
