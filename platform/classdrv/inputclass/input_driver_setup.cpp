#include "input_driver_setup.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "../../kernel/driver_object_control.h"
#include "../../kernel/pnp_driver_install.h"
#include "../../kernel/pnp_manager_control.h"
#include "../i8042prt/i8042_port_driver.h"
#include "../kbdhid/hid_keyboard_driver.h"
#include "../mouhid/hid_mouse_driver.h"
#include "input_class_drivers.h"

namespace platform::classdrv {
namespace {

std::mutex setupLock;
std::vector<PDRIVER_OBJECT> loaded;

NTSTATUS EnsureClassDriverIsUpperFilter(std::u16string_view classGuid, std::u16string_view service) {
  std::vector<std::u16string> filters = kernel::pnp::ClassFilters(classGuid, true);
  if (std::find(filters.begin(), filters.end(), service) != filters.end()) return STATUS_SUCCESS;
  filters.insert(filters.begin(), std::u16string(service));
  return kernel::pnp::SetClassFilters(classGuid, true, filters);
}

}  // namespace

NTSTATUS WriteInputDriverEntries() {
  using kernel::pnp::DriverBinding;
  NTSTATUS status = kernel::pnp::InstallDriverForId(
      kPs2KeyboardId, DriverBinding{std::u16string(kI8042PortService), {}, {}, std::u16string(kKeyboardClassGuid),
                                    u"Standard PS/2 Keyboard"});
  if (NT_SUCCESS(status))
    status = kernel::pnp::InstallDriverForId(
        kPs2MouseId, DriverBinding{std::u16string(kI8042PortService), {}, {}, std::u16string(kMouseClassGuid),
                                   u"PS/2 Compatible Mouse"});
  if (NT_SUCCESS(status))
    status = kernel::pnp::InstallDriverForId(
        kHidKeyboardId, DriverBinding{std::u16string(kHidKeyboardService), {}, {}, std::u16string(kKeyboardClassGuid),
                                      u"HID Keyboard Device"});
  if (NT_SUCCESS(status))
    status = kernel::pnp::InstallDriverForId(
        kHidMouseId, DriverBinding{std::u16string(kHidMouseService), {}, {}, std::u16string(kMouseClassGuid),
                                   u"HID-compliant mouse"});
  if (NT_SUCCESS(status)) status = EnsureClassDriverIsUpperFilter(kKeyboardClassGuid, kKeyboardClassService);
  if (NT_SUCCESS(status)) status = EnsureClassDriverIsUpperFilter(kMouseClassGuid, kMouseClassService);
  return status;
}

NTSTATUS SetUpInputDrivers() {
  std::lock_guard<std::mutex> guard(setupLock);
  NTSTATUS status = WriteInputDriverEntries();
  if (!NT_SUCCESS(status) || !loaded.empty()) return status;
  for (auto load : {LoadI8042PortDriver, LoadHidKeyboardDriver, LoadHidMouseDriver, LoadKeyboardClassDriver, LoadMouseClassDriver}) {
    PDRIVER_OBJECT driver = nullptr;
    status = load(&driver);
    if (!NT_SUCCESS(status)) break;
    loaded.push_back(driver);
  }
  return status;
}

void TearDownInputDrivers() {
  std::lock_guard<std::mutex> guard(setupLock);
  // A device unplugged while a reader still had it open is removed once the reader closed it.
  kernel::pnp::WaitForPnpIdle();
  while (!loaded.empty()) {
    kernel::UnloadDriver(loaded.back());
    loaded.pop_back();
  }
}

}  // namespace platform::classdrv
