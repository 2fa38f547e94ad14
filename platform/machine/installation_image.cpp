#include "platform/machine/installation_image.h"

#include "platform/base/winerror.h"
#include "platform/kernel/driver_loader.h"
#include "platform/win32/kernel32/system_information.h"
#include "platform/win32/kernel32/win32_path.h"

namespace platform::machine {
namespace {

NTSTATUS ResolveThroughDriveMap(std::u16string_view windowsPath, std::filesystem::path* hostFile) {
  win32::WindowsPath parsed;
  DWORD error = win32::ParseWindowsPath(windowsPath, parsed);
  if (error == ERROR_SUCCESS) error = win32::ToHostPath(parsed, *hostFile);
  if (error == ERROR_SUCCESS) return STATUS_SUCCESS;
  return error == ERROR_PATH_NOT_FOUND ? STATUS_OBJECT_PATH_NOT_FOUND : STATUS_OBJECT_NAME_INVALID;
}

}  // namespace

void ConnectKernelToDriveMap() {
  kernel::SetImageFiles({win32::CurrentComputerIdentity().windowsFolder, ResolveThroughDriveMap});
}

}  // namespace platform::machine
