// Two computers joined by the cable: on the USB-host computer in link mode 1 a display attached to
// the bus driver and associated with a link display number becomes a monitor of its desktop (the
// target id and the device key's number the system reads); a window drawn on it reaches the
// controller computer as frame updates on data channel 0; a detach takes the monitor away.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "platform/machine/two_computer_harness.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/window_dc.h"
#include "tdbus_ioctl.h"
#include "testkit/condition_poll.h"
#include "testkit/link_computers.h"

namespace tdlink::system_testing {
namespace {

using platform::machine::RunTwoComputers;
using platform::machine::ScenarioContext;
using tdlink::system_testing::LinkSide;
namespace user32 = platform::win32::user32;

constexpr ULONG kDisplayId = 1;
constexpr ULONG kNumber = 3;
constexpr ULONG kTarget = 0x55443300 + kNumber;
// Where the window's red is looked for on the linked display.
constexpr LONG kProbeX = 150, kProbeY = 100;

HANDLE OpenBehind(const std::u16string& devicePath, const char16_t* channel) {
  return CreateFileW((devicePath + channel).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool Control(HANDLE file, DWORD code, void* input, DWORD inputLength, void* output = nullptr, DWORD outputLength = 0) {
  DWORD bytes = 0;
  return DeviceIoControl(file, code, input, inputLength, output, outputLength, &bytes, nullptr) != FALSE;
}

std::optional<user32::DisplayMonitor> LinkedMonitor() {
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (m.targetId == kTarget) return m;
  return std::nullopt;
}

// The REG_DWORD `name` of a key given by its full name "\Registry\Machine\...".
std::string DeviceKeyValue(const std::u16string& deviceKey, const char16_t* name) {
  const std::u16string prefix = u"\\Registry\\Machine\\";
  if (deviceKey.compare(0, prefix.size(), prefix) != 0) return "no key";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKey.substr(prefix.size()).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "no key";
  DWORD value = 0, size = sizeof value, type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD ? std::to_string(value) : "none";
}

// The host computer: what the system library and the display service do for a remote monitor,
// then a red window on it, kept until the peer has seen it.
void ShowAWindowOnTheLinkedMonitor(ScenarioContext& context, LinkedComputer& link) {
  HANDLE control = OpenBehind(link.devicePath, u"\\DmaSet1");
  ULONG one = 1;
  std::vector<uint8_t> descriptor(12 + 8);
  const ULONG header[3] = {kDisplayId, 1, 0};
  const TDBUS_DISPLAY_MODE mode{1280, 1024, 32, 60};
  std::memcpy(descriptor.data(), header, sizeof header);
  std::memcpy(descriptor.data() + 12, &mode, sizeof mode);
  if (!Control(control, IOCTL_TDBUS_SET_LINK_MODE, &one, 4) ||
      !Control(control, IOCTL_TDBUS_ATTACH_DISPLAY, descriptor.data(), static_cast<DWORD>(descriptor.size()))) {
    context.Fail("link mode 1 or the attach failed");
    CloseHandle(control);
    return;
  }
  HANDLE display = OpenBehind(link.devicePath, u"\\DISP00");
  TDBUS_ASSOCIATE_DISP associate{kNumber, 0, 1, 0};
  Control(display, IOCTL_P2USBDDI_ASSOCIATE_DISP, &associate, sizeof associate, &associate, sizeof associate);
  std::optional<user32::DisplayMonitor> linked;
  tdlink::testing::PollUntil([&] { return (linked = LinkedMonitor()).has_value(); }, kDeadline);
  context.Result("monitor", linked ? "added" : "missing");
  HWND window = nullptr;
  if (linked) {
    // The client writes the number once the monitor is there.
    std::string number;
    tdlink::testing::PollUntil(
        [&] { return (number = DeviceKeyValue(linked->DeviceKey(), u"KQ_Extend_DeviceNO")) != "none"; }, kDeadline);
    context.Result("device number", number);
    const RECT at = linked->DesktopRect();
    window = CreateWindowExW(WS_EX_TOPMOST, u"STATIC", u"", WS_POPUP | WS_VISIBLE, at.left + 100, at.top + 50, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetWindowDC(window);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 200, 100};
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(window, dc);
  }
  context.Result("peer", PassOneByte(link, false) ? "answered" : "silent");
  ULONG id = kDisplayId;
  Control(control, IOCTL_TDBUS_DETACH_DISPLAY, &id, 4);
  const bool removed = tdlink::testing::PollUntil([] { return !LinkedMonitor().has_value(); }, kDeadline);
  context.Result("after detach", removed ? "removed" : "still there");
  if (window != nullptr) {
    const bool back = tdlink::testing::PollUntil(
        [&] {
          RECT now{};
          GetWindowRect(window, &now);
          return now.left >= 0 && now.right <= GetSystemMetrics(SM_CXSCREEN);
        },
        kDeadline);
    context.Result("window on the primary", back ? "yes" : "no");
    DestroyWindow(window);
  }
  CloseHandle(display);
  CloseHandle(control);
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

ULONG Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
ULONG Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The controller computer: reads the TDgt messages on data channel 0 until a frame update of the
// linked display shows the window's red.
void WatchTheFrameUpdates(ScenarioContext& context, LinkedComputer& link) {
  Channel frames(link.devicePath, 0);
  bool seen = false, outOfStep = false;
  size_t updates = 0;
  while (frames.IsOpen() && !seen) {
    std::optional<std::vector<uint8_t>> header = frames.ReadAll(1024, 1024);
    if (!header) break;
    if (Le32(*header, 0) != 0x74674454) {
      outOfStep = true;
      break;
    }
    if (Le16(*header, 4) != 3) continue;
    const ULONG length = Le32(*header, 28);
    std::optional<std::vector<uint8_t>> payload = frames.ReadAll((length + 1023) & ~1023u, 1 << 20);
    if (!payload) break;
    ++updates;
    const LONG x = static_cast<LONG>(Le16(*header, 14)), y = static_cast<LONG>(Le16(*header, 16));
    const LONG w = static_cast<LONG>(Le16(*header, 18)), h = static_cast<LONG>(Le16(*header, 20));
    if (Le32(*header, 6) != kDisplayId || (*header)[10] != 1 || kProbeX < x || kProbeX >= x + w || kProbeY < y ||
        kProbeY >= y + h)
      continue;
    const size_t at = (static_cast<size_t>(kProbeY - y) * w + (kProbeX - x)) * 3;
    seen = (*payload)[at] == 0 && (*payload)[at + 1] == 0 && (*payload)[at + 2] == 255;
  }
  context.Result("window", seen ? "seen"
                                 : std::string(outOfStep ? "out of step with the stream" : "not seen") + " after " +
                                       std::to_string(updates) + " updates");
  if (!PassOneByte(link, false)) context.Fail("the host did not take the answer");
  if (!FinishTogether(link)) context.Fail("the sides did not finish together");
}

TD_COMPUTER_SCENARIO(HostShowsAWindowOnTheLinkedMonitor) {
  return RunLinkSide(context, true, ShowAWindowOnTheLinkedMonitor);
}
TD_COMPUTER_SCENARIO(ControllerWatchesTheFrameUpdates) {
  return RunLinkSide(context, false, WatchTheFrameUpdates);
}

TEST(VirtualDisplayTest, AnAttachedAssociatedDisplayIsAMonitorWhoseWindowReachesThePeer) {
  ComputersFolder folder;
  // Both clocks at real time: the frame sender gives a whole message 10 s, and a full picture of
  // this display is 3.75 MiB. Sped up twentyfold, that limit is half a second of the machine's
  // own time, less than the two computers take to move the picture on a loaded machine under the
  // sanitizers; the cut message then leaves the controller's reader out of step with the stream.
  LinkSide host = HostSide(), controller = ControllerSide();
  host.timeScale = controller.timeScale = 1;
  auto outcome = RunTwoComputers(
      {"TDHOST", "HostShowsAWindowOnTheLinkedMonitor", folder.Write("TDHOST", host)},
      {"TDCTRL", "ControllerWatchesTheFrameUpdates", folder.Write("TDCTRL", controller)}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["monitor"], "added");
  EXPECT_EQ(outcome.first.results["device number"], std::to_string(kNumber));
  // The host's debug log shows whether a frame's send ran out of time.
  EXPECT_EQ(outcome.second.results["window"], "seen") << outcome.first.Describe();
  EXPECT_EQ(outcome.first.results["peer"], "answered");
  EXPECT_EQ(outcome.first.results["after detach"], "removed");
  EXPECT_EQ(outcome.first.results["window on the primary"], "yes");
  EXPECT_EQ(outcome.first.results["shutdown"], "clean");
  EXPECT_EQ(outcome.second.results["shutdown"], "clean");
}

}  // namespace
}  // namespace tdlink::system_testing
