// advapi32's side of the service control manager: each function is the manager's system call
// (service_calls.h) with its arguments checked and its answer turned into the last error.
#include "service_manager.h"

#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../kernel32/last_error.h"
#include "service_calls.h"

namespace {

constexpr size_t kMaxArgumentText = 32767;

std::u16string WideArgument(LPCSTR s) { return platform::WidenAnsiText(s, kMaxArgumentText); }

BOOL Succeeded(NTSTATUS status) {
  const DWORD error = ScCallError(status);
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

// The handle the call stored, once it has returned.
SC_HANDLE HandleOrNull(NTSTATUS status, SC_HANDLE handle) { return Succeeded(status) ? handle : nullptr; }

// The narrow text widened, or null for null.
LPCWSTR WideOrNull(LPCSTR narrow, std::u16string* wide) {
  if (narrow == nullptr) return nullptr;
  *wide = WideArgument(narrow);
  return wide->c_str();
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  SC_HANDLE handle = nullptr;
  const NTSTATUS status = NtScOpenManager(lpMachineName, lpDatabaseName, dwDesiredAccess, &handle);
  return HandleOrNull(status, handle);
}

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::u16string machine, database;
  return OpenSCManagerW(WideOrNull(lpMachineName, &machine), WideOrNull(lpDatabaseName, &database), dwDesiredAccess);
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword) {
  UNREFERENCED_PARAMETER(lpLoadOrderGroup);
  UNREFERENCED_PARAMETER(lpdwTagId);
  UNREFERENCED_PARAMETER(lpDependencies);
  UNREFERENCED_PARAMETER(lpPassword);
  SC_HANDLE handle = nullptr;
  const NTSTATUS status = NtScCreateService(hSCManager, lpServiceName, lpDisplayName, dwDesiredAccess, dwServiceType,
                                            dwStartType, dwErrorControl, lpBinaryPathName, lpServiceStartName, &handle);
  return HandleOrNull(status, handle);
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  SC_HANDLE handle = nullptr;
  const NTSTATUS status = NtScOpenService(hSCManager, lpServiceName, dwDesiredAccess, &handle);
  return HandleOrNull(status, handle);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  std::u16string name;
  return OpenServiceW(hSCManager, WideOrNull(lpServiceName, &name), dwDesiredAccess);
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  return Succeeded(NtScStartService(hService, dwNumServiceArgs, lpServiceArgVectors));
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  return Succeeded(NtScControlService(hService, dwControl, lpServiceStatus));
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  if (lpServiceStatus == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SERVICE_STATUS_PROCESS full{};
  if (!Succeeded(NtScQueryServiceStatus(hService, &full))) return FALSE;
  *lpServiceStatus = SERVICE_STATUS{full.dwServiceType,      full.dwCurrentState,
                                    full.dwControlsAccepted, full.dwWin32ExitCode,
                                    full.dwServiceSpecificExitCode, full.dwCheckPoint,
                                    full.dwWaitHint};
  return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, DWORD InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  if (InfoLevel != SC_STATUS_PROCESS_INFO) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (pcbBytesNeeded == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (lpBuffer == nullptr || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return Succeeded(NtScQueryServiceStatus(hService, reinterpret_cast<SERVICE_STATUS_PROCESS*>(lpBuffer)));
}

BOOL WINAPI ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION) {
    // The handle and its right are checked first: a null description changes nothing.
    if (!Succeeded(NtScSetServiceDescription(hService, nullptr))) return FALSE;
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (lpInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Succeeded(NtScSetServiceDescription(hService, static_cast<const SERVICE_DESCRIPTIONW*>(lpInfo)->lpDescription));
}

BOOL WINAPI DeleteService(SC_HANDLE hService) { return Succeeded(NtScDeleteService(hService)); }

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) { return Succeeded(NtScCloseHandle(hSCObject)); }

}  // extern "C"
