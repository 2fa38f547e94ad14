// The outside display client serving the bus driver of a started link device in link mode 1: a
// display attached and associated becomes a monitor with the slot's modes and EDID, its target id
// and its device key's number, whose drawing leaves the driver as frame updates; the monitor
// follows the display parameter and the rotation, and leaves with a detach or the cable and
// returns when the cable is back and the display is associated again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "drivers/tdbus/display_slot.h"
#include "drivers/tdbus/tests/link_device_fixture.h"
#include "drivers/tdbus/tests/tdgt_stream.h"
#include "platform/classdrv/display_client/outside_display_client.h"
#include "platform/classdrv/display_client/tests/recording_monitor_host.h"
#include "platform/kernel/power_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "tdbus_ioctl.h"

namespace platform::classdrv {
namespace {

using platform::classdrv::testing::Le32;

using testing::RecordedMonitor;
using testing::RecordingMonitorHost;
using tdbus::testing::Message;
using tdbus::testing::ReadTdgtStream;

constexpr ULONG kOutsideDisplayId = 3;
constexpr ULONG kOutsideNumber = 5;
const std::vector<VirtualMonitorMode> kModes = {{1024, 768, 32, 60}, {1280, 1024, 32, 75}};

std::vector<UCHAR> Edid() {
  std::vector<UCHAR> edid(128);
  for (size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<UCHAR>(i * 5 + 1);
  return edid;
}

// The descriptor the system library attaches: the header, kModes, the EDID.
std::vector<uint8_t> OutsideDescriptor() {
  std::vector<UCHAR> edid = Edid();
  TD_DISPLAY_DESCRIPTOR header{kOutsideDisplayId, static_cast<ULONG>(kModes.size()), static_cast<ULONG>(edid.size())};
  std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&header), reinterpret_cast<uint8_t*>(&header) + sizeof header);
  for (const VirtualMonitorMode& m : kModes) {
    TDBUS_DISPLAY_MODE mode{static_cast<USHORT>(m.width), static_cast<USHORT>(m.height),
                            static_cast<USHORT>(m.bitsPerPixel), static_cast<USHORT>(m.frequency)};
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&mode), reinterpret_cast<uint8_t*>(&mode) + sizeof mode);
  }
  bytes.insert(bytes.end(), edid.begin(), edid.end());
  return bytes;
}

// A REG_DWORD of a key given by its full name; ~0 when missing.
ULONG DwordValue(const std::u16string& fullKey, std::u16string_view name) {
  namespace registry = platform::kernel::registry;
  const std::u16string_view prefix = u"\\Registry\\";
  std::u16string_view path = fullKey;
  if (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  registry::Key key;
  registry::Value value;
  if (!NT_SUCCESS(registry::OpenKey(registry::RootKey(), path, &key)) ||
      !NT_SUCCESS(registry::QueryValue(key, name, &value)) || value.type != REG_DWORD || value.data.size() != 4)
    return ~0u;
  ULONG result = 0;
  std::memcpy(&result, value.data.data(), 4);
  return result;
}

class OutsideDisplayClientTest : public tdbus::testing::LinkDeviceTest {
 protected:
  void SetUp() override {
    LinkDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    EnterLinkMode1();
    client_ = std::make_unique<OutsideDisplayClient>(host_);
    ASSERT_TRUE(client_->Watching());
  }
  void TearDown() override {
    // The client ends first: it lets go of the slots it serves before the device goes.
    client_.reset();
    CloseHandles();
    LinkDeviceTest::TearDown();
  }
  void EnterLinkMode1() {
    ASSERT_EQ(Open(u"\\DmaSet1", &control_), STATUS_SUCCESS);
    ASSERT_EQ(Control(control_, IOCTL_TDBUS_SET_LINK_MODE, Le32({1}), 0).status, STATUS_SUCCESS);
  }
  void CloseHandles() {
    if (display_ != nullptr) NtClose(display_);
    if (control_ != nullptr) NtClose(control_);
    display_ = control_ = nullptr;
  }
  // Attaches the display and associates kOutsideNumber with its slot, as the display service does
  // without waiting; then waits for the monitor.
  RecordedMonitor AttachAndAssociate() {
    EXPECT_EQ(Control(control_, IOCTL_TDBUS_ATTACH_DISPLAY, OutsideDescriptor(), 0).status, STATUS_SUCCESS);
    EXPECT_EQ(Open(u"\\DISP00", &display_), STATUS_SUCCESS);
    Reply reply = Control(display_, IOCTL_P2USBDDI_ASSOCIATE_DISP, Le32({kOutsideNumber, 0, 1, 0}), 16);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_TRUE(WaitUntil([&] { return host_.Monitors().size() == 1 && client_->ServedNumbers().size() == 1; }))
        << "no monitor for the associated display";
    std::vector<RecordedMonitor> monitors = host_.Monitors();
    return monitors.empty() ? RecordedMonitor{} : monitors.front();
  }
  NTSTATUS SetDisplayParameter(ULONG value) {
    return Control(display_, IOCTL_TDBUS_SET_DISPLAY_PARAM, Le32({value}), 0).status;
  }
  NTSTATUS SetRotation(ULONG rotation) { return Control(display_, IOCTL_TDBUS_SET_ROTATION, Le32({rotation}), 0).status; }
  // The only monitor once it has `duplicate` and `rotation`.
  RecordedMonitor WaitForMonitor(bool duplicate, ULONG rotation) {
    RecordedMonitor found;
    EXPECT_TRUE(WaitUntil([&] {
      std::vector<RecordedMonitor> monitors = host_.Monitors();
      if (monitors.size() != 1 || monitors[0].request.duplicate != duplicate || monitors[0].request.rotation != rotation)
        return false;
      found = monitors[0];
      return client_->ServedNumbers() == std::vector<ULONG>{kOutsideNumber};
    })) << "duplicate " << duplicate << " rotation " << rotation;
    return found;
  }

  // The messages since the stream last began: a cable pulled in the middle of a message leaves it
  // cut, and the next device's stream starts anew.
  std::vector<Message> Messages() {
    std::vector<std::vector<uint8_t>> packets = Device().OutPackets(0x01);
    packets.erase(packets.begin(), packets.begin() + std::min(streamStart_, packets.size()));
    return ReadTdgtStream(packets);
  }
  void RestartStream() { streamStart_ = Device().OutPackets(0x01).size(); }
  // Draws a rectangle of `pixel` on the monitor and waits for a frame update of the display that
  // covers it with that pixel's B, G, R at its top-left corner.
  bool DrawReachesThePeer(const RecordedMonitor& monitor, LONG left, LONG top, LONG right, LONG bottom, ULONG pixel) {
    const size_t before = Messages().size();
    if (!host_.Draw(monitor.id, left, top, right, bottom, pixel)) return false;
    return WaitUntil([&] {
      std::vector<Message> messages = Messages();
      for (size_t i = before; i < messages.size(); ++i) {
        const Message& m = messages[i];
        if (m.Type() != TDGT_FRAME_UPDATE || m.DisplayId() != kOutsideDisplayId || m.Code() != 1) continue;
        const FRAME_RECT r = m.Region();
        if (r.Left > left || r.Top > top || r.Right < right || r.Bottom < bottom) continue;
        const size_t at = (static_cast<size_t>(top - r.Top) * (r.Right - r.Left) + (left - r.Left)) * 3;
        if (m.payload[at] == (pixel & 0xFF) && m.payload[at + 1] == ((pixel >> 8) & 0xFF) &&
            m.payload[at + 2] == ((pixel >> 16) & 0xFF))
          return true;
      }
      return false;
    });
  }
  DISPLAY_SLOT& Slot0() { return Extension()->DisplaySlots[0]; }

  RecordingMonitorHost host_;
  std::unique_ptr<OutsideDisplayClient> client_;
  HANDLE control_ = nullptr;
  HANDLE display_ = nullptr;
  size_t streamStart_ = 0;
};

TEST_F(OutsideDisplayClientTest, AnAssociatedDisplayBecomesAMonitorWhosePictureLeavesTheBusDriver) {
  RecordedMonitor monitor = AttachAndAssociate();
  EXPECT_EQ(monitor.request.targetId, 0x55443300u + kOutsideNumber);
  EXPECT_EQ(monitor.request.linkDisplayNumber, kOutsideNumber);
  EXPECT_EQ(monitor.request.modes, kModes);
  EXPECT_EQ(monitor.request.edid, Edid());
  EXPECT_FALSE(monitor.request.duplicate);
  EXPECT_EQ(DwordValue(monitor.deviceKey, u"KQ_Extend_DeviceNO"), kOutsideNumber);
  EXPECT_EQ(DwordValue(monitor.deviceKey, u"KQ_Mirror_DeviceNO"), ~0u);

  // The client registered (the association's state says so) and set the monitor's mode.
  Reply info = Control(display_, IOCTL_P2USBDDI_GET_LINK_INFO, {}, 16);
  EXPECT_EQ(tdbus::testing::Get32(info.output, 8), 1u);
  EXPECT_TRUE(WaitUntil([&] {
    for (const Message& m : Messages())
      if (m.Type() == TDGT_MODE_SET && m.DisplayId() == kOutsideDisplayId && tdbus::testing::Get16(m.header, 10) == 1280 &&
          tdbus::testing::Get16(m.header, 12) == 1024)
        return true;
    return false;
  }));
  EXPECT_TRUE(DrawReachesThePeer(monitor, 100, 100, 300, 200, 0x00112233));

  // A detach takes the monitor off the desktop.
  ASSERT_EQ(Control(control_, IOCTL_TDBUS_DETACH_DISPLAY, Le32({kOutsideDisplayId}), 0).status, STATUS_SUCCESS);
  EXPECT_TRUE(WaitUntil([&] { return host_.Monitors().empty() && client_->ServedNumbers().empty(); }));
  EXPECT_EQ(host_.RemoveCount(), 1u);
}

// A duplicate display is served through the secondary table and named as a mirror in its key; a
// rotation turns the monitor; stating an unchanged parameter again changes nothing. The monitor
// stays on the desktop throughout.
TEST_F(OutsideDisplayClientTest, TheMonitorFollowsTheDisplayParameterAndTheRotation) {
  AttachAndAssociate();
  ASSERT_EQ(SetDisplayParameter(1), STATUS_SUCCESS);
  RecordedMonitor mirror = WaitForMonitor(true, 0);
  EXPECT_EQ(DwordValue(mirror.deviceKey, u"KQ_Mirror_DeviceNO"), kOutsideNumber);
  EXPECT_EQ(Slot0().StartedByB, 1u);
  EXPECT_EQ(Slot0().OutputStarted, 1);
  EXPECT_TRUE(DrawReachesThePeer(mirror, 0, 0, 64, 32, 0x00445566));

  ASSERT_EQ(SetRotation(1), STATUS_SUCCESS);
  RecordedMonitor turned = WaitForMonitor(true, 1);
  EXPECT_EQ(turned.width, 1024u);
  EXPECT_EQ(turned.height, 1280u);
  EXPECT_TRUE(WaitUntil([&] { return Slot0().Width == 1024 && Slot0().Height == 1280 && Slot0().Rotation == 1; }));

  const size_t changed = host_.ChangeCount();
  ASSERT_EQ(SetDisplayParameter(1), STATUS_SUCCESS);
  ASSERT_EQ(SetRotation(0), STATUS_SUCCESS);
  WaitForMonitor(true, 0);
  EXPECT_EQ(host_.ChangeCount(), changed + 1) << "the unchanged parameter changed the monitor";
  ASSERT_EQ(SetDisplayParameter(0), STATUS_SUCCESS);
  RecordedMonitor extended = WaitForMonitor(false, 0);
  EXPECT_EQ(DwordValue(extended.deviceKey, u"KQ_Extend_DeviceNO"), kOutsideNumber);
  EXPECT_EQ(Slot0().StartedByB, 0u);
  EXPECT_EQ(host_.AddCount(), 1u);
  EXPECT_TRUE(DrawReachesThePeer(extended, 900, 500, 1000, 600, 0x00778899));
}

// The device stops the display's output while it sleeps; the client starts it again when it is
// back, and the monitor stays on the desktop meanwhile.
TEST_F(OutsideDisplayClientTest, AfterASleepTheMonitorsPictureGoesOutAgain) {
  RecordedMonitor monitor = AttachAndAssociate();
  ASSERT_EQ(platform::kernel::power::SleepAndResume(PowerSystemSleeping3), STATUS_SUCCESS);
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitForInterfaceEvent(true));
  EXPECT_TRUE(WaitUntil([&] { return Slot0().OutputStarted == 1; })) << "the output was not started again";
  EXPECT_EQ(host_.AddCount(), 1u);
  EXPECT_TRUE(DrawReachesThePeer(monitor, 0, 0, 128, 128, 0x00203040));
}

TEST_F(OutsideDisplayClientTest, ACablePulledAndPluggedBackTakesTheMonitorAwayAndBringsItBack) {
  AttachAndAssociate();
  CloseHandles();
  Device().Port().Disconnect();
  EXPECT_TRUE(WaitForInterfaceEvent(false));
  EXPECT_TRUE(WaitUntil([&] { return host_.Monitors().empty() && client_->ServedNumbers().empty(); }));

  RestartStream();
  PlugIn(true);
  EnterLinkMode1();
  RecordedMonitor back = AttachAndAssociate();
  EXPECT_EQ(back.request.targetId, 0x55443300u + kOutsideNumber);
  EXPECT_TRUE(DrawReachesThePeer(back, 10, 10, 20, 20, 0x00ABCDEF));
}

}  // namespace
}  // namespace platform::classdrv
