// User-mode threads: CreateThread with waitable thread handles and exit codes.
#pragma once

#include "../../base/windows_types.h"

#define STILL_ACTIVE 0x00000103u

typedef DWORD (WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

extern "C" {
// Creation flags other than 0 (CREATE_SUSPENDED and the like) are refused: nothing here needs them.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// Ends a thread CreateThread started; it does not return.
VOID WINAPI ExitThread(DWORD dwExitCode);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD WINAPI GetThreadId(HANDLE Thread);
HANDLE WINAPI GetCurrentThread();
}
