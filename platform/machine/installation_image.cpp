#include "installation_image.h"

#include <string>

#include "../base/winerror.h"
#include "../kernel/driver_loader.h"
#include "../kernel/registry_hive.h"
#include "../win32/kernel32/drive_map_control.h"
#include "../win32/kernel32/system_information_control.h"
#include "../win32/kernel32/win32_path.h"
#include "default_file_types.h"

namespace platform::machine {
namespace {

NTSTATUS ResolveThroughDriveMap(std::u16string_view windowsPath, std::filesystem::path* hostFile) {
  win32::WindowsPath parsed;
  DWORD error = win32::ParseWindowsPath(windowsPath, parsed);
  if (error == ERROR_SUCCESS) error = win32::ToHostPath(parsed, *hostFile);
  if (error == ERROR_SUCCESS) return STATUS_SUCCESS;
  return error == ERROR_PATH_NOT_FOUND ? STATUS_OBJECT_PATH_NOT_FOUND : STATUS_OBJECT_NAME_INVALID;
}

// The host folder of a Windows folder ("C:\Windows\System32\drivers") on the mapped drives.
std::filesystem::path HostFolder(const std::u16string& windowsFolder) {
  std::filesystem::path host;
  if (ResolveThroughDriveMap(windowsFolder, &host) != STATUS_SUCCESS)
    throw ImageError("the image has no drive for its Windows folder");
  return host;
}

void CreateWindowsFolders() {
  std::u16string windows = win32::CurrentComputerIdentity().windowsFolder;
  std::error_code error;
  std::filesystem::path drivers = HostFolder(windows + u"\\System32\\drivers");
  std::filesystem::create_directories(drivers, error);
  if (error) throw ImageError("cannot create " + drivers.string() + ": " + error.message());
}

void LoadOrCreateHive(const std::filesystem::path& image) {
  std::string file = HiveFileOf(image).string();
  NTSTATUS status = kernel::registry::LoadHive(file);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) {
    kernel::registry::ResetHive();
    WriteDefaultFileTypes();
    status = kernel::registry::SaveHive(file);
  }
  if (!NT_SUCCESS(status)) throw ImageError("cannot use the registry hive " + file + " (status " + std::to_string(status) + ")");
}

}  // namespace

std::filesystem::path HiveFileOf(const std::filesystem::path& image) { return image / "registry.hive"; }

void OpenInstallationImage(const ComputerSettings& settings) {
  std::error_code error;
  for (const auto& [letter, folder] : settings.drives) {
    std::filesystem::create_directories(folder, error);
    if (error) throw ImageError("cannot create drive " + std::string(1, letter) + ": " + error.message());
  }
  win32::SetDriveMap(settings.drives);
  ConnectKernelToDriveMap();
  CreateWindowsFolders();
  LoadOrCreateHive(settings.image);
}

void ConnectKernelToDriveMap() {
  kernel::SetImageFiles({win32::CurrentComputerIdentity().windowsFolder, ResolveThroughDriveMap});
}

}  // namespace platform::machine
