#include "drivers/tditdrv/tests/touch_screen.h"

#include "drivers/tditdrv/tests/linked_service.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "testkit/condition_poll.h"
#include "testkit/pass_through_filter.h"

namespace tdit_test {
namespace {

using Bytes = std::vector<UCHAR>;

constexpr char16_t kHidClassGuid[] = u"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}";

NTSTATUS NTAPI TouchFunctionEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  return STATUS_SUCCESS;
}

// A report of the screen (input report 1, logical 0..0x7FFF on both axes): one contact touching
// (tip and in range) or lifted (in range only).
Bytes Contact(bool tip, UCHAR id, USHORT x, USHORT y) {
  return {1, static_cast<UCHAR>(tip ? 3 : 2), id, static_cast<UCHAR>(x), static_cast<UCHAR>(x >> 8), static_cast<UCHAR>(y),
          static_cast<UCHAR>(y >> 8), 0, 0, 0, 0, 0, 0, 1};
}

}  // namespace

TouchScreen::TouchScreen() {
  plugged = tdlink::testing::LoadFilterDriver(u"tdtouchfunction", TouchFunctionEntry, &function_);
  if (NT_SUCCESS(plugged)) {
    plugged = platform::kernel::pnp::InstallDriverForId(
        u"HID_DEVICE_UP:000D_U:0004",
        platform::kernel::pnp::DriverBinding{u"tdtouchfunction", {}, {}, kHidClassGuid, u"HID-compliant touch screen"});
  }
  if (!NT_SUCCESS(plugged)) return;
  hid_minidriver::Load();
  hid_minidriver::SetReportDescriptor(hid_test::TwoContactTouchScreen());
  plugged = hid_minidriver::PlugDevice(&path_);
}

TouchScreen::~TouchScreen() {
  if (!path_.empty()) platform::kernel::pnp::UnplugRootDevice(path_);
  platform::kernel::pnp::WaitForPnpIdle();
  if (!path_.empty()) {
    tdlink::testing::PollUntil([] { return !hid_minidriver::DevicesRemain(); }, kPatience);
    hid_minidriver::Unload();
  }
  if (function_ != nullptr) platform::kernel::UnloadDriver(function_);
}

void TouchScreen::Touch(USHORT x, USHORT y) {
  hid_minidriver::PushInputReport(Contact(true, 5, x, y));
  hid_minidriver::PushInputReport(Contact(false, 5, x, y));
}

std::string Landed(const std::vector<platform::win32::user32::TouchLanding>& landings) {
  std::string text;
  for (const platform::win32::user32::TouchLanding& l : landings) {
    text += (text.empty() ? "" : " ") + std::to_string(l.contactId) + (l.tip ? "@" : "^") + std::to_string(l.point.x) +
            "," + std::to_string(l.point.y);
  }
  return text;
}

}  // namespace tdit_test
