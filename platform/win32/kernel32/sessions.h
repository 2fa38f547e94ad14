// Sessions: the computer has the services' session 0 and one interactive session, the console
// session 1, where its user works. A process's session is its token's.
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// FALSE with ERROR_INVALID_PARAMETER when no process has that id.
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);
// The console session: 1.
DWORD WINAPI WTSGetActiveConsoleSessionId();
}
