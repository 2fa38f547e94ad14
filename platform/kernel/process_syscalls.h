// The system calls of processes: starting a program of the computer's image in a process of its
// own, opening, ending and querying processes, and a program's debug output.
#pragma once

#include "../base/access_mask.h"
#include <cstddef>

#include "kernel_types.h"
#include "sync_syscalls.h"
#include "system_thread.h"
#include "user_process.h"

// The pseudo-handle of the calling process.
#define NtCurrentProcess() (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

// What NtCreateUserProcess starts. Paths are Windows paths of the computer.
typedef struct _PROCESS_START_PARAMETERS {
  UNICODE_STRING ImagePathName;     // the .exe
  UNICODE_STRING CommandLine;       // as GetCommandLineW gives it to the program
  UNICODE_STRING CurrentDirectory;  // empty: the caller's
  ULONG ShowWindow;                 // SW_* for the program's first window
  HANDLE Token;                     // whose the program is (its session too); null: the caller's
} PROCESS_START_PARAMETERS, *PPROCESS_START_PARAMETERS;

#ifdef _WIN64
static_assert(sizeof(PROCESS_START_PARAMETERS) == 64 && offsetof(PROCESS_START_PARAMETERS, Token) == 56);
#endif

typedef enum _PROCESSINFOCLASS {
  ProcessBasicInformation = 0,
  ProcessPriorityClass = 18,
  ProcessSessionInformation = 24,
} PROCESSINFOCLASS;

#define PROCESS_PRIORITY_CLASS_IDLE 1
#define PROCESS_PRIORITY_CLASS_NORMAL 2
#define PROCESS_PRIORITY_CLASS_HIGH 3
#define PROCESS_PRIORITY_CLASS_REALTIME 4
#define PROCESS_PRIORITY_CLASS_BELOW_NORMAL 5
#define PROCESS_PRIORITY_CLASS_ABOVE_NORMAL 6

typedef struct _PROCESS_PRIORITY_CLASS {
  BOOLEAN Foreground;
  UCHAR PriorityClass;
} PROCESS_PRIORITY_CLASS, *PPROCESS_PRIORITY_CLASS;

static_assert(sizeof(PROCESS_PRIORITY_CLASS) == 2);

typedef struct _PROCESS_BASIC_INFORMATION {
  NTSTATUS ExitStatus;  // STATUS_PENDING while the process runs
  PVOID PebBaseAddress;
  ULONG_PTR AffinityMask;
  LONG BasePriority;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR InheritedFromUniqueProcessId;
} PROCESS_BASIC_INFORMATION, *PPROCESS_BASIC_INFORMATION;

#ifdef _WIN64
static_assert(sizeof(PROCESS_BASIC_INFORMATION) == 48);
#endif

typedef struct _PROCESS_SESSION_INFORMATION {
  ULONG SessionId;
} PROCESS_SESSION_INFORMATION, *PPROCESS_SESSION_INFORMATION;

extern "C" {
// Starts the program and waits until it has loaded: STATUS_OBJECT_NAME_NOT_FOUND when the image
// does not exist, STATUS_INVALID_IMAGE_FORMAT when it is no program. ProcessHandle and ThreadHandle
// (optional) get handles of the process and of its first thread. The program runs with a token
// of its own saying what Parameters->Token (or the caller's) says, elevated when its manifest
// (program_manifest.h) asks for administrator rights and its user is an administrator;
// STATUS_ELEVATION_REQUIRED when a standard user's program requires them. A token of another
// user or session than the caller's needs SE_ASSIGNPRIMARYTOKEN_PRIVILEGE (the computer's own
// process needs none): STATUS_PRIVILEGE_NOT_HELD; an impersonation token STATUS_BAD_TOKEN_TYPE.
NTSTATUS NTAPI NtCreateUserProcess(PHANDLE ProcessHandle, PHANDLE ThreadHandle, PPROCESS_START_PARAMETERS Parameters);
// ClientId->UniqueProcess names the process; STATUS_INVALID_PARAMETER when none runs with that id.
NTSTATUS NTAPI NtOpenProcess(PHANDLE ProcessHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             PCLIENT_ID ClientId);
// Ends the process with ExitStatus. For the calling process itself (NtCurrentProcess()) it records
// the status and returns: the program's process then leaves on its own.
NTSTATUS NTAPI NtTerminateProcess(HANDLE ProcessHandle, NTSTATUS ExitStatus);
NTSTATUS NTAPI NtQueryInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                         PVOID ProcessInformation, ULONG ProcessInformationLength, PULONG ReturnLength);
// ProcessPriorityClass only: the class is recorded and applied to the process's threads as far as
// Linux allows (host_scheduling.h). REALTIME without SE_INC_BASE_PRIORITY_PRIVILEGE is HIGH.
NTSTATUS NTAPI NtSetInformationProcess(HANDLE ProcessHandle, PROCESSINFOCLASS ProcessInformationClass,
                                       PVOID ProcessInformation, ULONG ProcessInformationLength);
// ThreadBasePriority only: a LONG, THREAD_PRIORITY_* (-2 to 2, -15 idle, 15 time-critical),
// recorded and applied as far as Linux allows.
NTSTATUS NTAPI NtSetInformationThread(HANDLE ThreadHandle, THREADINFOCLASS ThreadInformationClass,
                                      PVOID ThreadInformation, ULONG ThreadInformationLength);
// One record of the calling program's debug output (UTF-8), for the computer's debug log.
NTSTATUS NTAPI NtWriteDebugOutput(const char* Text, ULONG Length);
}
