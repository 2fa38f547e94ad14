// CLinkDevice: the opened link device of the main window, and its registration for the handle's
// removal notifications (DBT_DEVTYP_HANDLE), which end the link whatever side this computer is.
#pragma once

#include <afxwin.h>
#include <dbt.h>

class CLinkDevice {
 public:
  CLinkDevice() = default;
  ~CLinkDevice();
  CLinkDevice(const CLinkDevice&) = delete;
  CLinkDevice& operator=(const CLinkDevice&) = delete;

  // Closes a handle still open, then opens `path`; a failed open leaves none.
  void Open(LPCWSTR path);
  void Close();
  // 1 once registered for `recipient`; 0 without an open handle. A second registration is refused.
  int RegisterHandleNotification(HWND recipient);
  int UnregisterHandleNotification();
  HDEVNOTIFY Notification() const { return m_hNotification; }

  HANDLE m_hDevice = INVALID_HANDLE_VALUE;
  HDEVNOTIFY m_hNotification = nullptr;
};
