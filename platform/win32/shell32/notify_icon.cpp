#include "notify_icon.h"

#include <cstring>

#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "../user32/notify_icon_calls.h"

extern "C" BOOL WINAPI Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = data->cbSize;
  if (size != NOTIFYICONDATAW_V1_SIZE && size != NOTIFYICONDATAW_V2_SIZE && size != NOTIFYICONDATAW_V3_SIZE &&
      size != sizeof(NOTIFYICONDATAW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The recorder always takes the whole structure: the fields past the caller's layout are zero.
  NOTIFYICONDATAW whole{};
  std::memcpy(&whole, data, size);
  DWORD error = static_cast<DWORD>(NtUserNotifyIcon(message, &whole));
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
