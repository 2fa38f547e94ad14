#include "export_driver.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include "../base/debug_log.h"
#include "../base/utf16_text.h"
#include "driver_loader.h"
#include "driver_object_control.h"
#include "export_driver_imports.h"
#include "irql_control.h"

namespace platform::kernel {
namespace {

using DllInitializeRoutine = decltype(&DllInitialize);
using DllUnloadRoutine = decltype(&DllUnload);

// Export drivers import each other at most this deep; deeper is a loop.
constexpr int kDeepestImport = 8;

struct ExportDriver {
  std::string name;  // lower-case image name
  KernelImage image;
  int importers = 0;
};

struct ExportDrivers {
  std::recursive_mutex lock;
  std::vector<ExportDriver> loaded;  // in load order
};

ExportDrivers& TheExportDrivers() {
  static ExportDrivers* state = new ExportDrivers();
  return *state;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

ExportDriver* FindLoaded(const std::string& name) {
  for (ExportDriver& e : TheExportDrivers().loaded)
    if (e.name == name) return &e;
  return nullptr;
}

NTSTATUS OpenImage(const std::filesystem::path& hostFile, KernelImage* image, int depth);

// "usbdevcore.sys" -> u"usbdevcore"
std::u16string ServiceNameOfImage(const std::string& name) {
  std::u16string wide;
  Utf8ToUtf16(name.substr(0, name.size() - 4), wide);
  return wide;
}

NTSTATUS CallDllInitialize(ExportDriver& e) {
  auto initialize = reinterpret_cast<DllInitializeRoutine>(dlsym(e.image.handle, "DllInitialize"));
  if (initialize == nullptr) return STATUS_SUCCESS;
  std::u16string path = std::u16string(kServicesKeyPath) + ServiceNameOfImage(e.name);
  UNICODE_STRING registryPath;
  registryPath.Buffer = path.data();
  registryPath.Length = static_cast<USHORT>(path.size() * sizeof(WCHAR));
  registryPath.MaximumLength = registryPath.Length;
  std::string what = "DllInitialize of export driver " + e.name;
  return CallCheckingIrql(what.c_str(), [&] { return initialize(&registryPath); });
}

// DllUnload, the leak checks for its code, and the close of its image.
void FinishExportDriver(ExportDriver& e) {
  auto unload = reinterpret_cast<DllUnloadRoutine>(dlsym(e.image.handle, "DllUnload"));
  if (unload != nullptr) {
    std::string what = "DllUnload of export driver " + e.name;
    CallCheckingIrql(what.c_str(), [&] { return unload(); });
  }
  // The module's dynamic section is an address inside it, whatever the module exports.
  link_map* module = nullptr;
  size_t leaks = 0;
  if (dlinfo(e.image.handle, RTLD_DI_LINKMAP, &module) == 0 && module != nullptr)
    leaks = ReportModuleLeaks(module->l_ld, "export driver " + e.name);
  CloseKernelImage(&e.image, leaks != 0);
}

void ReleaseExportDriver(const std::string& name) {
  ExportDrivers& s = TheExportDrivers();
  auto it = std::find_if(s.loaded.begin(), s.loaded.end(), [&](const ExportDriver& e) { return e.name == name; });
  if (it == s.loaded.end() || --it->importers > 0) return;
  ExportDriver going = std::move(*it);
  s.loaded.erase(it);
  FinishExportDriver(going);
}

NTSTATUS AcquireExportDriver(const std::string& name, int depth) {
  if (ExportDriver* loaded = FindLoaded(name)) {
    ++loaded->importers;
    return STATUS_SUCCESS;
  }
  std::u16string wideName;
  if (!Utf8ToUtf16(name, wideName)) return STATUS_INVALID_IMAGE_FORMAT;
  std::filesystem::path hostFile;
  NTSTATUS status = STATUS_SUCCESS;
  {
    std::u16string windowsPath;
    status = ImageWindowsPath(u"\\SystemRoot\\System32\\drivers\\" + wideName, u"", &windowsPath);
    if (NT_SUCCESS(status)) status = ResolveImageFile(windowsPath, &hostFile);
  }
  if (!NT_SUCCESS(status)) {
    DebugLog::Write("kernel image loader: export driver " + name + " is not installed\n");
    return status;
  }
  ExportDriver e;
  e.name = name;
  status = OpenImage(hostFile, &e.image, depth + 1);
  if (!NT_SUCCESS(status)) return status;
  status = CallDllInitialize(e);
  if (!NT_SUCCESS(status)) {
    CloseKernelImage(&e.image, false);
    return status;
  }
  e.importers = 1;
  TheExportDrivers().loaded.push_back(std::move(e));
  return STATUS_SUCCESS;
}

void ReleaseImports(std::vector<std::string>& imports) {
  for (auto it = imports.rbegin(); it != imports.rend(); ++it) ReleaseExportDriver(*it);
  imports.clear();
}

NTSTATUS OpenImage(const std::filesystem::path& hostFile, KernelImage* image, int depth) {
  if (depth > kDeepestImport) return STATUS_INVALID_IMAGE_FORMAT;
  std::vector<std::string> names;
  NTSTATUS status = ReadImageImports(hostFile, &names);
  if (!NT_SUCCESS(status)) return status;
  KernelImage opened;
  for (const std::string& imported : names) {
    std::string name = Lower(imported);
    status = AcquireExportDriver(name, depth);
    if (!NT_SUCCESS(status)) {
      ReleaseImports(opened.imports);
      return status;
    }
    opened.imports.push_back(name);
  }
  opened.handle = dlopen(hostFile.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (opened.handle == nullptr) {
    std::string error = dlerror();
    DebugLog::Write("kernel image loader: " + error + "\n");
    ReleaseImports(opened.imports);
    return error.find("undefined symbol") != std::string::npos ? STATUS_DRIVER_ENTRYPOINT_NOT_FOUND
                                                               : STATUS_INVALID_IMAGE_FORMAT;
  }
  *image = std::move(opened);
  return STATUS_SUCCESS;
}

}  // namespace

std::unique_lock<std::recursive_mutex> LockKernelImages() { return std::unique_lock<std::recursive_mutex>(TheExportDrivers().lock); }

NTSTATUS OpenKernelImage(const std::filesystem::path& hostFile, KernelImage* image) {
  auto lock = LockKernelImages();
  return OpenImage(hostFile, image, 0);
}

void CloseKernelImage(KernelImage* image, bool keepMapped) {
  auto lock = LockKernelImages();
  if (image->handle != nullptr && !keepMapped) dlclose(image->handle);
  image->handle = nullptr;
  ReleaseImports(image->imports);
}

std::vector<std::string> LoadedExportDrivers() {
  auto lock = LockKernelImages();
  std::vector<std::string> names;
  for (const ExportDriver& e : TheExportDrivers().loaded) names.push_back(e.name);
  return names;
}

}  // namespace platform::kernel
