#include "drivers/tditdrv/tests/virtual_hid_device.h"

#include <hidclass.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/tditdrv/tests/linked_service.h"
#include "platform/classdrv/hidclass/tests/hid_collection_files.h"
#include "platform/kernel/pnp_manager_control.h"

namespace tdit_test {
namespace {

constexpr ULONG kFeatureBytes = 261;  // the vendor collection's features all take its longest
constexpr UCHAR kLinkPathFeature = 0x30;

}  // namespace

VirtualHidDevice::VirtualHidDevice(ULONG enableFunctions) {
  if (enableFunctions != 0) WriteServiceParameter(u"tdithid", u"EnableFunctions", enableFunctions);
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

bool VirtualHidDevice::OpenVendorCollection() {
  if (vendor_ == nullptr) Eventually([this] { return (vendor_ = hid_test::OpenHidCollection(u"Col05")) != nullptr; });
  return vendor_ != nullptr;
}

NTSTATUS VirtualHidDevice::SetLinkPath(const std::string& path) {
  if (!OpenVendorCollection()) return STATUS_NO_SUCH_DEVICE;
  std::vector<UCHAR> feature(kFeatureBytes, 0);
  feature[0] = kLinkPathFeature;
  std::memcpy(feature.data() + 1, path.data(), std::min<size_t>(path.size(), kFeatureBytes - 2));
  return hid_test::HidControl(vendor_, IOCTL_HID_SET_FEATURE, feature.data(), kFeatureBytes, nullptr, 0, nullptr);
}

std::string VirtualHidDevice::LinkPath() {
  if (!OpenVendorCollection()) return "(failed)";
  std::vector<UCHAR> feature(kFeatureBytes, 0);
  feature[0] = kLinkPathFeature;
  if (!NT_SUCCESS(hid_test::HidControl(vendor_, IOCTL_HID_GET_FEATURE, nullptr, 0, feature.data(), kFeatureBytes, nullptr))) {
    return "(failed)";
  }
  feature.back() = 0;
  return std::string(reinterpret_cast<const char*>(feature.data() + 1));
}

}  // namespace tdit_test
