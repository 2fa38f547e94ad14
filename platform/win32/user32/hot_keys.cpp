#include "hot_keys.h"

#include "../../base/winerror.h"
#include "call_failure.h"
#include "hook_calls.h"

namespace user32 = platform::win32::user32;

extern "C" {

BOOL WINAPI RegisterHotKey(HWND hwnd, INT id, UINT modifiers, UINT vk) {
  NTSTATUS error = NtUserHotKey(UserHotKeyRegister, hwnd, id, modifiers, vk);
  return error == ERROR_SUCCESS ? TRUE : user32::FailWith(static_cast<DWORD>(error), FALSE);
}

BOOL WINAPI UnregisterHotKey(HWND hwnd, INT id) {
  NTSTATUS error = NtUserHotKey(UserHotKeyUnregister, hwnd, id, 0, 0);
  return error == ERROR_SUCCESS ? TRUE : user32::FailWith(static_cast<DWORD>(error), FALSE);
}
}
