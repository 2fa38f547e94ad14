// WTSQueryUserToken: a service's way to the user of a session, to start a program there
// (CreateProcessAsUserW). The console session's number is WTSGetActiveConsoleSessionId's
// (platform/win32/kernel32/sessions.h).
#pragma once

#include "../../base/windows_types.h"

extern "C" {
// The primary token of the session's user, unelevated. Only for the system's services (session 0,
// holding SE_TCB_PRIVILEGE): FALSE with ERROR_PRIVILEGE_NOT_HELD otherwise; ERROR_NO_TOKEN for a
// session without a user; ERROR_INVALID_PARAMETER for no phToken.
BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
}
