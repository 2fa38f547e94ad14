// The system calls of the computer's service control manager, which lives in the kernel's process
// and serves every program of the computer: advapi32 in each process is its client. The manager
// keeps the service database, each process's service handles (a handle means nothing in another
// process, and a process's handles go when it ends) and the services' programs, each in a process
// of its own that the manager started; a service program's dispatcher reports to the manager and
// takes its controls from it.
//
// Each call returns a Win32 error code (ERROR_SUCCESS when it succeeded) in its NTSTATUS; what it
// writes goes back whatever the code says. A pointer into memory the caller has not mapped fails it
// with STATUS_ACCESS_VIOLATION. The rights a handle asks for are checked against the calling
// program's token.
#pragma once

#include "../../base/ntstatus.h"
#include "../../base/windows_types.h"
#include "../../base/winerror.h"
#include "service_manager.h"

// The most a service's start arguments and name take together, in characters with their NULs,
// and the most arguments StartServiceW passes.
#define SC_MAX_ARGUMENT_TEXT 32768
#define SC_MAX_ARGUMENTS 64

// A call's answer carrying the Win32 error `error`, as the manager returns it.
inline NTSTATUS ScCallAnswer(DWORD error) { return static_cast<NTSTATUS>(error); }
// The Win32 error a caller of the manager reports for a call's answer: memory the manager could not
// reach through a pointer is ERROR_NOACCESS.
inline DWORD ScCallError(NTSTATUS status) {
  return status == STATUS_ACCESS_VIOLATION ? ERROR_NOACCESS : static_cast<DWORD>(status);
}

// What NtScNextControl hands the dispatcher: a control for its handler, or the end of dispatching
// (the service has reported SERVICE_STOPPED).
enum SC_NEXT_KIND : ULONG { ScNextControl = 0, ScNextStopped = 1 };

typedef struct _SC_CONTROL_RECORD {
  ULONG kind;
  DWORD control;
  DWORD eventType;
  ULONG reserved;
  ULONGLONG eventData;  // a pointer of the service's own process, or 0
} SC_CONTROL_RECORD;

static_assert(sizeof(SC_CONTROL_RECORD) == 24);

extern "C" {
// The service control manager's handles: a manager's, then its services'.
NTSTATUS NtScOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access, SC_HANDLE* handle);
NTSTATUS NtScCreateService(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD type,
                           DWORD start, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR startName, SC_HANDLE* handle);
NTSTATUS NtScOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access, SC_HANDLE* handle);
NTSTATUS NtScCloseHandle(SC_HANDLE handle);
// `arguments` holds `count` pointers to texts.
NTSTATUS NtScStartService(SC_HANDLE service, DWORD count, const LPCWSTR* arguments);
NTSTATUS NtScControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
NTSTATUS NtScQueryServiceStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status);
// A null description leaves it, an empty one removes it.
NTSTATUS NtScSetServiceDescription(SC_HANDLE service, LPCWSTR description);
NTSTATUS NtScDeleteService(SC_HANDLE service);

// The calling process's service program. Connects its dispatcher: `text` (capacity `capacity`
// characters) receives the service's name and then its start arguments, each ended by a NUL, and
// `length` their characters. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT for a process the manager did
// not start, ERROR_SERVICE_ALREADY_RUNNING the second time.
NTSTATUS NtScConnectDispatcher(LPWSTR text, ULONG capacity, ULONG* length);
// The service's status as its program reports it.
NTSTATUS NtScSetServiceStatus(const SERVICE_STATUS* status);
// The dispatcher's answer to its last control (when `answered`), then its next control, waiting for
// one; ERROR_SERVICE_NOT_ACTIVE once the process is ending.
NTSTATUS NtScNextControl(ULONG answered, DWORD answer, SC_CONTROL_RECORD* next);
// A control the process hands its own dispatcher (device events), with the handler's answer.
NTSTATUS NtScControlOwnService(DWORD control, DWORD eventType, ULONGLONG eventData, DWORD* answer);
}
