#include "service_manager.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/driver_loader.h"
#include "registry_api.h"
#include "service_program.h"
#include "../kernel32/handle_table.h"
#include "../kernel32/last_error.h"
#include "../kernel32/status_mapping.h"
#include "../kernel32/system_information_control.h"

namespace {

using platform::win32::HandleObject;
using platform::win32::HandleTable;

constexpr const char16_t* kServicesKey = u"System\\CurrentControlSet\\Services";
constexpr size_t kMaxText = 32767;
constexpr DWORD kDelete = 0x00010000;

// Rights that change the database or a service's state.
constexpr DWORD kManagerChanges = SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG | kDelete;
constexpr DWORD kServiceChanges =
    SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | kDelete;

std::u16string_view TextOf(LPCWSTR s) { return platform::TextView(s, kMaxText); }
std::u16string WideOf(LPCSTR s) { return platform::WidenAnsiText(s, kMaxText); }

// What this manager knows of a service beyond its key.
struct ServiceRecord {
  bool running = false;
  bool markedForDelete = false;
  int openHandles = 0;
};

struct Manager {
  std::mutex lock;
  std::map<std::u16string, ServiceRecord> byUpcasedName;
};

Manager& TheManager() {
  static auto* manager = new Manager();  // lives as long as the process
  return *manager;
}

// The Services key (or one service's key below it), with write access when `write`.
LSTATUS OpenServiceKey(std::u16string_view name, bool write, HKEY* key) {
  std::u16string path = kServicesKey;
  if (!name.empty()) path += u"\\" + std::u16string(name);
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | (write ? KEY_WRITE | kDelete : 0), key);
}

// Deletes a key and everything below it.
LSTATUS DeleteTree(HKEY parent, const std::u16string& name) {
  HKEY key = nullptr;
  LSTATUS result = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (result != ERROR_SUCCESS) return result;
  WCHAR sub[256];
  DWORD length = 256;
  while (RegEnumKeyExW(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    result = DeleteTree(key, sub);
    if (result != ERROR_SUCCESS) break;
    length = 256;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? RegDeleteKeyW(parent, name.c_str()) : result;
}

void DeleteServiceKey(const std::u16string& name) {
  HKEY services = nullptr;
  if (OpenServiceKey(u"", true, &services) != ERROR_SUCCESS) return;
  DeleteTree(services, name);
  RegCloseKey(services);
}

class ManagerHandle : public HandleObject {
 public:
  explicit ManagerHandle(DWORD access) : access(access) {}
  const char* TypeName() const override { return "service manager"; }
  const DWORD access;
};

class ServiceHandle : public HandleObject {
 public:
  ServiceHandle(std::u16string name, DWORD access) : name(std::move(name)), access(access) {
    Manager& m = TheManager();
    std::lock_guard<std::mutex> guard(m.lock);
    ++m.byUpcasedName[platform::UpcaseText(this->name)].openHandles;
  }
  ~ServiceHandle() override {
    bool deleteKey = false;
    {
      Manager& m = TheManager();
      std::lock_guard<std::mutex> guard(m.lock);
      auto it = m.byUpcasedName.find(platform::UpcaseText(name));
      if (--it->second.openHandles == 0 && it->second.markedForDelete && !it->second.running &&
          !platform::win32::services::IsProgramServiceRunning(name)) {
        m.byUpcasedName.erase(it);
        deleteKey = true;
      }
    }
    if (deleteKey) DeleteServiceKey(name);
  }
  const char* TypeName() const override { return "service"; }
  const std::u16string name;
  const DWORD access;
};

SC_HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

BOOL FailBool(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The object behind a handle with every right of `needed`; null with the last error set.
template <class T>
std::shared_ptr<T> Checked(SC_HANDLE handle, DWORD needed) {
  auto object = HandleTable::Get<T>(reinterpret_cast<HANDLE>(handle));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((object->access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

DWORD ReadDword(HKEY key, const char16_t* name, DWORD otherwise) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return otherwise;
  return value;
}

LSTATUS WriteDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LSTATUS WriteText(HKEY key, const char16_t* name, DWORD type, std::u16string_view text) {
  std::u16string terminated(text);
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(terminated.c_str()),
                        static_cast<DWORD>((terminated.size() + 1) * sizeof(WCHAR)));
}

bool IsDriverType(DWORD type) { return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER; }

bool IsValidConfiguration(DWORD type, DWORD start, DWORD errorControl) {
  const DWORD program = type & ~SERVICE_INTERACTIVE_PROCESS;
  const bool programType = program == SERVICE_WIN32_OWN_PROCESS || program == SERVICE_WIN32_SHARE_PROCESS;
  if (!IsDriverType(type) && !programType) return false;
  if (start > SERVICE_DISABLED || (programType && start < SERVICE_AUTO_START)) return false;
  return errorControl <= SERVICE_ERROR_CRITICAL;
}

// A driver's image path as the service loader reads it: a drive path becomes "\??\X:\...".
std::u16string DriverImagePath(std::u16string_view path) {
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return u"\\??\\" + std::u16string(path);
  return std::u16string(path);
}

bool IsValidServiceName(std::u16string_view name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

SC_HANDLE NewServiceHandle(std::u16string name, DWORD access) {
  return reinterpret_cast<SC_HANDLE>(HandleTable::Insert(std::make_shared<ServiceHandle>(std::move(name), access)));
}

SC_HANDLE OpenManager(std::u16string_view machine, std::u16string_view database, DWORD access) {
  if (!machine.empty() && platform::CompareTextInsensitive(machine, platform::win32::CurrentComputerIdentity().name) != 0)
    return Fail(ERROR_INVALID_NAME);
  if (!database.empty() && platform::CompareTextInsensitive(database, SERVICES_ACTIVE_DATABASEW) != 0)
    return Fail(ERROR_INVALID_NAME);
  HKEY services = nullptr;
  LSTATUS result = OpenServiceKey(u"", (access & kManagerChanges) != 0, &services);
  if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
  RegCloseKey(services);
  return reinterpret_cast<SC_HANDLE>(HandleTable::Insert(std::make_shared<ManagerHandle>(access)));
}

SC_HANDLE OpenNamedService(SC_HANDLE manager, std::u16string_view name, DWORD access) {
  if (!Checked<ManagerHandle>(manager, SC_MANAGER_CONNECT)) return nullptr;
  if (!IsValidServiceName(name)) return Fail(ERROR_INVALID_NAME);
  HKEY key = nullptr;
  LSTATUS result = OpenServiceKey(name, (access & kServiceChanges) != 0, &key);
  if (result == ERROR_FILE_NOT_FOUND) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
  RegCloseKey(key);
  return NewServiceHandle(std::u16string(name), access);
}

DWORD TypeOf(const std::u16string& name) {
  HKEY key = nullptr;
  if (OpenServiceKey(name, false, &key) != ERROR_SUCCESS) return 0;
  const DWORD type = ReadDword(key, u"Type", 0);
  RegCloseKey(key);
  return type;
}

std::u16string ReadText(HKEY key, const char16_t* name) {
  WCHAR text[1024] = {};
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  return std::u16string(TextOf(text));
}

// The service's status as this manager knows it: a program's as it reported it.
SERVICE_STATUS StatusOf(const std::u16string& name) {
  SERVICE_STATUS status{};
  status.dwServiceType = TypeOf(name);
  if (!IsDriverType(status.dwServiceType)) {
    if (!platform::win32::services::ProgramServiceStatus(name, &status)) status.dwCurrentState = SERVICE_STOPPED;
    return status;
  }
  Manager& m = TheManager();
  std::lock_guard<std::mutex> guard(m.lock);
  const bool running = m.byUpcasedName[platform::UpcaseText(name)].running;
  status.dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
  status.dwControlsAccepted = running ? SERVICE_ACCEPT_STOP : 0;
  return status;
}

void SetRunning(const std::u16string& name, bool running) {
  Manager& m = TheManager();
  std::lock_guard<std::mutex> guard(m.lock);
  m.byUpcasedName[platform::UpcaseText(name)].running = running;
}

bool IsRunning(const std::u16string& name) {
  Manager& m = TheManager();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.byUpcasedName[platform::UpcaseText(name)].running;
}

// The driver call on the service key's full path.
NTSTATUS CallOnServiceKey(NTSTATUS (*call)(PUNICODE_STRING), const std::u16string& name) {
  std::u16string path = std::u16string(platform::kernel::kServicesKeyPath) + name;
  auto bytes = static_cast<USHORT>(path.size() * sizeof(WCHAR));
  UNICODE_STRING counted{bytes, bytes, path.data()};
  return call(&counted);
}

DWORD RightForControl(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE:
      return SERVICE_INTERROGATE;
    default:
      return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
  }
}

}  // namespace

namespace platform::win32 {

std::vector<std::string> StartAutoStartServices() {
  std::vector<std::string> failures;
  HKEY services = nullptr;
  if (OpenServiceKey(u"", false, &services) != ERROR_SUCCESS) return failures;
  WCHAR name[257];
  DWORD length = 257;
  for (DWORD i = 0; RegEnumKeyExW(services, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = 257) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(services, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    const DWORD type = ReadDword(key, u"Type", 0) & ~SERVICE_INTERACTIVE_PROCESS;
    const DWORD start = ReadDword(key, u"Start", SERVICE_DEMAND_START);
    const std::u16string imagePath = ReadText(key, u"ImagePath");
    RegCloseKey(key);
    if (type != SERVICE_WIN32_OWN_PROCESS || start != SERVICE_AUTO_START) continue;
    const DWORD error = services::StartServiceProgram(name, imagePath, {});
    if (error != ERROR_SUCCESS) failures.push_back(NarrowUtf16(name) + ": error " + std::to_string(error));
  }
  RegCloseKey(services);
  return failures;
}

}  // namespace platform::win32

extern "C" {

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  return OpenManager(TextOf(lpMachineName), TextOf(lpDatabaseName), dwDesiredAccess);
}

SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  return OpenManager(WideOf(lpMachineName), WideOf(lpDatabaseName), dwDesiredAccess);
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword) {
  UNREFERENCED_PARAMETER(lpLoadOrderGroup);
  UNREFERENCED_PARAMETER(lpdwTagId);
  UNREFERENCED_PARAMETER(lpDependencies);
  UNREFERENCED_PARAMETER(lpPassword);
  if (!Checked<ManagerHandle>(hSCManager, SC_MANAGER_CREATE_SERVICE)) return nullptr;
  const std::u16string name(TextOf(lpServiceName));
  if (!IsValidServiceName(name)) return Fail(ERROR_INVALID_NAME);
  if (TextOf(lpBinaryPathName).empty() || !IsValidConfiguration(dwServiceType, dwStartType, dwErrorControl))
    return Fail(ERROR_INVALID_PARAMETER);
  {
    Manager& m = TheManager();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.byUpcasedName.find(platform::UpcaseText(name));
    if (it != m.byUpcasedName.end() && it->second.markedForDelete) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  }
  HKEY services = nullptr;
  LSTATUS result = OpenServiceKey(u"", true, &services);
  if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
  HKEY key = nullptr;
  DWORD disposition = 0;
  result = RegCreateKeyExW(services, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  RegCloseKey(services);
  if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
  if (disposition == REG_OPENED_EXISTING_KEY) {
    RegCloseKey(key);
    return Fail(ERROR_SERVICE_EXISTS);
  }
  const std::u16string_view binary = TextOf(lpBinaryPathName);
  WriteDword(key, u"Type", dwServiceType);
  WriteDword(key, u"Start", dwStartType);
  WriteDword(key, u"ErrorControl", dwErrorControl);
  WriteText(key, u"ImagePath", REG_EXPAND_SZ, IsDriverType(dwServiceType) ? DriverImagePath(binary) : std::u16string(binary));
  WriteText(key, u"DisplayName", REG_SZ, lpDisplayName != nullptr ? TextOf(lpDisplayName) : std::u16string_view(name));
  if (!IsDriverType(dwServiceType))
    WriteText(key, u"ObjectName", REG_SZ, lpServiceStartName != nullptr ? TextOf(lpServiceStartName) : u"LocalSystem");
  RegCloseKey(key);
  return NewServiceHandle(name, dwDesiredAccess);
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  return OpenNamedService(hSCManager, TextOf(lpServiceName), dwDesiredAccess);
}

SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  return OpenNamedService(hSCManager, WideOf(lpServiceName), dwDesiredAccess);
}

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  auto service = Checked<ServiceHandle>(hService, SERVICE_START);
  if (!service) return FALSE;
  if (dwNumServiceArgs != 0 && lpServiceArgVectors == nullptr) return FailBool(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  LSTATUS result = OpenServiceKey(service->name, false, &key);
  if (result != ERROR_SUCCESS) return FailBool(static_cast<DWORD>(result));
  const DWORD type = ReadDword(key, u"Type", 0);
  const DWORD start = ReadDword(key, u"Start", SERVICE_DEMAND_START);
  const std::u16string imagePath = ReadText(key, u"ImagePath");
  RegCloseKey(key);
  if (start == SERVICE_DISABLED) return FailBool(ERROR_SERVICE_DISABLED);
  if (!IsDriverType(type)) {
    std::vector<std::u16string> arguments;
    for (DWORD i = 0; i < dwNumServiceArgs; ++i) arguments.emplace_back(TextOf(lpServiceArgVectors[i]));
    const DWORD error = platform::win32::services::StartServiceProgram(service->name, imagePath, arguments);
    return error == ERROR_SUCCESS ? TRUE : FailBool(error);
  }
  if (IsRunning(service->name)) return FailBool(ERROR_SERVICE_ALREADY_RUNNING);
  if (!platform::win32::SucceededOrSetLastError(CallOnServiceKey(NtLoadDriver, service->name))) return FALSE;
  SetRunning(service->name, true);
  return TRUE;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  if (lpServiceStatus == nullptr) return FailBool(ERROR_INVALID_PARAMETER);
  const DWORD right = RightForControl(dwControl);
  if (right == 0) return FailBool(ERROR_INVALID_PARAMETER);
  auto service = Checked<ServiceHandle>(hService, right);
  if (!service) return FALSE;
  if (!IsDriverType(TypeOf(service->name))) {
    const DWORD error = platform::win32::services::ControlServiceProgram(service->name, dwControl, lpServiceStatus);
    lpServiceStatus->dwServiceType = TypeOf(service->name);
    return error == ERROR_SUCCESS ? TRUE : FailBool(error);
  }
  if (!IsRunning(service->name)) return FailBool(ERROR_SERVICE_NOT_ACTIVE);
  if (dwControl == SERVICE_CONTROL_STOP) {
    NTSTATUS status = CallOnServiceKey(NtUnloadDriver, service->name);
    if (status == STATUS_INVALID_DEVICE_REQUEST) return FailBool(ERROR_INVALID_SERVICE_CONTROL);  // no DriverUnload
    if (!platform::win32::SucceededOrSetLastError(status)) return FALSE;
    SetRunning(service->name, false);
  } else if (dwControl != SERVICE_CONTROL_INTERROGATE) {
    *lpServiceStatus = StatusOf(service->name);
    return FailBool(ERROR_INVALID_SERVICE_CONTROL);
  }
  *lpServiceStatus = StatusOf(service->name);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  if (lpServiceStatus == nullptr) return FailBool(ERROR_INVALID_PARAMETER);
  auto service = Checked<ServiceHandle>(hService, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  *lpServiceStatus = StatusOf(service->name);
  return TRUE;
}

BOOL ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo) {
  auto service = Checked<ServiceHandle>(hService, SERVICE_CHANGE_CONFIG);
  if (!service) return FALSE;
  if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION) return FailBool(ERROR_INVALID_LEVEL);
  if (lpInfo == nullptr) return FailBool(ERROR_INVALID_PARAMETER);
  const LPCWSTR description = static_cast<const SERVICE_DESCRIPTIONW*>(lpInfo)->lpDescription;
  if (description == nullptr) return TRUE;
  HKEY key = nullptr;
  LSTATUS result = OpenServiceKey(service->name, true, &key);
  if (result == ERROR_SUCCESS) {
    if (TextOf(description).empty()) {
      result = RegDeleteValueW(key, u"Description");
      if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
    } else {
      result = WriteText(key, u"Description", REG_SZ, TextOf(description));
    }
    RegCloseKey(key);
  }
  return result == ERROR_SUCCESS ? TRUE : FailBool(static_cast<DWORD>(result));
}

BOOL DeleteService(SC_HANDLE hService) {
  auto service = Checked<ServiceHandle>(hService, kDelete);
  if (!service) return FALSE;
  Manager& m = TheManager();
  std::lock_guard<std::mutex> guard(m.lock);
  ServiceRecord& record = m.byUpcasedName[platform::UpcaseText(service->name)];
  if (record.markedForDelete) return FailBool(ERROR_SERVICE_MARKED_FOR_DELETE);
  record.markedForDelete = true;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  auto object = HandleTable::Lookup(reinterpret_cast<HANDLE>(hSCObject));
  if (!std::dynamic_pointer_cast<ServiceHandle>(object) && !std::dynamic_pointer_cast<ManagerHandle>(object))
    return FailBool(ERROR_INVALID_HANDLE);
  object.reset();
  HandleTable::Close(reinterpret_cast<HANDLE>(hSCObject));
  return TRUE;
}

}  // extern "C"
