#include "tdit_service_install.h"

#include <strsafe.h>
#include <winsvc.h>

namespace tdit {
namespace {

constexpr WCHAR kServiceName[] = u"tditdrv";

bool GetKernelServiceFile(WCHAR* path, size_t chars) {
  WCHAR windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  if (FAILED(StringCchPrintfW(path, chars, u"%s\\system32\\drivers\\%s.sys", windows, kServiceName))) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool CreateKernelService(SC_HANDLE manager, const WCHAR* file) {
  SC_HANDLE service = CreateServiceW(manager, kServiceName, kServiceName, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                     SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, file, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
  if (service == nullptr) return GetLastError() == ERROR_SERVICE_EXISTS;
  SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(u"Tandor Input Transfer Kernel Service")};
  ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
  CloseServiceHandle(service);
  return true;
}

}  // namespace

HRESULT TditInstallKernelService() {
  WCHAR file[MAX_PATH] = {};
  if (!GetKernelServiceFile(file, MAX_PATH)) return E_FAIL;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return E_FAIL;
  HRESULT hr = E_FAIL;
  if (CreateKernelService(manager, file)) {
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (service != nullptr) {
      if (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) hr = S_OK;
      CloseServiceHandle(service);
    }
  }
  CloseServiceHandle(manager);
  return hr;
}

}  // namespace tdit
