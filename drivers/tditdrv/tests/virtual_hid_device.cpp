#include "drivers/tditdrv/tests/virtual_hid_device.h"

#include <hidclass.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "platform/classdrv/hidclass/tests/hid_collection_files.h"
#include "platform/kernel/pnp_manager_control.h"

namespace tdit_test {

VirtualHidDevice::VirtualHidDevice() {
  platform::kernel::pnp::RootDeviceTraits traits;
  traits.deviceId = u"ROOT\\TDITHID";
  traits.instanceId = u"0000";
  traits.hardwareIds = {u"HID\\TDIT_HID"};
  added = platform::kernel::pnp::AddRootDevice(traits, &path_);
  platform::kernel::pnp::WaitForPnpIdle();
}

VirtualHidDevice::~VirtualHidDevice() {
  if (vendor_ != nullptr) ZwClose(vendor_);
  if (NT_SUCCESS(added)) platform::kernel::pnp::UnplugRootDevice(path_);
  platform::kernel::pnp::WaitForPnpIdle();
}

NTSTATUS VirtualHidDevice::SetLinkPath(const std::string& path) {
  if (vendor_ == nullptr) Eventually([this] { return (vendor_ = hid_test::OpenHidCollection(u"Col05")) != nullptr; });
  if (vendor_ == nullptr) return STATUS_NO_SUCH_DEVICE;
  std::vector<UCHAR> feature(261, 0);
  feature[0] = 0x30;
  std::memcpy(feature.data() + 1, path.data(), std::min<size_t>(path.size(), 259));
  return hid_test::HidControl(vendor_, IOCTL_HID_SET_FEATURE, feature.data(), 261, nullptr, 0, nullptr);
}

}  // namespace tdit_test
