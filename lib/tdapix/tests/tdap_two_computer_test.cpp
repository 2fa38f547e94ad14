// Two computers over the cable, each with a test manager that creates a device object for its
// link device and starts it with a callback that only posts: whichever starts first, both come to
// status 2 with one (2, 2) each and know the peer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <powrprof.h>

#include "kq_settings_path.h"
#include "lib/tdapix/tdap_edid.h"
#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_master_displays.h"
#include "lib/tdapix/tdap_master_graphic.h"
#include "lib/tdapix/tdap_viewer_window.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdapix/tests/window_thread.h"
#include "lib/tdapix/tests/device_event_log.h"
#include "platform/machine/cable_plug.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/two_computer_harness.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/user32/display_model.h"
#include "tdap_api.h"
#include "tdbus_guid.h"
#include "tdbus_ioctl.h"
#include "tdbuspci_guid.h"
#include "testkit/condition_poll.h"
#include "testkit/display_numbering.h"
#include "testkit/image_compare.h"
#include "testkit/link_computers.h"

namespace {

using platform::machine::ScenarioContext;
using tdap_test::DeviceEvent;
using tdap_test::DeviceEventLog;
using tdlink::system_testing::LinkedComputer;

std::string Narrow(const WCHAR* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// One byte over the scenarios' own line: the other side may go on.
bool Signal(ScenarioContext& context) {
  const char go = 'g';
  return ::write(context.CableFd(), &go, 1) == 1;
}
bool AwaitSignal(ScenarioContext& context) {
  char got = 0;
  return ::read(context.CableFd(), &got, 1) == 1 && got == 'g';
}

void ReportPeer(ScenarioContext& context, ITandorDevice* device) {
  context.Result("peer", Narrow(device->GetRemoteComputerName()));
  context.Result("speed", std::to_string(device->GetRemoteUsbSpeed()));
  int osClass = -1;
  device->GetRemoteOsClass(&osClass);
  context.Result("osclass", std::to_string(osClass));
  ITandorInstance* instance = nullptr;
  if (device->QueryInterface(IID_ITandorInstance, reinterpret_cast<void**>(&instance)) == S_OK) {
    context.Result("instance", instance->GetRemoteInstanceId() != 0 ? "known" : "zero");
    instance->Release();
  }
  ITandorTransferCapability* capability = nullptr;
  if (device->QueryInterface(IID_ITandorTransferCapability, reinterpret_cast<void**>(&capability)) == S_OK) {
    context.Result("mask", std::to_string(capability->GetDisableTransferMask()));
    capability->Release();
  }
}

// Starts the device (after the peer's signal unless this side starts first) and waits for the
// introduction.
ITandorDevice* StartIntroduced(ScenarioContext& context, LinkedComputer& link, bool startFirst, DeviceEventLog& log,
                               HWND notifyWindow = nullptr) {
  ITandorDevice* device = nullptr;
  const HRESULT created = CreateTandorDevice(&device, nullptr, link.host ? &GUID_DEVINTERFACE_TDBUS : &GUID_DEVINTERFACE_TDBUSPCI,
                                             link.devicePath.c_str(), notifyWindow);
  if (created != S_OK) {
    context.Fail("no device object: " + std::to_string(created));
    return nullptr;
  }
  if (!startFirst && !AwaitSignal(context)) context.Fail("the other side never started");
  if (device->Start(&DeviceEventLog::Post, &log) != S_OK) context.Fail("Start failed");
  if (!log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_STARTED})) context.Fail("no (2, 1)");
  if (startFirst && !Signal(context)) context.Fail("the other side was not told to start");
  if (!log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT})) context.Fail("no (2, 2)");
  return device;
}

void EndDevice(ScenarioContext& context, ITandorDevice* device, DeviceEventLog& log) {
  if (device == nullptr) return;
  device->Stop();
  context.Result("events", log.Describe());
  device->Release();
}

template <bool kHostFirst>
void Introduce(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  DeviceEventLog log;
  ITandorDevice* device = StartIntroduced(context, link, link.host == kHostFirst, log);
  if (device != nullptr) {
    ReportPeer(context, device);
    context.Result("status", std::to_string(device->GetDeviceStatus()));
    context.Result("mode", std::to_string(device->GetLinkMode()));
    // Neither side stops before both are through with the introduction.
    if (!Signal(context) || !AwaitSignal(context)) context.Fail("the other side went away");
  }
  EndDevice(context, device, log);
  tdap::DetachLibrary();
}

// One link-mode request of the table: who asks, for which mode, what each side then hears (code
// 0: nothing) and the modes both sides and both drivers hold.
struct ModeStep {
  const char* name;
  bool controllerAsks;
  int mode;
  DeviceEvent hostHears;
  DeviceEvent controllerHears;
  int hostMode;
  int controllerMode;
};

constexpr DeviceEvent kNothing{0, 0};

const ModeStep kModeSteps[] = {
    {"controller 2", true, 2, {TD_MESSAGE_LINK_MODE_CHANGED, 1}, {TD_MESSAGE_LINK_MODE_CHANGED, 2}, 1, 2},
    {"controller present 2", true, 2, kNothing, {TD_ERROR_LOCAL_LINK_MODE, 2}, 1, 2},
    {"controller 0 from 2", true, 0, {TD_MESSAGE_LINK_MODE_CHANGED, 0}, {TD_MESSAGE_LINK_MODE_CHANGED, 0}, 0, 0},
    {"host 1 by command 13", false, 1, {TD_MESSAGE_LINK_MODE_CHANGED, 1}, {TD_MESSAGE_LINK_MODE_CHANGED, 2}, 1, 2},
    {"controller 1 refused", true, 1, kNothing, {TD_ERROR_LOCAL_LINK_MODE, 1}, 0, 0},
    {"host 1 again", false, 1, {TD_MESSAGE_LINK_MODE_CHANGED, 1}, {TD_MESSAGE_LINK_MODE_CHANGED, 2}, 1, 2},
    {"host present 1", false, 1, kNothing, kNothing, 1, 2},
    {"host 0 by command 13", false, 0, {TD_MESSAGE_LINK_MODE_CHANGED, 0}, {TD_MESSAGE_LINK_MODE_CHANGED, 0}, 0, 0},
};

// Both sides through with what came before.
bool Meet(ScenarioContext& context) { return Signal(context) && AwaitSignal(context); }

std::string ModesHeld(ITandorDevice* device, const std::u16string& devicePath) {
  const auto driver = tdlink::system_testing::QueryDeviceValue(devicePath, IOCTL_TDBUS_GET_LINK_MODE);
  return std::to_string(device->GetLinkMode()) + "/" + (driver ? std::to_string(*driver) : "none");
}

DeviceEvent Heard(const LinkedComputer& link, const ModeStep& step) {
  return link.host ? step.hostHears : step.controllerHears;
}

// How often this side heard the step's event so far: counted before the sides meet, since the
// side that asks may start as soon as they have.
size_t CountHeard(const LinkedComputer& link, DeviceEventLog& log, const ModeStep* step) {
  if (step == nullptr) return 0;
  const DeviceEvent expected = Heard(link, *step);
  return expected.code == 0 ? 0 : log.Count(expected);
}

// Runs `step`, whose event this side had heard `before` times when the sides last met; the
// count for `next` as the sides meet again.
size_t RunModeStep(ScenarioContext& context, LinkedComputer& link, ITandorDevice* device, DeviceEventLog& log,
                   const ModeStep& step, size_t before, const ModeStep* next) {
  const DeviceEvent expected = Heard(link, step);
  if (step.controllerAsks != link.host) device->SetLinkMode(step.mode);
  if (expected.code != 0 && !log.WaitFor(expected, before + 1)) context.Fail(std::string("no event at ") + step.name);
  const int wanted = link.host ? step.hostMode : step.controllerMode;
  // A side that hears nothing sees its mode settle.
  if (!tdlink::testing::PollUntil([&] { return device->GetLinkMode() == wanted; }, std::chrono::seconds(30))) {
    context.Fail(std::string("mode not reached at ") + step.name);
  }
  const size_t heard = CountHeard(link, log, next);
  // Read before the sides meet: the peer may start the next step's change as soon as they have.
  context.Result(step.name, ModesHeld(device, link.devicePath));
  if (!Meet(context)) context.Fail("the other side went away");
  return heard;
}

void ChangeModes(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  DeviceEventLog log;
  ITandorDevice* device = StartIntroduced(context, link, link.host, log);
  size_t before = CountHeard(link, log, &kModeSteps[0]);
  if (device != nullptr && Meet(context)) {
    const size_t steps = sizeof(kModeSteps) / sizeof(kModeSteps[0]);
    for (size_t i = 0; i < steps; ++i) {
      before = RunModeStep(context, link, device, log, kModeSteps[i], before, i + 1 < steps ? &kModeSteps[i + 1] : nullptr);
    }
    context.Result("status", std::to_string(device->GetDeviceStatus()));
    context.Result("refusals", std::to_string(log.Count({TD_ERROR_REMOTE_LINK_MODE, 2}) +
                                              log.Count({TD_ERROR_REMOTE_LINK_MODE, 1})));
    if (!Meet(context)) context.Fail("the other side went away");
  }
  EndDevice(context, device, log);
  tdap::DetachLibrary();
}

TD_COMPUTER_SCENARIO(HostChangesModes) {
  return tdlink::system_testing::RunLinkSide(context, true, ChangeModes, false);
}
TD_COMPUTER_SCENARIO(ControllerChangesModes) {
  return tdlink::system_testing::RunLinkSide(context, false, ChangeModes, false);
}

TEST(TdapLinkModes, TheControllerSideDrivesBothComputersIntoMirroredModesOrBothToZero) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "HostChangesModes", folder.Write("TDHOST", HostSide())},
                                                    {"TDCTRL", "ControllerChangesModes", folder.Write("TDCTRL", ControllerSide())},
                                                    std::chrono::seconds(200));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  for (const ModeStep& step : kModeSteps) {
    EXPECT_EQ(outcome.first.results[step.name], std::to_string(step.hostMode) + "/" + std::to_string(step.hostMode))
        << step.name;
    EXPECT_EQ(outcome.second.results[step.name],
              std::to_string(step.controllerMode) + "/" + std::to_string(step.controllerMode))
        << step.name;
  }
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["status"], "2") << side->computerName;
    EXPECT_EQ(side->results["refusals"], "0") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

// The host sends an alive value, enters mode 1 and then powers off; the controller side sees the
// value, leaves mode 2 without event 3 and hears the final (2, 3), unless it stops inside that
// event's pause, after which it hears nothing more.
template <bool kStopInPause>
void PowerOff(ScenarioContext& context, LinkedComputer& link) {
  tdap::AttachLibrary(platform::win32::ProgramModule());
  DeviceEventLog log;
  ITandorDevice* device = StartIntroduced(context, link, link.host, log);
  if (device != nullptr && Meet(context)) {
    ITandorInstance* instance = nullptr;
    if (device->QueryInterface(IID_ITandorInstance, reinterpret_cast<void**>(&instance)) != S_OK) {
      context.Fail("no ITandorInstance");
    } else {
      if (link.host) {
        context.Result("alive sent", std::to_string(instance->SendAliveValue(0xBEEF)));
      } else if (!tdlink::testing::PollUntil([&] { return instance->GetRemoteAliveValue() == 0xBEEF; },
                                              std::chrono::seconds(30))) {
        context.Fail("no alive value");
      }
      instance->Release();
    }
    if (link.host) device->SetLinkMode(1);
    if (!log.WaitFor({TD_MESSAGE_LINK_MODE_CHANGED, link.host ? 1u : 2u})) context.Fail("no mode change");
    if (!Meet(context)) context.Fail("the other side went away");
    if (link.host) {
      device->NotifyPowerState(0);
      context.Result("after", ModesHeld(device, link.devicePath));
    } else if (kStopInPause) {
      if (!tdlink::testing::PollUntil([&] { return device->GetDeviceStatus() == TDST_DEVICE_STATUS_POWER_OFF; },
                                      std::chrono::seconds(30))) {
        context.Fail("no power-off");
      }
      device->Stop();
    } else {
      if (!log.WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_POWER_OFF})) context.Fail("no (2, 3)");
      context.Result("after", ModesHeld(device, link.devicePath));
    }
    if (!Meet(context)) context.Fail("the other side went away");
  }
  EndDevice(context, device, log);
  tdap::DetachLibrary();
}

TD_COMPUTER_SCENARIO(HostPowersOff) { return tdlink::system_testing::RunLinkSide(context, true, PowerOff<false>, false); }
TD_COMPUTER_SCENARIO(ControllerHearsPowerOff) {
  return tdlink::system_testing::RunLinkSide(context, false, PowerOff<false>, false);
}
TD_COMPUTER_SCENARIO(ControllerStopsInPause) {
  return tdlink::system_testing::RunLinkSide(context, false, PowerOff<true>, false);
}

TEST(TdapPowerOff, ThePeerLeavesItsModeSilentlyAndHearsTheFinalStatusOnceAliveValuesArrive) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "HostPowersOff", folder.Write("TDHOST", HostSide())},
                                                    {"TDCTRL", "ControllerHearsPowerOff", folder.Write("TDCTRL", ControllerSide())},
                                                    std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["alive sent"], "0");
  EXPECT_EQ(outcome.first.results["after"], "0/0");
  // The peer's auto-sharing flag, sent as it enters mode 0, may still come in; event 3 does not.
  EXPECT_EQ(outcome.first.results["events"].substr(0, 11), "2:1 2:2 3:1");
  EXPECT_EQ(outcome.first.results["events"].find("3:0"), std::string::npos);
  EXPECT_EQ(outcome.second.results["after"], "0/0");
  EXPECT_EQ(outcome.second.results["events"], "2:1 2:2 3:2 2:3");
}

TEST(TdapPowerOff, AStopInsideTheFinalEventsPauseGetsNoEvent) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  auto outcome = platform::machine::RunTwoComputers({"TDHOST", "HostPowersOff", folder.Write("TDHOST", HostSide())},
                                                    {"TDCTRL", "ControllerStopsInPause", folder.Write("TDCTRL", ControllerSide())},
                                                    std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.second.results["events"], "2:1 2:2 3:2");
}

TD_COMPUTER_SCENARIO(HostIntroducedHostFirst) {
  return tdlink::system_testing::RunLinkSide(context, true, Introduce<true>, false);
}
TD_COMPUTER_SCENARIO(ControllerIntroducedHostFirst) {
  return tdlink::system_testing::RunLinkSide(context, false, Introduce<true>, false);
}
TD_COMPUTER_SCENARIO(HostIntroducedControllerFirst) {
  return tdlink::system_testing::RunLinkSide(context, true, Introduce<false>, false);
}
TD_COMPUTER_SCENARIO(ControllerIntroducedControllerFirst) {
  return tdlink::system_testing::RunLinkSide(context, false, Introduce<false>, false);
}

class TdapIntroduction : public ::testing::TestWithParam<bool> {};

TEST_P(TdapIntroduction, BothSidesReachStatusTwoOnceAndKnowThePeer) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  const bool hostFirst = GetParam();
  const std::string order = hostFirst ? "HostFirst" : "ControllerFirst";
  auto outcome = platform::machine::RunTwoComputers(
      {"TDHOST", "HostIntroduced" + order, folder.Write("TDHOST", HostSide())},
      {"TDCTRL", "ControllerIntroduced" + order, folder.Write("TDCTRL", ControllerSide())}, std::chrono::seconds(120));
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  EXPECT_EQ(outcome.first.results["peer"], "TDCTRL");
  EXPECT_EQ(outcome.second.results["peer"], "TDHOST");
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["events"], "2:1 2:2") << side->computerName;
    EXPECT_EQ(side->results["status"], "2") << side->computerName;
    EXPECT_EQ(side->results["mode"], "0") << side->computerName;
    EXPECT_EQ(side->results["speed"], "2") << side->computerName;
    EXPECT_EQ(side->results["instance"], "known") << side->computerName;
    EXPECT_EQ(side->results["mask"], "240") << side->computerName;
    EXPECT_NE(side->results["osclass"], "255") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

INSTANTIATE_TEST_SUITE_P(EitherStartsFirst, TdapIntroduction, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HostFirst" : "ControllerFirst"; });

// Display sharing as the manager drives it: the controller computer (two monitors, the second one
// with an EDID newer than 1.3, so it is announced with a synthetic one) takes link mode 2 and the
// USB-host computer link mode 1 with the peer's screen to its right and its own main display.
namespace user32 = platform::win32::user32;

// The client's notify window: every WM_DISPLAYCHANGE goes to the device's graphic.
LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    if (auto* graphic = reinterpret_cast<ITandorGraphic*>(GetWindowLongPtrW(window, GWLP_USERDATA))) graphic->DisplayChange();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of a class of its own name, registered on first use.
HWND CreateNamedWindow(const WCHAR* name, WNDPROC procedure, DWORD exStyle, DWORD style, const RECT& place) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = platform::win32::ProgramModule();
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
  return CreateWindowExW(exStyle, name, name, style, place.left, place.top, place.right - place.left,
                         place.bottom - place.top, nullptr, nullptr, platform::win32::ProgramModule(), nullptr);
}

HWND CreateClientWindow() { return CreateNamedWindow(u"Test Manager", ClientWindowProc, 0, WS_OVERLAPPED, {0, 0, 100, 100}); }

std::vector<user32::MonitorPlacement> Placements() {
  std::vector<user32::MonitorPlacement> placements;
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (!m.external) placements.push_back(m.now);
  return placements;
}

std::vector<user32::DisplayMonitor> VirtualMonitors() {
  std::vector<user32::DisplayMonitor> monitors;
  for (const user32::DisplayMonitor& m : user32::DisplayModel::OfComputer().Snapshot().monitors)
    if (m.external) monitors.push_back(m);
  return monitors;
}

// The text of an EDID's monitor name descriptor, and whether its range limits are the link's.
std::string EdidSummary(const std::vector<BYTE>& edid) {
  std::string name = "no name", limits = "other limits";
  for (size_t at = 54; at + 18 <= 126 && edid.size() >= 128; at += 18) {
    const BYTE* d = edid.data() + at;
    if (d[0] != 0 || d[1] != 0 || d[2] != 0) continue;
    if (d[3] == 0xFC) {
      name.clear();
      for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i) name += static_cast<char>(d[i]);
    }
    if (d[3] == 0xFD && d[5] == 0x32 && d[6] == 0x4B && d[7] == 0x18 && d[8] == 0x52 && d[9] == 0x15) limits = "link limits";
  }
  return name + ", " + limits;
}

std::string DescribeVirtualMonitors(const std::vector<user32::DisplayMonitor>& monitors) {
  std::vector<std::string> lines;
  for (const user32::DisplayMonitor& m : monitors) {
    std::string modes;
    for (const user32::DisplayMode& mode : m.modes)
      modes += (modes.empty() ? "" : " ") + std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
               std::to_string(mode.frequency);
    lines.push_back(std::to_string(m.now.position.x) + "," + std::to_string(m.now.position.y) + " " + modes + " (" +
                    EdidSummary(m.edid) + ")");
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + line;
  return text;
}

// The graphic of `device` behind the client's window, as the manager wires it.
ITandorGraphic* WireGraphic(tdap_test::WindowThread& windows, HWND window, ITandorDevice* device) {
  ITandorGraphic* graphic = nullptr;
  device->QueryInterface(IID_ITandorGraphic, reinterpret_cast<void**>(&graphic));
  windows.Run<int>([&] {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(graphic));
    return 0;
  });
  return graphic;
}

void UnwireGraphic(tdap_test::WindowThread& windows, HWND window, ITandorGraphic* graphic) {
  windows.Run<int>([&] {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    return 0;
  });
  if (graphic != nullptr) graphic->Release();
}

// The picture a drawing program shows on the USB-host computer's first virtual monitor: every
// pixel differs from its neighbours, so a picture one row or column off, or of another turn, shows.
constexpr int kPictureWidth = 256, kPictureHeight = 128;
constexpr POINT kPictureAt{100, 100};  // within the first virtual monitor
constexpr POINT kPictureMovedTo{700, 500};

uint32_t PictureAt(int c, int r) {
  return static_cast<uint32_t>((c * 3 + r) & 0xFF) << 16 | static_cast<uint32_t>((r * 5) & 0xFF) << 8 |
         static_cast<uint32_t>((c + r * 2) & 0xFF);
}

LRESULT PictureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  std::vector<uint32_t> pixels;
  for (int r = 0; r < kPictureHeight; ++r)
    for (int c = 0; c < kPictureWidth; ++c) pixels.push_back(PictureAt(c, r));
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kPictureWidth, -kPictureHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  StretchDIBits(dc, 0, 0, kPictureWidth, kPictureHeight, 0, 0, kPictureWidth, kPictureHeight, pixels.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
  EndPaint(window, &paint);
  return 0;
}

HWND CreatePictureWindow(POINT at) {
  return CreateNamedWindow(u"Test Picture", PictureWindowProc, WS_EX_TOPMOST, WS_POPUP | WS_VISIBLE,
                           {at.x, at.y, at.x + kPictureWidth, at.y + kPictureHeight});
}

// The mean difference per channel between the controller's screen at `at` and the picture.
double PictureDifference(const platform::machine::ScreenImage& screen, POINT at) {
  if (screen.width < at.x + kPictureWidth || screen.height < at.y + kPictureHeight) return 255;
  double sum = 0;
  for (int r = 0; r < kPictureHeight; ++r)
    for (int c = 0; c < kPictureWidth; ++c) {
      const uint32_t got = screen.At(at.x + c, at.y + r), want = PictureAt(c, r);
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
    }
  return sum / (3.0 * kPictureWidth * kPictureHeight);
}

// What the controller computer's monitors show of the picture: close at first when it came as
// JPEG, exactly once the unchanged display was sent again raw. `firstClose`, when given, is the
// difference of the first screen that came close (at most 4 per channel).
std::string WatchThePicture(POINT at, const char* screenshot, double* firstClose = nullptr) {
  platform::machine::ScreenImage screen;
  double difference = 255, closest = 255;
  tdlink::testing::PollUntil(
      [&] {
        screen = platform::machine::CaptureDesktop();
        difference = PictureDifference(screen, at);
        closest = std::min(closest, difference);
        if (firstClose != nullptr && *firstClose > 4 && difference <= 4) *firstClose = difference;
        return difference == 0;
      },
      tdlink::system_testing::kDeadline);
  tdlink::testing::SaveForViewing(screen, screenshot);
  if (difference == 0) return "exact";
  // What the viewers were like then, for the failure's reader.
  std::string viewers;
  for (HWND viewer = FindWindowW(u"Tandor Virtual Display", nullptr); viewer != nullptr;
       viewer = FindWindowExW(nullptr, viewer, u"Tandor Virtual Display", nullptr)) {
    RECT r{};
    GetWindowRect(viewer, &r);
    viewers += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + (IsWindowVisible(viewer) ? "" : " hidden");
  }
  char text[96];
  std::snprintf(text, sizeof text, "mean difference %.2f, viewer scale %.3f, viewers", closest, tdap::ViewerScaleX());
  return text + viewers;
}

// The USB-host computer's local main display and the peer's screen to its right.
void ChooseTheArrangement(ITandorDevice* device, ITandorGraphic* graphic) {
  device->SetExtendedPosition(3);
  ITandorMasterGraphic* master = nullptr;
  if (graphic != nullptr && graphic->QueryInterface(IID_ITandorMasterGraphic, reinterpret_cast<void**>(&master)) == S_OK) {
    master->SetMainDisplaySite(1);
    master->Release();
  }
}

GUID ActivePowerScheme() {
  GUID* active = nullptr;
  GUID scheme{};
  if (PowerGetActiveScheme(nullptr, &active) == ERROR_SUCCESS && active != nullptr) scheme = *active;
  LocalFree(active);
  return scheme;
}

// What a manager stand-in holds for one link device: its device object, whose graphic answers
// the display changes of the client's window.
struct ManagerObjects {
  DeviceEventLog log;
  HWND window = nullptr;
  ITandorDevice* device = nullptr;
  ITandorGraphic* graphic = nullptr;
};

// The device object of the link device that arrived, started and introduced; on the USB-host
// computer with the arrangement chosen.
std::unique_ptr<ManagerObjects> TakeTheLink(ScenarioContext& context, LinkedComputer& link, tdap_test::WindowThread& windows) {
  auto objects = std::make_unique<ManagerObjects>();
  objects->window = windows.Run<HWND>([] { return CreateClientWindow(); });
  objects->device = StartIntroduced(context, link, link.host, objects->log, objects->window);
  if (objects->device != nullptr) objects->graphic = WireGraphic(windows, objects->window, objects->device);
  if (link.host && objects->graphic != nullptr) ChooseTheArrangement(objects->device, objects->graphic);
  return objects;
}

// As the manager does when the link device goes or at its end: the objects stopped and released.
void LetTheLinkGo(ScenarioContext& context, tdap_test::WindowThread& windows, std::unique_ptr<ManagerObjects>& objects,
                  bool reportEvents) {
  if (objects == nullptr) return;
  UnwireGraphic(windows, objects->window, objects->graphic);
  if (reportEvents) {
    EndDevice(context, objects->device, objects->log);
  } else if (objects->device != nullptr) {
    objects->device->Stop();
    objects->device->Release();
  }
  objects.reset();
}

// The controller computer takes link mode 2 and the USB-host computer extends its desktop onto
// two virtual monitors right of its own; `after` names the results of a second time. The virtual
// monitors stand right of the desktop as they come, before the library arranges it a quiet period
// later: the USB-host side waits for that arrangement too, which would otherwise undo a change of
// theirs made before it.
void ShareTheDesktop(ScenarioContext& context, LinkedComputer& link, tdap_test::WindowThread& windows,
                     ManagerObjects& objects, const std::string& after) {
  if (!Meet(context)) context.Fail("the other side went away");
  if (!link.host) objects.device->SetLinkMode(2);
  if (!objects.log.WaitFor({TD_MESSAGE_LINK_MODE_CHANGED, link.host ? 1u : 2u})) context.Fail("no mode change" + after);
  // As the manager does on hearing the new mode.
  windows.Run<int>([&] { return objects.graphic->DisplayChange(); });
  if (link.host) {
    std::vector<user32::DisplayMonitor> monitors;
    tdlink::testing::PollUntil(
        [&] {
          monitors = VirtualMonitors();
          return monitors.size() == 2 && monitors[0].now.active && monitors[1].now.active &&
                 monitors[0].now.position.x >= 1920 && monitors[1].now.position.x >= 1920;
        },
        tdlink::system_testing::kDeadline);
    context.Result("virtual monitors" + after, DescribeVirtualMonitors(monitors));
    const bool arranged = tdlink::testing::PollUntil([] { return tdap::DisplaysArranged() >= 2; },
                                                     tdlink::system_testing::kDeadline);
    context.Result("desktop arranged" + after, arranged ? "yes" : "no");
  } else {
    context.Result("viewers" + after, std::to_string(tdap::ViewerWindowCount()));
  }
}

// The cable pulled out mid-way: each side's manager stand-in lets go of its objects as its link
// device goes, and both computers are as they were before the link; plugged back, the link device
// comes again, the stand-ins take it, the modes are asked again and the desktop is shared again.
void PullTheCableAndPlugItBack(ScenarioContext& context, LinkedComputer& link, tdap_test::WindowThread& windows,
                               std::unique_ptr<ManagerObjects>& objects, HWND picture,
                               const std::vector<user32::MonitorPlacement>& before, const GUID& schemeBefore) {
  if (!link.host) {
    context.Result("power scheme in mode 2", IsEqualGUID(ActivePowerScheme(), schemeBefore) ? "the same" : "another");
    if (!platform::machine::PullOutTheCable()) context.Fail("the cable cannot be pulled out");
  }
  if (link.watch.NextKind() != "removal") context.Fail("the link device did not go");
  LetTheLinkGo(context, windows, objects, false);
  if (link.host) {
    const bool gone = tdlink::testing::PollUntil([] { return VirtualMonitors().empty(); }, tdlink::system_testing::kDeadline);
    context.Result("virtual monitors after the pull", gone ? "gone" : "still there");
    // The picture's window, left without a monitor, is brought back onto the main display.
    const bool back = tdlink::testing::PollUntil(
        [picture] {
          RECT place{};
          return GetWindowRect(picture, &place) && place.left >= 0 && place.right <= 1920;
        },
        tdlink::system_testing::kDeadline);
    context.Result("picture window after the pull", back ? "on the main display" : "elsewhere");
  } else {
    const bool released = tdlink::testing::PollUntil([] { return tdap::ViewerWindowCount() == 0; },
                                                     tdlink::system_testing::kDeadline);
    context.Result("viewers after the pull", released ? "released" : "still there");
    context.Result("cursor after the pull", windows.CursorCount() >= 0 ? "visible" : "hidden");
    context.Result("power scheme after the pull", IsEqualGUID(ActivePowerScheme(), schemeBefore) ? "restored" : "another");
  }
  context.Result("configuration after the pull", Placements() == before ? "as before" : "changed");
  if (!Meet(context)) context.Fail("the other side went away");
  if (!link.host && !platform::machine::PlugTheCableBack()) context.Fail("the cable cannot be plugged back");
  const std::optional<tdlink::system_testing::InterfaceWatch::Event> arrival = link.watch.Next();
  if (!arrival || !arrival->arrival) {
    context.Fail("the link device did not come back");
    return;
  }
  link.devicePath = arrival->name;
  objects = TakeTheLink(context, link, windows);
  if (objects->graphic == nullptr) {
    context.Fail("no device object after the plug-back");
    return;
  }
  ShareTheDesktop(context, link, windows, *objects, " after the plug-back");
  // The drawing program puts its window on the first virtual monitor again.
  if (link.host) {
    windows.Run<BOOL>([picture] {
      return SetWindowPos(picture, nullptr, 1920 + kPictureAt.x, kPictureAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    });
  }
  if (!Meet(context)) context.Fail("the other side went away");
  if (!link.host) {
    context.Result("picture after the plug-back",
                   WatchThePicture(kPictureAt, "tdapix_controller_picture_after_plug_back.png"));
  }
  if (!Meet(context)) context.Fail("the other side went away");
}

// The manager stand-in runs as C:\TD\TdmgrTest.exe, its library's settings beside it: [jpeg]
// Support 0 on both computers has the peer send every region raw.
void SetJpegSupport(bool on) {
  platform::win32::SetProgramImagePath(u"C:\\TD\\TdmgrTest.exe");
  CreateDirectoryW(u"C:\\TD", nullptr);
  WCHAR settings[MAX_PATH] = {};
  KqComposeSettingsPath(platform::win32::ProgramModule(), u"tdapi.ini", settings, MAX_PATH);
  WritePrivateProfileStringW(u"jpeg", u"Support", on ? u"1" : u"0", settings);
}

template <bool kJpeg, bool kPullTheCable>
void ShareDisplays(ScenarioContext& context, LinkedComputer& link) {
  SetJpegSupport(kJpeg);
  tdap::AttachLibrary(platform::win32::ProgramModule());
  if (!link.host) {
    user32::DisplaySetup setup = tdap_test::TwoMonitors();
    // The first monitor's registry EDID is a 1.3 one, announced as it is but for its range limits;
    // the second one's (1.4) is not.
    setup.monitors[0].edid = user32::DisplayModel::OfComputer().Snapshot().monitors.at(0).edid;
    setup.monitors[0].edid.resize(128);
    setup.monitors[0].edid[19] = 3;
    setup.monitors[0].edid[127] = tdap::EdidChecksum(setup.monitors[0].edid.data());
    user32::DisplayModel::OfComputer().Reset(setup);
  }
  std::unique_ptr<tdlink::testing::DisplayNumbering> numbering;
  if (link.host) numbering = std::make_unique<tdlink::testing::DisplayNumbering>();
  const std::vector<user32::MonitorPlacement> before = Placements();
  const GUID schemeBefore = ActivePowerScheme();
  tdap_test::WindowThread windows;
  std::unique_ptr<ManagerObjects> objects = TakeTheLink(context, link, windows);
  if (objects->graphic != nullptr) {
    ShareTheDesktop(context, link, windows, *objects, "");
    // A drawing program on the USB-host computer puts its picture on the first virtual monitor;
    // the controller computer's first monitor shows it.
    HWND picture = nullptr;
    if (link.host) picture = windows.Run<HWND>([] { return CreatePictureWindow({1920 + kPictureAt.x, kPictureAt.y}); });
    if (!Meet(context)) context.Fail("the other side went away");
    if (!link.host) {
      double firstClose = 255;
      context.Result("picture", WatchThePicture(kPictureAt, "tdapix_controller_shows_picture.png", &firstClose));
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", firstClose);
      context.Result("first close picture", text);
    }
    if (!Meet(context)) context.Fail("the other side went away");
    if (picture != nullptr) {
      windows.Run<BOOL>([picture] {
        return SetWindowPos(picture, nullptr, 1920 + kPictureMovedTo.x, kPictureMovedTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      });
    }
    if (!Meet(context)) context.Fail("the other side went away");
    if (!link.host) context.Result("picture moved", WatchThePicture(kPictureMovedTo, "tdapix_controller_picture_moved.png"));
    if (!Meet(context)) context.Fail("the other side went away");
    // The first virtual monitor's mode changes on the USB-host computer: the controller
    // computer's first monitor follows it and still shows the picture.
    if (link.host) {
      for (const user32::DisplayMonitor& m : VirtualMonitors())
        if (m.now.position.x == 1920) user32::DisplayModel::OfComputer().SetMode(m.targetId, {1280, 1024, 32, 60});
    }
    if (!Meet(context)) context.Fail("the other side went away");
    if (!link.host) {
      const bool followed = tdlink::testing::PollUntil(
          [] { return user32::DisplayModel::OfComputer().Snapshot().monitors.at(0).now.mode == user32::DisplayMode{1280, 1024, 32, 60}; },
          tdlink::system_testing::kDeadline);
      context.Result("first monitor after the mode change", followed ? "1280x1024" : "unchanged");
      context.Result("picture after the mode change",
                     WatchThePicture(kPictureMovedTo, "tdapix_controller_picture_after_mode_change.png"));
    }
    if (!Meet(context)) context.Fail("the other side went away");
    // A quarter turn of the virtual monitor, at 1024 x 768: its turned 768 x 1024 picture is
    // centred on the controller computer's monitor in the smallest of its modes that holds it,
    // and the picture on it stands as it stands on the USB-host computer's desktop.
    if (link.host) {
      windows.Run<BOOL>([picture] {
        return SetWindowPos(picture, nullptr, 1920 + kPictureAt.x, kPictureAt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      });
      for (const user32::DisplayMonitor& m : VirtualMonitors()) {
        if (m.now.position.x != 1920) continue;
        user32::DisplayModel::OfComputer().SetMode(m.targetId, {1024, 768, 32, 60});
        user32::DisplayModel::OfComputer().SetRotation(m.targetId, user32::kRotation90);
      }
    }
    if (!Meet(context)) context.Fail("the other side went away");
    if (!link.host) {
      const POINT centred{(1280 - 768) / 2 + kPictureAt.x, kPictureAt.y};
      context.Result("picture turned", WatchThePicture(centred, "tdapix_controller_picture_turned.png"));
    }
    if (!Meet(context)) context.Fail("the other side went away");
    if (kPullTheCable) PullTheCableAndPlugItBack(context, link, windows, objects, picture, before, schemeBefore);
    if (picture != nullptr) windows.Run<BOOL>([picture] { return DestroyWindow(picture); });
    if (objects != nullptr && objects->device != nullptr) {
      if (!link.host) objects->device->SetLinkMode(0);
      if (!objects->log.WaitFor({TD_MESSAGE_LINK_MODE_CHANGED, 0})) context.Fail("no return to mode 0");
    }
    if (link.host) {
      const bool gone = tdlink::testing::PollUntil([] { return VirtualMonitors().empty(); },
                                                   tdlink::system_testing::kDeadline);
      context.Result("virtual monitors after", gone ? "gone" : "still there");
    } else {
      const bool released = tdlink::testing::PollUntil([] { return tdap::ViewerWindowCount() == 0; },
                                                       tdlink::system_testing::kDeadline);
      context.Result("viewers after", released ? "released" : "still there");
      context.Result("cursor", windows.CursorCount() >= 0 ? "visible" : "hidden");
    }
    context.Result("configuration after", Placements() == before ? "as before" : "changed");
    if (!Meet(context)) context.Fail("the other side went away");
  }
  LetTheLinkGo(context, windows, objects, true);
  numbering.reset();
  tdap::DetachLibrary();
}

TD_COMPUTER_SCENARIO(HostSharesDisplays) {
  return tdlink::system_testing::RunLinkSide(context, true, ShareDisplays<true, false>, false);
}
TD_COMPUTER_SCENARIO(ControllerSharesDisplays) {
  return tdlink::system_testing::RunLinkSide(context, false, ShareDisplays<true, false>, false);
}
TD_COMPUTER_SCENARIO(HostSharesDisplaysRaw) {
  return tdlink::system_testing::RunLinkSide(context, true, ShareDisplays<false, false>, false);
}
TD_COMPUTER_SCENARIO(ControllerSharesDisplaysRaw) {
  return tdlink::system_testing::RunLinkSide(context, false, ShareDisplays<false, false>, false);
}
TD_COMPUTER_SCENARIO(HostSharesDisplaysCablePulled) {
  return tdlink::system_testing::RunLinkSide(context, true, ShareDisplays<true, true>, false);
}
TD_COMPUTER_SCENARIO(ControllerSharesDisplaysCablePulled) {
  return tdlink::system_testing::RunLinkSide(context, false, ShareDisplays<true, true>, false);
}

// To the right of the USB-host computer's 1920-wide desktop, with the modes announced: the 1.3
// EDID without range limits as it is, the other one synthetic.
constexpr const char* kVirtualMonitors =
    "1920,0 1024x768@60 1280x1024@60 1920x1080@60 (TD Monitor 1, other limits) / "
    "3840,0 1024x768@60 1280x1024@60 (Tandor-01, link limits)";

// The clock of both computers runs slower than the link tests' usual pace: the system's own
// limits (a frame message has 10 s to go out, a peer 5.2 s to answer a mode change) must not be
// outrun by a loaded machine moving a full screen of raw pixels, or leaving its mode.
constexpr double kDisplaySharingTimeScale = 2;

platform::machine::TwoComputerOutcome RunDisplaySharing(const std::string& variant) {
  using namespace tdlink::system_testing;
  ComputersFolder folder;
  LinkSide host = HostSide(), controller = ControllerSide();
  host.timeScale = controller.timeScale = kDisplaySharingTimeScale;
  return platform::machine::RunTwoComputers(
      {"TDHOST", "HostSharesDisplays" + variant, folder.Write("TDHOST", host)},
      {"TDCTRL", "ControllerSharesDisplays" + variant, folder.Write("TDCTRL", controller)},
      std::chrono::seconds(300));
}

// What every variant shows: the pictures, the mode change and both computers as before at the end.
void ExpectSharedAndGivenBack(platform::machine::TwoComputerOutcome& outcome) {
  auto& host = outcome.first.results;
  auto& controller = outcome.second.results;
  EXPECT_EQ(host["virtual monitors"], kVirtualMonitors);
  EXPECT_EQ(host["desktop arranged"], "yes");
  EXPECT_EQ(controller["viewers"], "2");
  for (const char* picture : {"picture", "picture moved", "picture after the mode change", "picture turned"})
    EXPECT_EQ(controller[picture], "exact") << picture;
  EXPECT_EQ(controller["first monitor after the mode change"], "1280x1024");
  EXPECT_EQ(host["virtual monitors after"], "gone");
  EXPECT_EQ(controller["viewers after"], "released");
  EXPECT_EQ(controller["cursor"], "visible");
  for (auto* side : {&outcome.first, &outcome.second}) {
    EXPECT_EQ(side->results["configuration after"], "as before") << side->computerName;
    EXPECT_EQ(side->results["shutdown"], "clean") << side->computerName;
  }
}

// With JPEG ("Jpeg") the picture comes close first and exact after the raw resend; without it
// ("Raw") exact at once.
class TdapDisplaySharing : public ::testing::TestWithParam<bool> {};

TEST_P(TdapDisplaySharing, TheControllersMonitorsAppearRightOfTheUsbHostsAndBothConfigurationsComeBack) {
  auto outcome = RunDisplaySharing(GetParam() ? "" : "Raw");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  ExpectSharedAndGivenBack(outcome);
  if (!GetParam()) {
    EXPECT_EQ(outcome.second.results["first close picture"], "0.00");
  }
}

INSTANTIATE_TEST_SUITE_P(JpegOrRaw, TdapDisplaySharing, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Jpeg" : "Raw"; });

// The cable pulled out after the quarter turn and plugged back: both computers as before the
// link in between, and the virtual monitors, their arrangement and the picture back afterwards.
TEST(TdapDisplaySharingCablePulled, BothComputersAreGivenBackAndTheDesktopIsSharedAgainAfterThePlugBack) {
  auto outcome = RunDisplaySharing("CablePulled");
  ASSERT_TRUE(outcome.Passed()) << outcome.Describe();
  ExpectSharedAndGivenBack(outcome);
  auto& host = outcome.first.results;
  auto& controller = outcome.second.results;
  EXPECT_EQ(host["virtual monitors after the pull"], "gone");
  EXPECT_EQ(host["picture window after the pull"], "on the main display");
  EXPECT_EQ(controller["viewers after the pull"], "released");
  EXPECT_EQ(controller["cursor after the pull"], "visible");
  EXPECT_EQ(controller["power scheme in mode 2"], "another");
  EXPECT_EQ(controller["power scheme after the pull"], "restored");
  EXPECT_EQ(host["virtual monitors after the plug-back"], kVirtualMonitors);
  EXPECT_EQ(host["desktop arranged after the plug-back"], "yes");
  EXPECT_EQ(controller["viewers after the plug-back"], "2");
  EXPECT_EQ(controller["picture after the plug-back"], "exact");
  for (auto* side : {&outcome.first, &outcome.second})
    EXPECT_EQ(side->results["configuration after the pull"], "as before") << side->computerName;
}

}  // namespace
