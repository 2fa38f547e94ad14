// The programs of own-process services (SERVICE_WIN32_OWN_PROCESS), in the service control
// manager of the computer's kernel process: starting each in a process of its own, the dispatcher
// each connects (service_program.h is the program's side), the statuses it reports and the controls
// handed to it.
//
// Starting: the program is the image path's (environment strings expanded): its process starts in
// session 0 with the system's token (LocalSystem: elevated, system integrity, every privilege) and
// the image path as its command line. StartServiceW waits until the program has connected its
// dispatcher (StartServiceCtrlDispatcherW), at most 30 seconds of the platform clock
// (ERROR_SERVICE_REQUEST_TIMEOUT otherwise, also when the program ends first); the service is then
// SERVICE_START_PENDING until it reports otherwise. A missing program file: ERROR_FILE_NOT_FOUND;
// a file that is no program: ERROR_BAD_EXE_FORMAT. Only a process this manager started can connect
// (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), once (ERROR_SERVICE_ALREADY_RUNNING).
//
// Controls (ControlService): SERVICE_CONTROL_STOP needs SERVICE_ACCEPT_STOP among the reported
// accepted controls, PAUSE and CONTINUE need SERVICE_ACCEPT_PAUSE_CONTINUE
// (ERROR_INVALID_SERVICE_CONTROL otherwise); INTERROGATE and user controls 128-255 always reach the
// handler. A service that is starting or stopping: ERROR_SERVICE_CANNOT_ACCEPT_CTRL. Controls wait
// in one queue per service and reach the handler one at a time, on the dispatcher's thread, which
// takes them with NtScNextControl. Only a control still waiting in the queue can time out (30
// seconds: ERROR_SERVICE_REQUEST_TIMEOUT): one the handler has begun is waited for. The handler's
// answer other than NO_ERROR fails the call with that error.
//
// A program whose process ends (it returned, crashed or was killed) without reporting
// SERVICE_STOPPED is stopped with exit code ERROR_PROCESS_ABORTED; the service can be started
// again.
#pragma once

#include <string>
#include <vector>

#include "../../base/windows_types.h"
#include "../../kernel/user_process.h"
#include "service_manager.h"

namespace platform::win32::services {

// For the database side (service_database.cpp). Each returns ERROR_SUCCESS or an error.
DWORD StartServiceProgram(const std::u16string& service, const std::u16string& imagePath,
                          const std::vector<std::u16string>& arguments);
DWORD ControlServiceProgram(const std::u16string& service, DWORD control, SERVICE_STATUS_PROCESS* status);
// The status the program reported, with its process while it runs; false when the service has no
// program record (never started).
bool ProgramServiceStatus(const std::u16string& service, SERVICE_STATUS_PROCESS* status);
// Whether the service's program has been started and has not reported SERVICE_STOPPED.
bool IsProgramServiceRunning(const std::u16string& service);

// At shutdown: SERVICE_CONTROL_SHUTDOWN to each running program that accepts it, else
// SERVICE_CONTROL_STOP when it accepts that, then waits (20 seconds of the platform clock at most
// for each) for the programs' processes to end. A program still running then is a verifier
// failure and is killed.
void StopServicePrograms();

// A process has ended: its service, if it is a service's program, is stopped.
void ServiceProcessEnded(PEPROCESS process);

}  // namespace platform::win32::services
