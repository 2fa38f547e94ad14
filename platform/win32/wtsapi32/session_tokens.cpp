#include "session_tokens.h"

#include "../../base/winerror.h"
#include "../../kernel/token_syscalls.h"
#include "../kernel32/kernel_object_handle.h"
#include "../kernel32/last_error.h"
#include "../kernel32/status_mapping.h"

extern "C" {

BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
  if (phToken == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE token = nullptr;
  if (!platform::win32::SucceededOrSetLastError(NtOpenSessionUserToken(SessionId, &token))) return FALSE;
  *phToken = platform::win32::KernelObjectHandle::Insert(token, "Token");
  return TRUE;
}

}  // extern "C"
