// The outside display client on the computer's own desktop: the associated display is a monitor
// of the display model beside the primary, with its target id and its device key's number; a
// window painted on it reaches the bus driver's frame updates through the compositor; a detach
// takes the monitor off the desktop.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "drivers/tdbus/tests/link_device_fixture.h"
#include "drivers/tdbus/tests/tdgt_stream.h"
#include "platform/classdrv/display_client/desktop_monitor_host.h"
#include "platform/classdrv/display_client/outside_display_client.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "tdbus_ioctl.h"
#include "platform/classdrv/display_client/tests/recording_monitor_host.h"

namespace platform::classdrv {
namespace {

using platform::classdrv::testing::Le32;

using namespace platform::win32::user32;
using tdbus::testing::Message;

constexpr ULONG kDisplayId = 2;
constexpr ULONG kNumber = 7;
constexpr ULONG kTarget = 0x55443300 + kNumber;

// One 1280 x 1024 mode, no EDID: the model makes one.
std::vector<uint8_t> Descriptor() {
  std::vector<uint8_t> bytes = Le32({kDisplayId, 1, 0});
  TDBUS_DISPLAY_MODE mode{1280, 1024, 32, 60};
  bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&mode), reinterpret_cast<uint8_t*>(&mode) + sizeof mode);
  return bytes;
}

// A 1920 x 1080 primary alone.
DisplaySetup OneMonitor() {
  DisplaySetup setup;
  setup.adapters.push_back(DisplayAdapterSetup{u"Test Adapter", 0x1234, 0x5678});
  MonitorSetup primary;
  primary.native = DisplayMode{1920, 1080, 32, 60};
  primary.modes = {primary.native};
  primary.primary = true;
  setup.monitors = {primary};
  return setup;
}

const DisplayMonitor* Find(const DisplaySnapshot& s, ULONG target) {
  for (const DisplayMonitor& m : s.monitors)
    if (m.targetId == target) return &m;
  return nullptr;
}

class DesktopDisplayClientTest : public tdbus::testing::LinkDeviceTest {
 protected:
  void SetUp() override {
    LinkDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    DisplayModel::OfComputer().Reset(OneMonitor());
    ASSERT_EQ(Open(u"\\DmaSet1", &control_), STATUS_SUCCESS);
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Le32({1}), 0).status, STATUS_SUCCESS);
    host_ = std::make_unique<DesktopMonitorHost>();
    client_ = std::make_unique<OutsideDisplayClient>(*host_);
  }
  void TearDown() override {
    client_.reset();
    host_.reset();
    if (display_ != nullptr) NtClose(display_);
    if (control_ != nullptr) NtClose(control_);
    DisplayModel::OfComputer().Reset(DefaultDisplaySetup());
    LinkDeviceTest::TearDown();
  }

  std::unique_ptr<DesktopMonitorHost> host_;
  std::unique_ptr<OutsideDisplayClient> client_;
  HANDLE control_ = nullptr;
  HANDLE display_ = nullptr;
};

TEST_F(DesktopDisplayClientTest, AWindowOnTheLinkedMonitorReachesTheFrameUpdatesAndADetachTakesTheMonitorAway) {
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_ATTACH_DISPLAY, Descriptor(), 0).status, STATUS_SUCCESS);
  ASSERT_EQ(Open(u"\\DISP00", &display_), STATUS_SUCCESS);
  ASSERT_EQ(Control(display_, IOCTL_P2USBDDI_ASSOCIATE_DISP, Le32({kNumber, 0, 1, 0}), 16).status, STATUS_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return client_->ServedNumbers() == std::vector<ULONG>{kNumber}; }));

  DisplaySnapshot s = DisplayModel::OfComputer().Snapshot();
  const DisplayMonitor* linked = Find(s, kTarget);
  ASSERT_NE(linked, nullptr);
  EXPECT_TRUE(linked->external);
  const RECT at = linked->DesktopRect();
  EXPECT_EQ(at.left, 1920);
  EXPECT_EQ(at.right - at.left, 1280);
  EXPECT_EQ(at.bottom - at.top, 1024);
  {
    namespace registry = platform::kernel::registry;
    std::u16string key = linked->DeviceKey();
    registry::Key opened;
    registry::Value value;
    ASSERT_EQ(registry::OpenKey(registry::RootKey(), std::u16string_view(key).substr(10), &opened), STATUS_SUCCESS);
    ASSERT_EQ(registry::QueryValue(opened, u"KQ_Extend_DeviceNO", &value), STATUS_SUCCESS);
    ULONG number = 0;
    std::memcpy(&number, value.data.data(), 4);
    EXPECT_EQ(number, kNumber);
  }

  // A red popup 100 pixels into the linked monitor.
  user32_test::EnsureClass();
  HWND window = CreateWindowExW(0, user32_test::kClass, u"", WS_POPUP | WS_VISIBLE, at.left + 100, at.top + 50, 200,
                                100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC dc = GetWindowDC(window);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 200, 100};
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(window, dc);

  // The updates of the display's region under the window carry red (B, G, R = 0, 0, 255).
  EXPECT_TRUE(WaitUntil([&] {
    for (const Message& m : tdbus::testing::ReadTdgtStream(Device().OutPackets(0x01))) {
      if (m.Type() != TDGT_FRAME_UPDATE || m.DisplayId() != kDisplayId || m.Code() != 1) continue;
      const FRAME_RECT r = m.Region();
      if (r.Left > 150 || r.Right <= 150 || r.Top > 100 || r.Bottom <= 100) continue;
      const size_t offset = (static_cast<size_t>(100 - r.Top) * (r.Right - r.Left) + (150 - r.Left)) * 3;
      if (m.payload[offset] == 0 && m.payload[offset + 1] == 0 && m.payload[offset + 2] == 255) return true;
    }
    return false;
  })) << "no update showed the window";

  ASSERT_EQ(Control(control_, IOCTL_TDBUS_DETACH_DISPLAY, Le32({kDisplayId}), 0).status, STATUS_SUCCESS);
  EXPECT_TRUE(WaitUntil([&] { return Find(DisplayModel::OfComputer().Snapshot(), kTarget) == nullptr; }));
  EXPECT_TRUE(WaitUntil([] { return GetSystemMetrics(SM_CXVIRTUALSCREEN) == 1920; })) << GetSystemMetrics(SM_CXVIRTUALSCREEN);
  DestroyWindow(window);
}

// The display database remembers the linked monitor switched off (saved while it was there): when
// the display comes again the monitor is there, off the desktop, and its output starts once it is
// placed on the desktop.
TEST_F(DesktopDisplayClientTest, AMonitorRememberedOffComesBackOffAndIsServedOnceItIsPlaced) {
  auto attachAndAssociate = [&] {
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_ATTACH_DISPLAY, Descriptor(), 0).status, STATUS_SUCCESS);
    ASSERT_EQ(Open(u"\\DISP00", &display_), STATUS_SUCCESS);
    ASSERT_EQ(Control(display_, IOCTL_P2USBDDI_ASSOCIATE_DISP, Le32({kNumber, 0, 1, 0}), 16).status, STATUS_SUCCESS);
  };
  attachAndAssociate();
  ASSERT_TRUE(WaitUntil([&] { return client_->ServedNumbers() == std::vector<ULONG>{kNumber}; }));
  DisplayModel& model = DisplayModel::OfComputer();
  std::vector<MonitorPlacement> on;
  for (const DisplayMonitor& m : model.Snapshot().monitors) on.push_back(m.now);
  std::vector<MonitorPlacement> off = on;
  for (MonitorPlacement& p : off)
    if (p.targetId == kTarget) p.active = false;
  ASSERT_EQ(model.Apply(off, DisplayModel::kSaveToDatabase), static_cast<DWORD>(ERROR_SUCCESS));

  ASSERT_EQ(Control(control_, IOCTL_TDBUS_DETACH_DISPLAY, Le32({kDisplayId}), 0).status, STATUS_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return Find(model.Snapshot(), kTarget) == nullptr; }));
  NtClose(display_);
  display_ = nullptr;

  attachAndAssociate();
  ASSERT_TRUE(WaitUntil([&] {
    const DisplaySnapshot snapshot = model.Snapshot();  // Find points into it
    const DisplayMonitor* linked = Find(snapshot, kTarget);
    return linked != nullptr && !linked->now.active;
  }));
  ASSERT_EQ(model.Apply(on, 0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(WaitUntil([&] { return client_->ServedNumbers() == std::vector<ULONG>{kNumber}; }));
}

}  // namespace
}  // namespace platform::classdrv
