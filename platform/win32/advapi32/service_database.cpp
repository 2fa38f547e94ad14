#include "service_database.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../base/utf16_text.h"
#include "../../base/winerror.h"
#include "../../kernel/access_token_control.h"
#include "../../kernel/driver_loader.h"
#include "../../kernel/user_process_control.h"
#include "../kernel32/status_mapping.h"
#include "../kernel32/system_information_control.h"
#include "registry_api.h"
#include "service_calls.h"
#include "service_processes.h"

namespace {

using namespace platform::win32::services;

constexpr const char16_t* kServicesKey = u"System\\CurrentControlSet\\Services";
constexpr size_t kMaxText = 32767;
constexpr DWORD kDelete = 0x00010000;

// Rights that change the database or a service's state.
constexpr DWORD kManagerChanges = SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG | kDelete;
constexpr DWORD kServiceChanges =
    SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | kDelete;

std::u16string_view TextOf(LPCWSTR s) { return platform::TextView(s, kMaxText); }

// What this manager knows of a service beyond its key.
struct ServiceRecord {
  bool running = false;  // a driver this manager started
  bool markedForDelete = false;
  int openHandles = 0;
};

struct Database {
  std::mutex lock;
  std::map<std::u16string, ServiceRecord> byUpcasedName;
};

Database& TheDatabase() {
  static auto* database = new Database();  // lives as long as the process
  return *database;
}

// The Services key (or one service's key below it), with write access when `write`: the
// registry grants that by the caller's token.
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

// The manager's own work, whoever's last handle let it happen: with an administrator's rights.
void DeleteServiceKey(const std::u16string& name) {
  platform::kernel::ScopedThreadToken manager(true);
  HKEY services = nullptr;
  if (OpenServiceKey(u"", true, &services) != ERROR_SUCCESS) return;
  DeleteTree(services, name);
  RegCloseKey(services);
}

class ScObject {
 public:
  explicit ScObject(DWORD access) : access(access) {}
  virtual ~ScObject() = default;
  const DWORD access;
};

class ManagerHandle : public ScObject {
 public:
  using ScObject::ScObject;
};

class ServiceHandle : public ScObject {
 public:
  ServiceHandle(std::u16string name, DWORD access) : ScObject(access), name(std::move(name)) {
    Database& d = TheDatabase();
    std::lock_guard<std::mutex> guard(d.lock);
    ++d.byUpcasedName[platform::UpcaseText(this->name)].openHandles;
  }
  ~ServiceHandle() override {
    bool deleteKey = false;
    {
      Database& d = TheDatabase();
      std::lock_guard<std::mutex> guard(d.lock);
      auto it = d.byUpcasedName.find(platform::UpcaseText(name));
      if (--it->second.openHandles == 0 && it->second.markedForDelete && !it->second.running &&
          !IsProgramServiceRunning(name)) {
        d.byUpcasedName.erase(it);
        deleteKey = true;
      }
    }
    if (deleteKey) DeleteServiceKey(name);
  }
  const std::u16string name;
};

// Each process's handles: the value of a handle of one process means nothing in another.
struct Handles {
  std::mutex lock;
  std::map<PEPROCESS, std::map<ULONG_PTR, std::shared_ptr<ScObject>>> byProcess;
  ULONG_PTR last = 0;
};

Handles& TheHandles() {
  static auto* handles = new Handles();  // lives as long as the process
  return *handles;
}

SC_HANDLE Insert(std::shared_ptr<ScObject> object) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> guard(h.lock);
  h.last += 4;
  const ULONG_PTR value = 0x5C000000 + h.last;
  h.byProcess[platform::kernel::CurrentUserProcess()][value] = std::move(object);
  return reinterpret_cast<SC_HANDLE>(value);
}

std::shared_ptr<ScObject> Lookup(SC_HANDLE handle) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> guard(h.lock);
  auto process = h.byProcess.find(platform::kernel::CurrentUserProcess());
  if (process == h.byProcess.end()) return nullptr;
  auto it = process->second.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == process->second.end() ? nullptr : it->second;
}

// The object goes outside the lock: a service handle's end may delete its key.
std::shared_ptr<ScObject> Remove(SC_HANDLE handle) {
  Handles& h = TheHandles();
  std::lock_guard<std::mutex> guard(h.lock);
  auto process = h.byProcess.find(platform::kernel::CurrentUserProcess());
  if (process == h.byProcess.end()) return nullptr;
  auto it = process->second.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == process->second.end()) return nullptr;
  std::shared_ptr<ScObject> object = std::move(it->second);
  process->second.erase(it);
  return object;
}

// The object behind a handle with every right of `needed`; null with `error` set.
template <class T>
std::shared_ptr<T> Checked(SC_HANDLE handle, DWORD needed, DWORD* error) {
  auto object = std::dynamic_pointer_cast<T>(Lookup(handle));
  if (!object) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if ((object->access & needed) != needed) {
    *error = ERROR_ACCESS_DENIED;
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

std::u16string ReadText(HKEY key, const char16_t* name) {
  WCHAR text[1024] = {};
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  return std::u16string(TextOf(text));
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

DWORD TypeOf(const std::u16string& name) {
  HKEY key = nullptr;
  if (OpenServiceKey(name, false, &key) != ERROR_SUCCESS) return 0;
  const DWORD type = ReadDword(key, u"Type", 0);
  RegCloseKey(key);
  return type;
}

bool IsRunningDriver(const std::u16string& name) {
  Database& d = TheDatabase();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.byUpcasedName[platform::UpcaseText(name)].running;
}

void SetRunningDriver(const std::u16string& name, bool running) {
  Database& d = TheDatabase();
  std::lock_guard<std::mutex> guard(d.lock);
  d.byUpcasedName[platform::UpcaseText(name)].running = running;
}

// The service's status as this manager knows it: a program's as it reported it.
SERVICE_STATUS_PROCESS StatusOf(const std::u16string& name) {
  SERVICE_STATUS_PROCESS status{};
  const DWORD type = TypeOf(name);
  if (!IsDriverType(type)) {
    if (!ProgramServiceStatus(name, &status)) status.dwCurrentState = SERVICE_STOPPED;
    status.dwServiceType = type;
    return status;
  }
  status.dwServiceType = type;
  const bool running = IsRunningDriver(name);
  status.dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
  status.dwControlsAccepted = running ? SERVICE_ACCEPT_STOP : 0;
  return status;
}

SERVICE_STATUS Brief(const SERVICE_STATUS_PROCESS& full) {
  return SERVICE_STATUS{full.dwServiceType,   full.dwCurrentState,
                        full.dwControlsAccepted, full.dwWin32ExitCode,
                        full.dwServiceSpecificExitCode, full.dwCheckPoint,
                        full.dwWaitHint};
}

// The driver call on the service key's full path.
NTSTATUS CallOnServiceKey(NTSTATUS(NTAPI* call)(PUNICODE_STRING), const std::u16string& name) {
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

bool IsMarkedForDelete(const std::u16string& name) {
  Database& d = TheDatabase();
  std::lock_guard<std::mutex> guard(d.lock);
  auto it = d.byUpcasedName.find(platform::UpcaseText(name));
  return it != d.byUpcasedName.end() && it->second.markedForDelete;
}

// Writes a new service's key; ERROR_SERVICE_EXISTS when the name is taken.
DWORD WriteNewService(const std::u16string& name, LPCWSTR displayName, DWORD type, DWORD start, DWORD errorControl,
                      std::u16string_view binary, LPCWSTR startName) {
  HKEY services = nullptr;
  LSTATUS result = OpenServiceKey(u"", true, &services);
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  HKEY key = nullptr;
  DWORD disposition = 0;
  result = RegCreateKeyExW(services, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  RegCloseKey(services);
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  if (disposition == REG_OPENED_EXISTING_KEY) {
    RegCloseKey(key);
    return ERROR_SERVICE_EXISTS;
  }
  WriteDword(key, u"Type", type);
  WriteDword(key, u"Start", start);
  WriteDword(key, u"ErrorControl", errorControl);
  WriteText(key, u"ImagePath", REG_EXPAND_SZ, IsDriverType(type) ? DriverImagePath(binary) : std::u16string(binary));
  WriteText(key, u"DisplayName", REG_SZ, displayName != nullptr ? TextOf(displayName) : std::u16string_view(name));
  if (!IsDriverType(type))
    WriteText(key, u"ObjectName", REG_SZ, startName != nullptr ? TextOf(startName) : u"LocalSystem");
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

DWORD StartDriverService(const std::u16string& name) {
  if (IsRunningDriver(name)) return ERROR_SERVICE_ALREADY_RUNNING;
  NTSTATUS status = CallOnServiceKey(NtLoadDriver, name);
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  SetRunningDriver(name, true);
  return ERROR_SUCCESS;
}

DWORD ControlDriverService(const std::u16string& name, DWORD control, SERVICE_STATUS* status) {
  if (!IsRunningDriver(name)) return ERROR_SERVICE_NOT_ACTIVE;
  DWORD error = ERROR_SUCCESS;
  if (control == SERVICE_CONTROL_STOP) {
    NTSTATUS unloaded = CallOnServiceKey(NtUnloadDriver, name);
    if (unloaded == STATUS_INVALID_DEVICE_REQUEST) return ERROR_INVALID_SERVICE_CONTROL;  // no DriverUnload
    if (!NT_SUCCESS(unloaded)) return RtlNtStatusToDosError(unloaded);
    SetRunningDriver(name, false);
  } else if (control != SERVICE_CONTROL_INTERROGATE) {
    error = ERROR_INVALID_SERVICE_CONTROL;
  }
  *status = Brief(StatusOf(name));
  return error;
}

}  // namespace

namespace platform::win32::services {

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
    const DWORD error = StartServiceProgram(name, imagePath, {});
    if (error != ERROR_SUCCESS) failures.push_back(NarrowUtf16(name) + ": error " + std::to_string(error));
  }
  RegCloseKey(services);
  return failures;
}

void CloseHandlesOf(PEPROCESS process) {
  std::map<ULONG_PTR, std::shared_ptr<ScObject>> dropped;
  {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.byProcess.find(process);
    if (it == h.byProcess.end()) return;
    dropped.swap(it->second);
    h.byProcess.erase(it);
  }
  dropped.clear();  // outside the lock: a service handle's end may delete its key
}

}  // namespace platform::win32::services

extern "C" {

NTSTATUS NtScOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access, SC_HANDLE* handle) {
  if (handle == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *handle = nullptr;
  const std::u16string_view machineName = TextOf(machine), databaseName = TextOf(database);
  if (!machineName.empty() &&
      platform::CompareTextInsensitive(machineName, platform::win32::CurrentComputerIdentity().name) != 0)
    return ScCallAnswer(ERROR_INVALID_NAME);
  if (!databaseName.empty() && platform::CompareTextInsensitive(databaseName, SERVICES_ACTIVE_DATABASEW) != 0)
    return ScCallAnswer(ERROR_INVALID_NAME);
  HKEY services = nullptr;
  LSTATUS result = OpenServiceKey(u"", (access & kManagerChanges) != 0, &services);
  if (result != ERROR_SUCCESS) return ScCallAnswer(static_cast<DWORD>(result));
  RegCloseKey(services);
  *handle = Insert(std::make_shared<ManagerHandle>(access));
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScCreateService(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD type,
                           DWORD start, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR startName, SC_HANDLE* handle) {
  if (handle == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *handle = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!Checked<ManagerHandle>(manager, SC_MANAGER_CREATE_SERVICE, &error)) return ScCallAnswer(error);
  const std::u16string serviceName(TextOf(name));
  if (!IsValidServiceName(serviceName)) return ScCallAnswer(ERROR_INVALID_NAME);
  if (TextOf(binaryPath).empty() || !IsValidConfiguration(type, start, errorControl))
    return ScCallAnswer(ERROR_INVALID_PARAMETER);
  if (IsMarkedForDelete(serviceName)) return ScCallAnswer(ERROR_SERVICE_MARKED_FOR_DELETE);
  error = WriteNewService(serviceName, displayName, type, start, errorControl, TextOf(binaryPath), startName);
  if (error != ERROR_SUCCESS) return ScCallAnswer(error);
  *handle = Insert(std::make_shared<ServiceHandle>(serviceName, access));
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access, SC_HANDLE* handle) {
  if (handle == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  *handle = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!Checked<ManagerHandle>(manager, SC_MANAGER_CONNECT, &error)) return ScCallAnswer(error);
  const std::u16string serviceName(TextOf(name));
  if (!IsValidServiceName(serviceName)) return ScCallAnswer(ERROR_INVALID_NAME);
  HKEY key = nullptr;
  LSTATUS result = OpenServiceKey(serviceName, (access & kServiceChanges) != 0, &key);
  if (result == ERROR_FILE_NOT_FOUND) return ScCallAnswer(ERROR_SERVICE_DOES_NOT_EXIST);
  if (result != ERROR_SUCCESS) return ScCallAnswer(static_cast<DWORD>(result));
  RegCloseKey(key);
  *handle = Insert(std::make_shared<ServiceHandle>(serviceName, access));
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScCloseHandle(SC_HANDLE handle) {
  std::shared_ptr<ScObject> object = Remove(handle);
  return ScCallAnswer(object ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

NTSTATUS NtScStartService(SC_HANDLE handle, DWORD count, const LPCWSTR* arguments) {
  DWORD error = ERROR_SUCCESS;
  auto service = Checked<ServiceHandle>(handle, SERVICE_START, &error);
  if (!service) return ScCallAnswer(error);
  if (count > SC_MAX_ARGUMENTS || (count != 0 && arguments == nullptr)) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  LSTATUS result = OpenServiceKey(service->name, false, &key);
  if (result != ERROR_SUCCESS) return ScCallAnswer(static_cast<DWORD>(result));
  const DWORD type = ReadDword(key, u"Type", 0);
  const DWORD start = ReadDword(key, u"Start", SERVICE_DEMAND_START);
  const std::u16string imagePath = ReadText(key, u"ImagePath");
  RegCloseKey(key);
  if (start == SERVICE_DISABLED) return ScCallAnswer(ERROR_SERVICE_DISABLED);
  if (IsDriverType(type)) return ScCallAnswer(StartDriverService(service->name));
  std::vector<std::u16string> texts;
  for (DWORD i = 0; i < count; ++i) texts.emplace_back(TextOf(arguments[i]));
  return ScCallAnswer(StartServiceProgram(service->name, imagePath, texts));
}

NTSTATUS NtScControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
  if (status == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  const DWORD right = RightForControl(control);
  if (right == 0) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  DWORD error = ERROR_SUCCESS;
  auto service = Checked<ServiceHandle>(handle, right, &error);
  if (!service) return ScCallAnswer(error);
  const DWORD type = TypeOf(service->name);
  if (IsDriverType(type)) return ScCallAnswer(ControlDriverService(service->name, control, status));
  SERVICE_STATUS_PROCESS full{};
  error = ControlServiceProgram(service->name, control, &full);
  *status = Brief(full);
  status->dwServiceType = type;
  return ScCallAnswer(error);
}

NTSTATUS NtScQueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS_PROCESS* status) {
  if (status == nullptr) return ScCallAnswer(ERROR_INVALID_PARAMETER);
  DWORD error = ERROR_SUCCESS;
  auto service = Checked<ServiceHandle>(handle, SERVICE_QUERY_STATUS, &error);
  if (!service) return ScCallAnswer(error);
  *status = StatusOf(service->name);
  return ScCallAnswer(ERROR_SUCCESS);
}

NTSTATUS NtScSetServiceDescription(SC_HANDLE handle, LPCWSTR description) {
  DWORD error = ERROR_SUCCESS;
  auto service = Checked<ServiceHandle>(handle, SERVICE_CHANGE_CONFIG, &error);
  if (!service) return ScCallAnswer(error);
  if (description == nullptr) return ScCallAnswer(ERROR_SUCCESS);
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
  return ScCallAnswer(static_cast<DWORD>(result));
}

NTSTATUS NtScDeleteService(SC_HANDLE handle) {
  DWORD error = ERROR_SUCCESS;
  auto service = Checked<ServiceHandle>(handle, kDelete, &error);
  if (!service) return ScCallAnswer(error);
  Database& d = TheDatabase();
  std::lock_guard<std::mutex> guard(d.lock);
  ServiceRecord& record = d.byUpcasedName[platform::UpcaseText(service->name)];
  if (record.markedForDelete) return ScCallAnswer(ERROR_SERVICE_MARKED_FOR_DELETE);
  record.markedForDelete = true;
  return ScCallAnswer(ERROR_SUCCESS);
}

}  // extern "C"
