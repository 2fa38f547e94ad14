// The programs that start with the computer's session, after its services: the values of
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run, each a command line (REG_SZ or
// REG_EXPAND_SZ, environment strings expanded), each started in a process of its own
// (CreateProcessW; the program is named as platform/win32/kernel32/command_line.h reads a command
// line), in the key's value order.
//
// At shutdown the session ends first: WM_QUERYENDSESSION and WM_ENDSESSION go to the top-level
// windows (a refusal is overruled, as a forced shutdown does), then each program is waited for,
// 20 seconds of the platform clock at most. A program still running then is a verifier failure
// and is terminated.
#pragma once

#include <string>
#include <vector>

namespace platform::machine {

// Returns "<value name>: error N" for each program that did not start; a command line longer than
// 1023 characters is not read (ERROR_MORE_DATA).
std::vector<std::string> StartStartupPrograms();
void EndStartupPrograms();

}  // namespace platform::machine
