// The service control manager's interface: the service database and the control of services.
// There is one manager per computer, in its kernel's process (service_database.h,
// service_processes.h); these functions are its client, reaching it through its system calls
// (service_calls.h). Service handles belong to the process that opened them.
//
// The database is the registry: each service is the key
// \Registry\Machine\System\CurrentControlSet\Services\<name> with the values Type, Start,
// ErrorControl, ImagePath (REG_EXPAND_SZ), DisplayName, ObjectName (services of programs) and
// Description. Names are matched without regard to case.
//
// Rights: a handle grants what was asked for. Asking for a right that changes the database
// (SC_MANAGER_CREATE_SERVICE and the like; SERVICE_CHANGE_CONFIG, SERVICE_START, SERVICE_STOP,
// SERVICE_PAUSE_CONTINUE, DELETE) needs write access to the service keys, which the registry
// grants administrators only: a standard user gets ERROR_ACCESS_DENIED, as Windows' default
// service security gives. The rights are those of the calling program's token. Each call then
// checks its handle's rights (ERROR_ACCESS_DENIED).
//
// Kernel-driver services (SERVICE_KERNEL_DRIVER): CreateServiceW stores a drive path as
// "\??\C:\..."; StartServiceW loads the driver through NtLoadDriver (ERROR_SERVICE_ALREADY_RUNNING
// when it is loaded, the driver's failure mapped otherwise), ControlService(SERVICE_CONTROL_STOP)
// unloads it; other controls are ERROR_INVALID_SERVICE_CONTROL. Its state is what this manager
// started and stopped.
//
// Services of programs (SERVICE_WIN32_OWN_PROCESS): StartServiceW starts the service's program in
// a process of its own, in session 0 as the system; ControlService hands controls to its handler
// and QueryServiceStatus gives what it reported (service_program.h, service_processes.h).
//
// DeleteService marks a service; its key goes when its last handle closes and it is not running.
// A marked service refuses a second DeleteService and a new CreateServiceW of its name with
// ERROR_SERVICE_MARKED_FOR_DELETE.
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"
#include "../../kernel/registry_types.h"

typedef struct SC_HANDLE__* SC_HANDLE;
typedef SC_HANDLE* LPSC_HANDLE;

#define SC_STATUS_PROCESS_INFO 0

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
#define SC_MANAGER_ALL_ACCESS 0x000F003F

#define SERVICE_QUERY_CONFIG 0x0001
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0x000F01FF

#define SERVICE_DRIVER 0x0000000B
#define SERVICE_WIN32 0x00000030
#define SERVICE_INTERACTIVE_PROCESS 0x00000100
#define SERVICE_ERROR_SEVERE 0x00000002
#define SERVICE_ERROR_CRITICAL 0x00000003

#define SERVICE_STOPPED 0x00000001
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

#define SERVICE_ACCEPT_STOP 0x00000001
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004
#define SERVICE_ACCEPT_SESSIONCHANGE 0x00000080

#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004
#define SERVICE_CONTROL_SHUTDOWN 0x00000005
#define SERVICE_CONTROL_DEVICEEVENT 0x0000000B
#define SERVICE_CONTROL_SESSIONCHANGE 0x0000000E

#define SERVICE_CONFIG_DESCRIPTION 1

#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;

typedef struct _SERVICE_DESCRIPTIONW {
  LPWSTR lpDescription;
} SERVICE_DESCRIPTIONW, *LPSERVICE_DESCRIPTIONW;

typedef struct _SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;  // the program's process while it runs, else 0
  DWORD dwServiceFlags;
} SERVICE_STATUS_PROCESS, *LPSERVICE_STATUS_PROCESS;

static_assert(sizeof(SERVICE_STATUS) == 28);
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);
#ifdef _WIN64
static_assert(sizeof(SERVICE_DESCRIPTIONW) == 8);
#endif

extern "C" {
// lpMachineName: null, empty or this computer's name; lpDatabaseName: null or "ServicesActive"
// (another name: ERROR_INVALID_NAME).
SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
// ERROR_SERVICE_EXISTS for a name in use. Group, tag, dependencies and password are not kept;
// lpServiceStartName (a program's service) is stored as ObjectName, "LocalSystem" when null.
SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword);
// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
// A disabled service: ERROR_SERVICE_DISABLED. Arguments are not passed to drivers.
BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
// lpServiceStatus receives the service's status after the control. A service not running:
// ERROR_SERVICE_NOT_ACTIVE.
BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// SC_STATUS_PROCESS_INFO into a SERVICE_STATUS_PROCESS (a smaller buffer:
// ERROR_INSUFFICIENT_BUFFER with the size needed in pcbBytesNeeded).
BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, DWORD InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded);
// SERVICE_CONFIG_DESCRIPTION only (another level: ERROR_INVALID_LEVEL); a null description leaves
// it, an empty one removes it.
BOOL WINAPI ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo);
BOOL WINAPI DeleteService(SC_HANDLE hService);
BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject);
}
