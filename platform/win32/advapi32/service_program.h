// Service programs: the calls the program of an own-process service makes
// (StartServiceCtrlDispatcherW, RegisterServiceCtrlHandlerExW, SetServiceStatus), in the program's
// own process, which the service control manager started (service_processes.h says how, and what
// the manager does with controls and statuses).
//
// The dispatcher: StartServiceCtrlDispatcherW connects to the manager and runs the table's first
// entry (the name is not matched: the service runs in a process of its own) on a new thread with
// argv[0] the service's name and then StartServiceW's arguments, and runs the handler on the
// calling thread for each control the manager hands it, one at a time. It returns TRUE once the
// service has reported SERVICE_STOPPED and its main function has returned. In a process the
// manager did not start: ERROR_FAILED_SERVICE_CONTROLLER_CONNECT; a second time:
// ERROR_SERVICE_ALREADY_RUNNING.
#pragma once

#include "../../base/windows_types.h"
#include "service_control_handler.h"
#include "service_manager.h"

typedef VOID (WINAPI* LPSERVICE_MAIN_FUNCTIONW)(DWORD dwNumServicesArgs, LPWSTR* lpServiceArgVectors);
typedef DWORD (WINAPI* LPHANDLER_FUNCTION_EX)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;

#ifdef _WIN64
static_assert(sizeof(SERVICE_TABLE_ENTRYW) == 16);
#endif

extern "C" {
// The table ends with an entry whose members are null.
BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable);
// lpServiceName: the service's name (case-insensitive); ERROR_SERVICE_DOES_NOT_EXIST when no
// service of that name is running here. The handle needs no closing.
SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext);
// A state outside SERVICE_STOPPED..SERVICE_PAUSED: ERROR_INVALID_DATA.
BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);
}
