// Service programs: the program of an own-process service, started by the service control
// manager, and the calls the program makes (StartServiceCtrlDispatcherW,
// RegisterServiceCtrlHandlerExW, SetServiceStatus).
//
// The program is the image path's (ImagePath, environment strings expanded), started as
// program_process.h describes: its entry on a thread of its own, argv[0] the program's path and
// then the arguments of the image path. When the entry returns, the program has ended: the threads
// it started through the dispatcher are waited for, then the module is freed.
//
// Starting: StartServiceW waits until the program has called StartServiceCtrlDispatcherW, at most
// 30 seconds of the platform clock (ERROR_SERVICE_REQUEST_TIMEOUT otherwise, also when the program
// ends first); the service is then SERVICE_START_PENDING until it reports otherwise. A missing
// program file: ERROR_FILE_NOT_FOUND; a file without the entry: ERROR_BAD_EXE_FORMAT.
//
// The dispatcher: StartServiceCtrlDispatcherW runs the table's first entry (the name is not
// matched: the service runs in a process of its own) on a new thread with argv[0] the service's
// name and then StartServiceW's arguments, and hands the controls to the handler on the calling
// thread, one at a time. It returns TRUE once the service has reported SERVICE_STOPPED. Called on
// a thread the manager did not start: ERROR_FAILED_SERVICE_CONTROLLER_CONNECT; a second time:
// ERROR_SERVICE_ALREADY_RUNNING.
//
// Controls (ControlService): SERVICE_CONTROL_STOP needs SERVICE_ACCEPT_STOP among the reported
// accepted controls, PAUSE and CONTINUE need SERVICE_ACCEPT_PAUSE_CONTINUE
// (ERROR_INVALID_SERVICE_CONTROL otherwise); INTERROGATE and user controls 128-255 always reach the
// handler. A service that is starting or stopping, or has no handler yet:
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL. The handler's answer other than NO_ERROR fails the call with
// that error; a handler that does not answer within 30 seconds: ERROR_SERVICE_REQUEST_TIMEOUT.
// A program that ends without reporting SERVICE_STOPPED is stopped with exit code
// ERROR_PROCESS_ABORTED.
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"
#include "service_control_handler.h"
#include "service_manager.h"

typedef VOID (*LPSERVICE_MAIN_FUNCTIONW)(DWORD dwNumServicesArgs, LPWSTR* lpServiceArgVectors);
typedef DWORD (*LPHANDLER_FUNCTION_EX)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;

static_assert(sizeof(SERVICE_TABLE_ENTRYW) == 16);

extern "C" {
// The table ends with an entry whose members are null.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable);
// lpServiceName: the service's name (case-insensitive); ERROR_SERVICE_DOES_NOT_EXIST when no
// service of that name is running here. The handle needs no closing.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext);
// A state outside SERVICE_STOPPED..SERVICE_PAUSED: ERROR_INVALID_DATA.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);
}

namespace platform::win32::services {

// For the service control manager (service_manager.cpp). Each returns ERROR_SUCCESS or an error.
DWORD StartServiceProgram(const std::u16string& service, const std::u16string& imagePath,
                          const std::vector<std::u16string>& arguments);
// The status the program reported; false when the service has no program record (never started).
bool ProgramServiceStatus(const std::u16string& service, SERVICE_STATUS* status);
// Whether the service's program has been started and has not reported SERVICE_STOPPED.
bool IsProgramServiceRunning(const std::u16string& service);
DWORD ControlServiceProgram(const std::u16string& service, DWORD control, SERVICE_STATUS* status);
// At shutdown: SERVICE_CONTROL_SHUTDOWN to each running program that accepts it, else
// SERVICE_CONTROL_STOP when it accepts that, then waits (20 seconds of the platform clock at most
// for each) for the programs to end. A program still running then is a verifier failure and is
// left loaded.
void StopServicePrograms();

}  // namespace platform::win32::services
