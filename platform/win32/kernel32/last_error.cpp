#include "last_error.h"

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {
DWORD GetLastError() { return t_lastError; }
VOID SetLastError(DWORD error) { t_lastError = error; }
}
