// The service loader: kernel drivers loaded from the computer's installation image by their
// service keys.
//
// A driver is an ELF shared object installed under its Windows image name ("tdbus.sys"). Loading
// the service key \Registry\Machine\System\CurrentControlSet\Services\<name> reads its ImagePath:
//   - missing: \SystemRoot\System32\drivers\<name>.sys;
//   - "\SystemRoot\..." : below the computer's Windows folder;
//   - "\??\X:\...", "\DosDevices\X:\...", "\GLOBAL??\X:\...": a path on drive X;
//   - a path without leading backslash ("System32\drivers\x.sys"): relative to \SystemRoot.
// The Windows path then goes through the drive map to a file of the image (".." never leaves the
// drive). The export drivers the image imports are loaded first (export_driver.h); then the
// driver object \Driver\<name> is created and DriverEntry(DriverObject, RegistryPath) runs with
// the service key path as given. Unloading calls DriverUnload, runs the unload leak checks
// (driver_object.h), closes the image and lets go of its export drivers.
//
// Statuses as Windows gives them: a missing service key STATUS_OBJECT_NAME_NOT_FOUND, a missing
// image file STATUS_OBJECT_NAME_NOT_FOUND (STATUS_OBJECT_PATH_NOT_FOUND when its folder or drive is
// missing), a driver loaded already STATUS_IMAGE_ALREADY_LOADED, a file that is no driver image
// STATUS_INVALID_IMAGE_FORMAT, an image without DriverEntry or with an import that cannot be bound
// STATUS_DRIVER_ENTRYPOINT_NOT_FOUND, and a failing DriverEntry its own status.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io_structures.h"

namespace platform::kernel {

// Where the service keys are; a constant of the header, so that user mode's service control
// manager has it without linking the kernel.
inline constexpr std::u16string_view kServicesKeyPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

// Where the loader finds image files: `systemRoot` is the computer's Windows folder ("C:\Windows")
// and `resolve` turns a full Windows path into its host file (STATUS_OBJECT_PATH_NOT_FOUND for a
// drive that is not mapped). The machine layer sets it from the drive map at boot; until then
// every load fails with STATUS_OBJECT_PATH_NOT_FOUND.
struct ImageFiles {
  std::u16string systemRoot;
  std::function<NTSTATUS(std::u16string_view windowsPath, std::filesystem::path* hostFile)> resolve;
};
void SetImageFiles(ImageFiles files);

// The Windows path ("C:\Windows\System32\drivers\tdbus.sys") that an ImagePath value names for
// `serviceName` (an empty value: the default). STATUS_OBJECT_PATH_NOT_FOUND for a device path
// that is no drive.
NTSTATUS ImageWindowsPath(std::u16string_view imagePath, std::u16string_view serviceName, std::u16string* windowsPath);
// The host file of a Windows path; STATUS_OBJECT_NAME_NOT_FOUND when the file does not exist,
// STATUS_OBJECT_PATH_NOT_FOUND when its folder does not.
NTSTATUS ResolveImageFile(std::u16string_view windowsPath, std::filesystem::path* hostFile);

// Loads the driver of the service key `serviceKeyPath` ("\Registry\...\Services\tdbus"). A driver
// loaded already gives STATUS_IMAGE_ALREADY_LOADED with `*driver` (optional) set to it.
NTSTATUS LoadServiceDriver(std::u16string_view serviceKeyPath, PDRIVER_OBJECT* driver);
// Unloads it. STATUS_OBJECT_NAME_NOT_FOUND when it is not loaded; STATUS_INVALID_DEVICE_REQUEST
// (and it stays loaded) when it has no DriverUnload.
NTSTATUS UnloadServiceDriver(std::u16string_view serviceKeyPath);

// The service names of the loaded drivers, in load order.
std::vector<std::u16string> LoadedServiceDrivers();

}  // namespace platform::kernel

extern "C" {
// DriverServiceName: the service key's full registry path.
NTSTATUS NTAPI ZwLoadDriver(PUNICODE_STRING DriverServiceName);
NTSTATUS NTAPI ZwUnloadDriver(PUNICODE_STRING DriverServiceName);
// The same as system calls of user mode (the service control manager's): the caller's token must
// hold SeLoadDriverPrivilege, else STATUS_PRIVILEGE_NOT_HELD and nothing is loaded or unloaded.
NTSTATUS NTAPI NtLoadDriver(PUNICODE_STRING DriverServiceName);
NTSTATUS NTAPI NtUnloadDriver(PUNICODE_STRING DriverServiceName);
}
