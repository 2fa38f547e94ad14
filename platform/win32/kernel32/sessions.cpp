#include "sessions.h"

#include "../../base/winerror.h"
#include "../../kernel/process_syscalls.h"
#include "../../kernel/syscall.h"
#include "last_error.h"
#include "status_mapping.h"

using platform::win32::SucceededOrSetLastError;

namespace {

constexpr DWORD kConsoleSession = 1;

}  // namespace

extern "C" {

BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
  if (pSessionId == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CLIENT_ID client{};
  client.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(dwProcessId));
  HANDLE process = nullptr;
  if (!SucceededOrSetLastError(NtOpenProcess(&process, PROCESS_QUERY_LIMITED_INFORMATION, nullptr, &client)))
    return FALSE;
  PROCESS_SESSION_INFORMATION session{};
  NTSTATUS status = NtQueryInformationProcess(process, ProcessSessionInformation, &session, sizeof session, nullptr);
  NtClose(process);
  if (!SucceededOrSetLastError(status)) return FALSE;
  *pSessionId = session.SessionId;
  return TRUE;
}

DWORD WINAPI WTSGetActiveConsoleSessionId() { return kConsoleSession; }

}  // extern "C"
