#include "driver_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "../base/utf16_text.h"
#include "access_token.h"
#include "driver_object_control.h"
#include "export_driver.h"
#include "irql_control.h"
#include "object_manager_control.h"
#include "kernel_handles.h"
#include "registry_key_control.h"

namespace platform::kernel {

namespace {

struct ServiceDriver {
  std::u16string serviceName;
  PDRIVER_OBJECT driver = nullptr;
  KernelImage image;
};

struct LoaderState {
  std::mutex filesLock;
  ImageFiles files;
  std::vector<ServiceDriver> drivers;  // guarded by the kernel image lock, in load order
};

LoaderState& TheLoaderState() {
  static LoaderState* state = new LoaderState();
  return *state;
}

bool StartsWithInsensitive(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareTextInsensitive(text.substr(0, prefix.size()), prefix) == 0;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return CompareTextInsensitive(a, b) == 0; }

ImageFiles CurrentFiles() {
  std::lock_guard<std::mutex> guard(TheLoaderState().filesLock);
  return TheLoaderState().files;
}

// The service name of a service key path: its last part ("...\\Services\\tdbus" -> "tdbus").
NTSTATUS ServiceNameOf(std::u16string_view keyPath, std::u16string* serviceName) {
  constexpr std::u16string_view kRegistryRoot = u"\\Registry\\";
  if (!StartsWithInsensitive(keyPath, kRegistryRoot)) return STATUS_OBJECT_PATH_SYNTAX_BAD;
  *serviceName = std::u16string(keyPath.substr(keyPath.find_last_of(u'\\') + 1));
  return serviceName->empty() ? STATUS_OBJECT_NAME_INVALID : STATUS_SUCCESS;
}

// The ImagePath value's text (empty when there is none), read through the registry's key
// services as Windows' loader reads it, so that whatever watches those services sees the read.
NTSTATUS ReadImagePath(std::u16string_view keyPath, std::u16string* imagePath) {
  imagePath->clear();
  HANDLE key = nullptr;
  NTSTATUS status = OpenKeyByPath(keyPath, KEY_READ, KeyPathCreation::kOpenExisting, &key);
  if (!NT_SUCCESS(status)) return status;
  std::u16string name(u"ImagePath");
  UNICODE_STRING valueName{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  std::vector<UCHAR> buffer(sizeof(KEY_VALUE_PARTIAL_INFORMATION) + MAX_PATH * sizeof(WCHAR));
  ULONG needed = 0;
  status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &needed);
  if (status == STATUS_BUFFER_OVERFLOW) {
    buffer.resize(needed);
    status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(),
                             static_cast<ULONG>(buffer.size()), &needed);
  }
  ZwClose(key);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
  if (info->Type != REG_SZ && info->Type != REG_EXPAND_SZ) return STATUS_OBJECT_NAME_INVALID;
  for (ULONG i = 0; i + 1 < info->DataLength; i += 2) {
    WCHAR c = static_cast<WCHAR>(info->Data[i] | (info->Data[i + 1] << 8));
    if (c == 0) break;
    imagePath->push_back(c);
  }
  return STATUS_SUCCESS;
}

ServiceDriver* FindDriver(std::u16string_view serviceName) {
  for (ServiceDriver& d : TheLoaderState().drivers)
    if (SameName(d.serviceName, serviceName)) return &d;
  return nullptr;
}

NTSTATUS StartDriver(const std::u16string& serviceName, std::u16string_view keyPath, const std::filesystem::path& file,
                     PDRIVER_OBJECT* driver) {
  ServiceDriver loaded;
  loaded.serviceName = serviceName;
  NTSTATUS status = OpenKernelImage(file, &loaded.image);
  if (!NT_SUCCESS(status)) return status;
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(loaded.image.handle, "DriverEntry"));
  if (entry == nullptr) {
    CloseKernelImage(&loaded.image, false);
    return STATUS_DRIVER_ENTRYPOINT_NOT_FOUND;
  }
  status = LoadDriver(serviceName, entry, keyPath, &loaded.driver);
  if (!NT_SUCCESS(status)) {
    CloseKernelImage(&loaded.image, false);
    return status;
  }
  if (driver != nullptr) *driver = loaded.driver;
  TheLoaderState().drivers.push_back(std::move(loaded));
  return STATUS_SUCCESS;
}

}  // namespace

void SetImageFiles(ImageFiles files) {
  std::lock_guard<std::mutex> guard(TheLoaderState().filesLock);
  TheLoaderState().files = std::move(files);
}

NTSTATUS ImageWindowsPath(std::u16string_view imagePath, std::u16string_view serviceName, std::u16string* windowsPath) {
  ImageFiles files = CurrentFiles();
  if (files.systemRoot.empty()) return STATUS_OBJECT_PATH_NOT_FOUND;
  std::u16string path(imagePath);
  if (path.empty()) path = u"\\SystemRoot\\System32\\drivers\\" + std::u16string(serviceName) + u".sys";
  constexpr std::u16string_view kSystemRoot = u"\\SystemRoot\\";
  if (StartsWithInsensitive(path, kSystemRoot)) {
    *windowsPath = files.systemRoot + path.substr(kSystemRoot.size() - 1);
    return STATUS_SUCCESS;
  }
  for (std::u16string_view dosDevices : {u"\\??\\", u"\\DosDevices\\", u"\\GLOBAL??\\"}) {
    if (!StartsWithInsensitive(path, dosDevices)) continue;
    *windowsPath = path.substr(dosDevices.size());
    return STATUS_SUCCESS;
  }
  if (path[0] == u'\\') return STATUS_OBJECT_PATH_NOT_FOUND;
  *windowsPath = files.systemRoot + u"\\" + path;
  return STATUS_SUCCESS;
}

NTSTATUS ResolveImageFile(std::u16string_view windowsPath, std::filesystem::path* hostFile) {
  ImageFiles files = CurrentFiles();
  if (!files.resolve) return STATUS_OBJECT_PATH_NOT_FOUND;
  NTSTATUS status = files.resolve(windowsPath, hostFile);
  if (!NT_SUCCESS(status)) return status;
  std::error_code error;
  if (std::filesystem::is_regular_file(*hostFile, error)) return STATUS_SUCCESS;
  return std::filesystem::is_directory(hostFile->parent_path(), error) ? STATUS_OBJECT_NAME_NOT_FOUND
                                                                       : STATUS_OBJECT_PATH_NOT_FOUND;
}

NTSTATUS LoadServiceDriver(std::u16string_view serviceKeyPath, PDRIVER_OBJECT* driver) {
  if (IrqlAbove(PASSIVE_LEVEL, "loading a driver")) return STATUS_INVALID_DEVICE_STATE;
  auto lock = LockKernelImages();
  std::u16string serviceName, imagePath, windowsPath;
  NTSTATUS status = ServiceNameOf(serviceKeyPath, &serviceName);
  if (!NT_SUCCESS(status)) return status;
  if (ServiceDriver* loaded = FindDriver(serviceName)) {
    if (driver != nullptr) *driver = loaded->driver;
    return STATUS_IMAGE_ALREADY_LOADED;
  }
  std::filesystem::path file;
  status = ReadImagePath(serviceKeyPath, &imagePath);
  if (NT_SUCCESS(status)) status = ImageWindowsPath(imagePath, serviceName, &windowsPath);
  if (NT_SUCCESS(status)) status = ResolveImageFile(windowsPath, &file);
  if (!NT_SUCCESS(status)) return status;
  return StartDriver(serviceName, serviceKeyPath, file, driver);
}

NTSTATUS UnloadServiceDriver(std::u16string_view serviceKeyPath) {
  if (IrqlAbove(PASSIVE_LEVEL, "unloading a driver")) return STATUS_INVALID_DEVICE_STATE;
  auto lock = LockKernelImages();
  size_t slash = serviceKeyPath.find_last_of(u'\\');
  std::u16string_view serviceName = slash == std::u16string_view::npos ? serviceKeyPath : serviceKeyPath.substr(slash + 1);
  ServiceDriver* loaded = FindDriver(serviceName);
  if (loaded == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  size_t leaks = 0;
  NTSTATUS status = UnloadDriver(loaded->driver, &leaks);
  if (!NT_SUCCESS(status)) return status;
  CloseKernelImage(&loaded->image, leaks != 0);
  auto& drivers = TheLoaderState().drivers;
  drivers.erase(drivers.begin() + (loaded - drivers.data()));
  return STATUS_SUCCESS;
}

std::vector<std::u16string> LoadedServiceDrivers() {
  auto lock = LockKernelImages();
  std::vector<std::u16string> names;
  for (const ServiceDriver& d : TheLoaderState().drivers) names.push_back(d.serviceName);
  return names;
}

}  // namespace platform::kernel

using namespace platform::kernel;

namespace {

bool MayLoadDrivers(KPROCESSOR_MODE mode) {
  return SeSinglePrivilegeCheck(LUID{SE_LOAD_DRIVER_PRIVILEGE, 0}, mode) != FALSE;
}

}  // namespace

extern "C" {

NTSTATUS NTAPI ZwLoadDriver(PUNICODE_STRING DriverServiceName) {
  if (DriverServiceName == nullptr) return STATUS_INVALID_PARAMETER;
  return LoadServiceDriver(ViewOf(DriverServiceName), nullptr);
}

NTSTATUS NTAPI ZwUnloadDriver(PUNICODE_STRING DriverServiceName) {
  if (DriverServiceName == nullptr) return STATUS_INVALID_PARAMETER;
  return UnloadServiceDriver(ViewOf(DriverServiceName));
}

NTSTATUS NTAPI NtLoadDriver(PUNICODE_STRING DriverServiceName) {
  if (!MayLoadDrivers(UserMode)) return STATUS_PRIVILEGE_NOT_HELD;
  return ZwLoadDriver(DriverServiceName);
}

NTSTATUS NTAPI NtUnloadDriver(PUNICODE_STRING DriverServiceName) {
  if (!MayLoadDrivers(UserMode)) return STATUS_PRIVILEGE_NOT_HELD;
  return ZwUnloadDriver(DriverServiceName);
}

}  // extern "C"
