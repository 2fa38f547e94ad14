#include "link_device.h"

#include "debug_trace.h"

CLinkDevice::~CLinkDevice() {
  UnregisterHandleNotification();
  Close();
}

void CLinkDevice::Open(LPCWSTR path) {
  Close();
  m_hDevice = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
}

void CLinkDevice::Close() {
  if (m_hDevice == INVALID_HANDLE_VALUE) return;
  CloseHandle(m_hDevice);
  m_hDevice = INVALID_HANDLE_VALUE;
}

int CLinkDevice::RegisterHandleNotification(HWND recipient) {
  if (m_hDevice == INVALID_HANDLE_VALUE) return 0;
  if (m_hNotification != nullptr) {
    TraceDebug("the device already been registered");
    return 1;
  }
  DEV_BROADCAST_HANDLE filter{};
  filter.dbch_size = sizeof(filter);
  filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
  filter.dbch_handle = m_hDevice;
  m_hNotification = RegisterDeviceNotificationW(recipient, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  return 1;
}

int CLinkDevice::UnregisterHandleNotification() {
  if (m_hNotification == nullptr) {
    TraceDebug("The device notification handle is not availiable\n");
    return 0;
  }
  UnregisterDeviceNotification(m_hNotification);
  m_hNotification = nullptr;
  return 1;
}
