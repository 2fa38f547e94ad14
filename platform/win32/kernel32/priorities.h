// Priorities of processes and threads: a process's priority class and each thread's priority
// within it. The kernel keeps them (another process's handle sees them) and applies them to the
// program's Linux threads as far as Linux lets it; a refusal there is no error.
#pragma once

#include "../../base/windows_types.h"

#define IDLE_PRIORITY_CLASS 0x00000040u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

extern "C" {
// ERROR_INVALID_PARAMETER for a value that is no class; REALTIME_PRIORITY_CLASS for a caller
// without the privilege to raise priorities gives HIGH_PRIORITY_CLASS, as on Windows.
BOOL WINAPI SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
// 0 on failure (GetLastError).
DWORD WINAPI GetPriorityClass(HANDLE hProcess);
// ERROR_INVALID_PARAMETER for a value that is no THREAD_PRIORITY_*.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
// THREAD_PRIORITY_ERROR_RETURN on failure.
int WINAPI GetThreadPriority(HANDLE hThread);
}
