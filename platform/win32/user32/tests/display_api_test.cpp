// The display functions of user32 over the display model, in the kernel's own process: the
// Windows 7 configuration, the older device functions and the monitor functions describing the
// same two monitors; SetDisplayConfig's topologies and supplied configurations; the rules of
// ChangeDisplaySettingsExW; and a computer of Windows XP without the configuration functions and
// with a mirror device for a duplicate.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/registry_hive.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/text_output.h"
#include "testkit/image_compare.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "platform/win32/user32/compositor.h"
#include "platform/win32/user32/display_config.h"
#include "platform/win32/user32/display_devices.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/display_targets.h"
#include "platform/win32/user32/monitors.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "platform/win32/user32/tests/message_recorder.h"
#include "platform/win32/user32/window_messages.h"

namespace {

namespace registry = platform::kernel::registry;
using namespace platform::win32::user32;
using display_test::kFirst;
using display_test::kSecond;
using display_test::PaintedWindow;

struct Configuration {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  DISPLAYCONFIG_TOPOLOGY_ID topology = 0;
};

Configuration Query(UINT32 flags) {
  Configuration c;
  UINT32 pathCount = 0, modeCount = 0;
  EXPECT_EQ(GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount), ERROR_SUCCESS);
  c.paths.resize(pathCount);
  c.modes.resize(modeCount);
  EXPECT_EQ(QueryDisplayConfig(flags, &pathCount, c.paths.data(), &modeCount, c.modes.data(),
                               flags == QDC_DATABASE_CURRENT ? &c.topology : nullptr),
            ERROR_SUCCESS);
  c.paths.resize(pathCount);
  c.modes.resize(modeCount);
  return c;
}

std::u16string SourceName(const DISPLAYCONFIG_PATH_INFO& path) {
  DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
  name.header = DISPLAYCONFIG_DEVICE_INFO_HEADER{DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof name,
                                                 path.sourceInfo.adapterId, path.sourceInfo.id};
  EXPECT_EQ(DisplayConfigGetDeviceInfo(&name.header), ERROR_SUCCESS);
  return name.viewGdiDeviceName;
}

DEVMODEW Settings(const std::u16string& device, DWORD which) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  EXPECT_TRUE(EnumDisplaySettingsW(device.c_str(), which, &dm));
  return dm;
}

DEVMODEW Mode(DWORD width, DWORD height, DWORD frequency = 60) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  dm.dmPelsWidth = width;
  dm.dmPelsHeight = height;
  dm.dmBitsPerPel = 32;
  dm.dmDisplayFrequency = frequency;
  return dm;
}

// What the system's own EDID lookup does with a monitor device path: "\\?\" off, '#' to '\' up
// to the interface class, under Enum.
std::u16string EdidKeyOf(const std::u16string& devicePath) {
  std::u16string rest = devicePath.substr(4, devicePath.find(u'{') - 5);
  for (char16_t& c : rest) c = c == u'#' ? u'\\' : c;
  return u"Machine\\System\\CurrentControlSet\\Enum\\" + rest + u"\\Device Parameters";
}

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT rect, LPARAM data) {
  reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data)->emplace_back(monitor, *rect);
  return TRUE;
}

std::vector<std::pair<HMONITOR, RECT>> Monitors() {
  std::vector<std::pair<HMONITOR, RECT>> monitors;
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors)));
  return monitors;
}

bool RectIs(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
  return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

class DisplayApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry::ResetHive();
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    SetCursorPos(0, 1079);
  }
  void TearDown() override { DisplayModel::OfComputer().Reset(DefaultDisplaySetup()); }
};

TEST_F(DisplayApiTest, TheConfigurationTheDevicesAndTheMonitorsDescribeTheSameTwoMonitors) {
  Configuration active = Query(QDC_ONLY_ACTIVE_PATHS);
  ASSERT_EQ(active.paths.size(), 2u);
  EXPECT_EQ(active.modes.size(), 4u) << "a source and a target mode each";
  EXPECT_EQ(Query(QDC_ALL_PATHS).paths.size(), 2u) << "nothing is off";
  EXPECT_EQ(Query(QDC_DATABASE_CURRENT).topology, DISPLAYCONFIG_TOPOLOGY_EXTEND);

  std::vector<std::pair<HMONITOR, RECT>> monitors = Monitors();
  ASSERT_EQ(monitors.size(), 2u);
  for (size_t i = 0; i < active.paths.size(); ++i) {
    SCOPED_TRACE(i);
    const DISPLAYCONFIG_PATH_INFO& path = active.paths[i];
    EXPECT_EQ(path.targetInfo.id, i == 0 ? kFirst : kSecond);
    EXPECT_TRUE(path.targetInfo.targetAvailable);
    EXPECT_EQ(path.flags & DISPLAYCONFIG_PATH_ACTIVE, DISPLAYCONFIG_PATH_ACTIVE);
    const DISPLAYCONFIG_SOURCE_MODE& source = active.modes.at(path.sourceInfo.modeInfoIdx).sourceMode;
    const std::u16string device = SourceName(path);
    EXPECT_EQ(device, i == 0 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2");

    // The older form: the same device, settings and position.
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof dd;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, static_cast<DWORD>(i), &dd, 0));
    EXPECT_EQ(std::u16string(dd.DeviceName), device);
    EXPECT_EQ(dd.StateFlags & (DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE),
              i == 0 ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE : DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    EXPECT_EQ(std::u16string(dd.DeviceKey).find(u"\\Registry\\Machine\\System\\"), 0u);
    const DEVMODEW current = Settings(device, ENUM_CURRENT_SETTINGS);
    EXPECT_EQ(current.dmPelsWidth, source.width);
    EXPECT_EQ(current.dmPelsHeight, source.height);
    EXPECT_EQ(current.dmPosition.x, source.position.x);
    EXPECT_EQ(current.dmPosition.y, source.position.y);
    EXPECT_EQ(current.dmBitsPerPel, 32u);
    EXPECT_EQ(current.dmDisplayFrequency,
              active.modes.at(path.targetInfo.modeInfoIdx).targetMode.targetVideoSignalInfo.vSyncFreq.Numerator);

    // Its monitor, by both forms, with its EDID where the device path leads.
    DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
    target.header = DISPLAYCONFIG_DEVICE_INFO_HEADER{DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME, sizeof target,
                                                     path.targetInfo.adapterId, path.targetInfo.id};
    ASSERT_EQ(DisplayConfigGetDeviceInfo(&target.header), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(target.monitorFriendlyDeviceName), i == 0 ? u"TD Monitor 1" : u"TD Monitor 2");
    registry::Key parameters;
    registry::Value edid;
    ASSERT_EQ(registry::OpenKey(registry::RootKey(), EdidKeyOf(target.monitorDevicePath), &parameters), STATUS_SUCCESS);
    ASSERT_EQ(registry::QueryValue(parameters, u"EDID", &edid), STATUS_SUCCESS);
    EXPECT_EQ(edid.data.size(), 128u);
    DISPLAY_DEVICEW monitor{};
    monitor.cb = sizeof monitor;
    ASSERT_TRUE(EnumDisplayDevicesW(device.c_str(), 0, &monitor, EDD_GET_DEVICE_INTERFACE_NAME));
    EXPECT_EQ(std::u16string(monitor.DeviceID), std::u16string(target.monitorDevicePath));
    EXPECT_FALSE(EnumDisplayDevicesW(device.c_str(), 1, &monitor, 0));

    // The monitor functions.
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitors[i].first, reinterpret_cast<LPMONITORINFO>(&info)));
    EXPECT_EQ(std::u16string(info.szDevice), device);
    EXPECT_TRUE(RectIs(info.rcMonitor, source.position.x, source.position.y, source.position.x + LONG(source.width),
                       source.position.y + LONG(source.height)));
    EXPECT_EQ(info.dwFlags, i == 0 ? MONITORINFOF_PRIMARY : 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{source.position.x + 5, 5}, MONITOR_DEFAULTTONULL), monitors[i].first);
  }
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &dd, 0));

  DISPLAYCONFIG_ADAPTER_NAME adapter{};
  adapter.header = DISPLAYCONFIG_DEVICE_INFO_HEADER{DISPLAYCONFIG_DEVICE_INFO_GET_ADAPTER_NAME, sizeof adapter,
                                                    active.paths[0].targetInfo.adapterId, 0};
  ASSERT_EQ(DisplayConfigGetDeviceInfo(&adapter.header), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(adapter.adapterDevicePath).find(u"\\\\?\\PCI#VEN_1234&DEV_5678"), 0u);
  DISPLAYCONFIG_TARGET_PREFERRED_MODE preferred{};
  preferred.header = DISPLAYCONFIG_DEVICE_INFO_HEADER{DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE,
                                                      sizeof preferred, active.paths[1].targetInfo.adapterId, kSecond};
  ASSERT_EQ(DisplayConfigGetDeviceInfo(&preferred.header), ERROR_SUCCESS);
  EXPECT_EQ(preferred.width, 1280u);
  EXPECT_EQ(preferred.height, 1024u);

  // Off the monitors: by the rules of each MONITOR_DEFAULTTO.
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTOPRIMARY), monitors[0].first);
  EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTONEAREST), monitors[1].first);
  RECT mostlyRight{1800, 0, 2100, 100};
  EXPECT_EQ(MonitorFromRect(&mostlyRight, MONITOR_DEFAULTTONULL), monitors[1].first);
}

TEST_F(DisplayApiTest, QueriesAndDeviceInfoRefuseWhatTheyCannotAnswer) {
  UINT32 paths = 0, modes = 0;
  DISPLAYCONFIG_PATH_INFO path[2]{};
  DISPLAYCONFIG_MODE_INFO mode[4]{};
  DISPLAYCONFIG_TOPOLOGY_ID topology = 0;
  EXPECT_EQ(GetDisplayConfigBufferSizes(0, &paths, &modes), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetDisplayConfigBufferSizes(QDC_ALL_PATHS, nullptr, &modes), ERROR_INVALID_PARAMETER);
  paths = 1, modes = 4;
  EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, path, &modes, mode, nullptr), ERROR_INSUFFICIENT_BUFFER);
  paths = 2;
  EXPECT_EQ(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, path, &modes, mode, &topology), ERROR_INVALID_PARAMETER)
      << "a topology only with QDC_DATABASE_CURRENT";
  EXPECT_EQ(QueryDisplayConfig(QDC_DATABASE_CURRENT, &paths, path, &modes, mode, nullptr), ERROR_INVALID_PARAMETER);

  DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
  name.header = DISPLAYCONFIG_DEVICE_INFO_HEADER{DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof name - 2, LUID{}, 0};
  EXPECT_EQ(DisplayConfigGetDeviceInfo(&name.header), ERROR_INVALID_PARAMETER) << "a wrong size";
  name.header.size = sizeof name;
  EXPECT_EQ(DisplayConfigGetDeviceInfo(&name.header), ERROR_INVALID_PARAMETER) << "no adapter of that LUID";
  EXPECT_EQ(DisplayConfigGetDeviceInfo(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(DisplayApiTest, CloneThenExtendChangesWhatIsDrawnAndTellsEveryWindow) {
  user32_test::MessageRecordingWindow one({WM_DISPLAYCHANGE}), other({WM_DISPLAYCHANGE});
  PaintedWindow primaryCorner(RECT{100, 100, 200, 200}, 0xFFFF0000u);
  std::vector<RECT> changed;

  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_CLONE | SDC_APPLY), ERROR_SUCCESS);
  EXPECT_EQ(Query(QDC_DATABASE_CURRENT).topology, DISPLAYCONFIG_TOPOLOGY_CLONE);
  Configuration clone = Query(QDC_ONLY_ACTIVE_PATHS);
  ASSERT_EQ(clone.paths.size(), 2u);
  EXPECT_EQ(clone.paths[0].sourceInfo.id, clone.paths[1].sourceInfo.id) << "both show one source";
  EXPECT_EQ(Monitors().size(), 1u);
  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  EXPECT_EQ(DisplayTargetFrameBuffer(kSecond)->Pixels().Read(150, 150) & 0xFFFFFF, 0xFF0000u)
      << "the second monitor shows the primary's picture";

  ASSERT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_APPLY), ERROR_SUCCESS);
  EXPECT_EQ(Query(QDC_DATABASE_CURRENT).topology, DISPLAYCONFIG_TOPOLOGY_EXTEND);
  EXPECT_EQ(Monitors().size(), 2u);
  ASSERT_EQ(DisplayComposeTarget(kSecond, &changed), STATUS_SUCCESS);
  EXPECT_EQ(DisplayTargetFrameBuffer(kSecond)->Pixels().Read(150, 150) & 0xFFFFFF, kDesktopBackground)
      << "extended again, the second monitor shows its own part of the desktop";

  // Sent messages are served in order: once these are answered, so are the notifications.
  SendMessageW(one.Hwnd(), WM_NULL, 0, 0);
  SendMessageW(other.Hwnd(), WM_NULL, 0, 0);
  for (auto* window : {&one, &other}) {
    const std::vector<user32_test::SeenMessage> seen = window->Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(1280, 1024)) << "clone: the mode both share";
    EXPECT_EQ(seen[1].lParam, MAKELPARAM(1920, 1080));
    EXPECT_EQ(seen[1].wParam, 32u);
  }
}

TEST_F(DisplayApiTest, ASuppliedConfigurationIsTheWholeArrangementAndValidationChangesNothing) {
  Configuration c = Query(QDC_ONLY_ACTIVE_PATHS);
  DISPLAYCONFIG_SOURCE_MODE& second = c.modes.at(c.paths[1].sourceInfo.modeInfoIdx).sourceMode;
  const UINT32 applied = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_SAVE_TO_DATABASE | SDC_ALLOW_CHANGES;

  second.position = POINTL{1000, 0};  // over the primary
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(),
                             SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG),
            ERROR_BAD_CONFIGURATION);
  second.position = POINTL{-1280, 0};
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(),
                             SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG),
            ERROR_SUCCESS);
  EXPECT_EQ(Settings(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS).dmPosition.x, 1920) << "validation changes nothing";
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(), applied), ERROR_SUCCESS);
  EXPECT_EQ(Settings(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS).dmPosition.x, -1280);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);

  // A 1024x768 source on the second: its target mode says 60 Hz, as the monitor has it.
  second.width = 1024;
  second.height = 768;
  second.position = POINTL{-1024, 0};
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(), applied), ERROR_SUCCESS);
  EXPECT_EQ(Settings(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS).dmPelsWidth, 1024u);
  second.width = 1600;  // a size it lacks
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(), applied), ERROR_BAD_CONFIGURATION);

  // Only the primary's path given: the second goes off and shows among all paths as inactive.
  EXPECT_EQ(SetDisplayConfig(1, c.paths.data(), UINT32(c.modes.size()), c.modes.data(), applied), ERROR_SUCCESS);
  Configuration all = Query(QDC_ALL_PATHS);
  ASSERT_EQ(all.paths.size(), 2u);
  EXPECT_EQ(all.paths[1].targetInfo.id, kSecond);
  EXPECT_EQ(all.paths[1].flags, 0u);
  EXPECT_EQ(all.paths[1].sourceInfo.modeInfoIdx, DISPLAYCONFIG_PATH_MODE_IDX_INVALID);
  EXPECT_EQ(Query(QDC_DATABASE_CURRENT).topology, DISPLAYCONFIG_TOPOLOGY_INTERNAL);

  // Flags that ask for nothing, or for two things at once.
  EXPECT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDisplayConfig(0, nullptr, 0, nullptr, SDC_TOPOLOGY_EXTEND | SDC_TOPOLOGY_CLONE | SDC_APPLY),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDisplayConfig(2, c.paths.data(), UINT32(c.modes.size()), c.modes.data(), SDC_TOPOLOGY_EXTEND | SDC_APPLY),
            ERROR_INVALID_PARAMETER);
}

TEST_F(DisplayApiTest, ChangeDisplaySettingsChangesOnlyWhatItMayAndWhenItMay) {
  const std::u16string second = u"\\\\.\\DISPLAY2";
  const DEVMODEW before = Settings(second, ENUM_CURRENT_SETTINGS);
  auto unchanged = [&](const char* what) {
    const DEVMODEW now = Settings(second, ENUM_CURRENT_SETTINGS);
    EXPECT_EQ(now.dmPelsWidth, before.dmPelsWidth) << what;
    EXPECT_EQ(now.dmPosition.x, before.dmPosition.x) << what;
  };
  struct Case {
    const char* what;
    DEVMODEW mode;
    DWORD flags;
    LONG result;
  };
  DEVMODEW overlapping = Mode(1024, 768);
  overlapping.dmFields |= DM_POSITION;
  overlapping.dmPosition = POINTL{100, 0};
  const Case cases[] = {
      {"a mode the monitor lacks", Mode(1920, 1080), 0, DISP_CHANGE_BADMODE},
      {"a rate the monitor lacks", Mode(1024, 768, 75), CDS_UPDATEREGISTRY, DISP_CHANGE_BADMODE},
      {"a test of a mode it has", Mode(1024, 768), CDS_TEST, DISP_CHANGE_SUCCESSFUL},
      {"a test of a mode it lacks", Mode(1600, 900), CDS_TEST, DISP_CHANGE_BADMODE},
      {"over the primary", overlapping, 0, DISP_CHANGE_FAILED},
      {"CDS_NORESET without the registry", Mode(1024, 768), CDS_NORESET, DISP_CHANGE_BADFLAGS},
  };
  for (const Case& c : cases) {
    DEVMODEW mode = c.mode;
    EXPECT_EQ(ChangeDisplaySettingsExW(second.c_str(), &mode, nullptr, c.flags, nullptr), c.result) << c.what;
    unchanged(c.what);
  }
  DEVMODEW mode = Mode(1024, 768);
  EXPECT_EQ(ChangeDisplaySettingsExW(u"\\\\.\\DISPLAY9", &mode, nullptr, 0, nullptr), DISP_CHANGE_BADPARAM);

  // Written to the registry only, then applied with every other device's registry settings.
  EXPECT_EQ(ChangeDisplaySettingsExW(second.c_str(), &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr),
            DISP_CHANGE_SUCCESSFUL);
  unchanged("written to the registry only");
  EXPECT_EQ(Settings(second, ENUM_REGISTRY_SETTINGS).dmPelsWidth, 1024u);
  EXPECT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(Settings(second, ENUM_CURRENT_SETTINGS).dmPelsWidth, 1024u);
  EXPECT_EQ(Settings(second, ENUM_CURRENT_SETTINGS).dmPosition.x, 1920);

  // A change without the registry does not stay there; detaching takes the device off the desktop.
  DEVMODEW detach{};
  detach.dmSize = sizeof detach;
  detach.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  EXPECT_EQ(ChangeDisplaySettingsExW(second.c_str(), &detach, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &dd, 0));
  EXPECT_EQ(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0u);
  EXPECT_EQ(Settings(second, ENUM_CURRENT_SETTINGS).dmPelsWidth, 0u);
  EXPECT_EQ(Settings(second, ENUM_REGISTRY_SETTINGS).dmPelsWidth, 1024u);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);

  // Its modes, in order, and the end of them.
  DEVMODEW listed{};
  listed.dmSize = sizeof listed;
  ASSERT_TRUE(EnumDisplaySettingsW(second.c_str(), 1, &listed));
  EXPECT_EQ(listed.dmPelsWidth, 1024u);
  EXPECT_FALSE(EnumDisplaySettingsW(second.c_str(), 2, &listed));
}

TEST_F(DisplayApiTest, AScreenshotOfTheDesktopShowsEachMonitorWhereItLies) {
  ASSERT_EQ(DisplayModel::OfComputer().SetPosition(kSecond, POINT{1920, 28}), ERROR_SUCCESS);
  PaintedWindow left(RECT{200, 200, 700, 500}, 0xFF3060C0u);
  PaintedWindow across(RECT{1600, 300, 2400, 700}, 0xFFE0A020u);
  PaintedWindow right(RECT{2600, 100, 3100, 900}, 0xFF40A040u);
  HDC dc = GetWindowDC(across.hwnd);
  SetBkMode(dc, TRANSPARENT);
  const std::u16string text = u"one window across two monitors";
  TextOutW(dc, 20, 20, text.c_str(), static_cast<INT>(text.size()));
  ReleaseDC(across.hwnd, dc);

  const platform::machine::ScreenImage desktop = platform::machine::CaptureDesktop();
  tdlink::testing::SaveForViewing(desktop, "two_monitor_desktop.png");
  ASSERT_EQ(desktop.width, 3200);
  ASSERT_EQ(desktop.height, 1080);
  EXPECT_EQ(desktop.At(300, 300), 0x3060C0u);
  EXPECT_EQ(desktop.At(2300, 650), 0xE0A020u) << "the part on the second monitor";
  EXPECT_EQ(desktop.At(2700, 850), 0x40A040u);
  EXPECT_EQ(desktop.At(2700, 10), platform::machine::kNoMonitorColor) << "above the second monitor";
  EXPECT_EQ(desktop.At(2700, 1060), platform::machine::kNoMonitorColor) << "below it";
  EXPECT_EQ(platform::machine::CaptureScreen().width, 1920) << "the screen alone is the primary";
}

class OlderWindowsDisplayTest : public DisplayApiTest {
 protected:
  void SetUp() override {
    m_xp = std::make_unique<display_test::OlderWindowsComputer>();
    DisplayApiTest::SetUp();
  }
  void TearDown() override {
    DisplayApiTest::TearDown();
    m_xp.reset();
  }
  std::unique_ptr<display_test::OlderWindowsComputer> m_xp;
};

TEST_F(OlderWindowsDisplayTest, HasNoConfigurationFunctionsAndADuplicateIsAMirrorDevice) {
  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  ASSERT_NE(user32, nullptr);
  for (const char* name : {"GetDisplayConfigBufferSizes", "QueryDisplayConfig", "DisplayConfigGetDeviceInfo", "SetDisplayConfig"}) {
    EXPECT_EQ(GetProcAddress(user32, name), nullptr) << name;
  }
  EXPECT_NE(GetProcAddress(user32, "EnumDisplayDevicesW"), nullptr);

  DisplayTargetArrival arrival;
  arrival.targetId = 0x55443302;
  arrival.modes = {DisplayMode{1920, 1080, 32, 60}};
  arrival.duplicate = true;
  ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 2, &dd, 0));
  EXPECT_EQ(std::u16string(dd.DeviceName), u"\\\\.\\DISPLAYV1");
  EXPECT_EQ(std::u16string(dd.DeviceString), u"Korvel Tech. Display Driver.") << "the mirror driver's name";
  EXPECT_EQ(dd.StateFlags & (DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP),
            DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  EXPECT_EQ(std::u16string(dd.DeviceKey), DisplayTargetDeviceKey(arrival.targetId));
  EXPECT_EQ(Monitors().size(), 2u) << "a mirror device is no monitor of the desktop";
  const DEVMODEW mirror = Settings(u"\\\\.\\DISPLAYV1", ENUM_CURRENT_SETTINGS);
  EXPECT_EQ(mirror.dmPelsWidth, 1920u);
  EXPECT_EQ(mirror.dmPosition.x, 0);

  PaintedWindow corner(RECT{10, 10, 20, 20}, 0xFF00FF00u);
  std::vector<RECT> changed;
  ASSERT_EQ(DisplayComposeTarget(arrival.targetId, &changed), STATUS_SUCCESS);
  EXPECT_EQ(DisplayTargetFrameBuffer(arrival.targetId)->Pixels().Read(15, 15) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(DisplayModel::OfComputer().ApplyTopology(kTopologyClone, 0), ERROR_NOT_SUPPORTED);

  // An extending display that lacks the primary's mode cannot become a mirror device.
  DisplayTargetArrival small;
  small.targetId = 0x55443303;
  small.modes = {DisplayMode{1024, 768, 32, 60}};
  ASSERT_EQ(DisplayAddTarget(small), STATUS_SUCCESS);
  EXPECT_EQ(DisplaySetTargetDuplicate(small.targetId, true), STATUS_INVALID_PARAMETER);
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 3, &dd, 0));
  EXPECT_EQ(std::u16string(dd.DeviceName), u"\\\\.\\DISPLAY4");
  EXPECT_EQ(dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER, 0u);
}

}  // namespace
