// Processes: starting a program of the computer in a process of its own (CreateProcessW), the
// program's own command line, ending processes and learning how they ended. Process handles are
// waitable (WaitForSingleObject ends when the process has exited).
#pragma once

#include "../../base/windows_types.h"
#include "priorities.h"

#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#ifdef _WIN64
static_assert(sizeof(STARTUPINFOW) == 104 && sizeof(PROCESS_INFORMATION) == 24);
#endif

extern "C" {
// Starts an installed program (an .exe of the computer's image) with its command line, working
// folder (the caller's current folder when none is given; ERROR_DIRECTORY when the one given is no
// folder) and show command, as the caller's user in the caller's session (a program whose
// manifest asks for administrator rights runs elevated when the user is an administrator;
// ERROR_ELEVATION_REQUIRED when the user is a standard user and the program requires them).
// lpApplicationName may be null: the command line names the program then. Environment blocks, inherited handles and suspended starts are not
// offered (ERROR_INVALID_PARAMETER for CREATE_SUSPENDED or an lpEnvironment). ERROR_FILE_NOT_FOUND
// when there is no such program, ERROR_BAD_EXE_FORMAT when the file is none.
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// CreateProcessW with the token hToken (OpenProcessToken, WTSQueryUserToken: a primary token with
// TOKEN_QUERY, TOKEN_DUPLICATE and TOKEN_ASSIGN_PRIMARY): the program runs as the token's user in
// the token's session. ERROR_PRIVILEGE_NOT_HELD for another user's or session's token unless the
// caller may assign tokens (the system's services may), ERROR_BAD_TOKEN_TYPE for an
// impersonation token, ERROR_INVALID_HANDLE for no token.
BOOL WINAPI CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                          LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                          BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                          LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                          LPPROCESS_INFORMATION lpProcessInformation);
LPWSTR WINAPI GetCommandLineW();
VOID WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);
[[noreturn]] VOID WINAPI ExitProcess(UINT uExitCode);
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
DWORD WINAPI GetProcessId(HANDLE Process);
}
