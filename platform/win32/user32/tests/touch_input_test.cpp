// A touch screen collection of a HID minidriver drives the pointer: its reports go through the
// class driver to the raw input thread, whose touch client records where each contact landed and
// presses, moves and releases the left button where the first contact is.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/classdrv/hidclass/hidclass_api.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/module_loader.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/win32/setupapi/device_info_set.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/monitors.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/pointer_devices.h"
#include "platform/win32/user32/raw_input_devices.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "platform/win32/user32/raw_input_thread.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/touch_screen_input.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/condition_poll.h"

namespace {

using namespace platform::kernel::pnp;
using platform::win32::user32::TouchLanding;
using platform::win32::user32::TouchLandings;

struct Seen {
  UINT message;
  LPARAM lParam;
};

class TouchInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    platform::win32::user32::DisplayModel::OfComputer().Reset(platform::win32::user32::DefaultDisplaySetup());
    platform::win32::user32::ClearTouchLandings();
    hid_minidriver::Load();
    platform::win32::user32::StartRawInputThread();
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    // Reports reach the opens a collection has: the touch client's must be there first.
    ASSERT_TRUE(tdlink::testing::PollUntil([] { return platform::win32::user32::OpenTouchScreens() == 1; },
                                           std::chrono::seconds(30)));
    screen_ = platform::win32::user32::WindowStation::OfComputer().ScreenSize();
    window_ = std::make_unique<user32_test::WindowThread>([this] {
      HWND hwnd = user32_test::MakeWindow(&handler_, u"", nullptr, WS_POPUP | WS_VISIBLE);
      SetWindowPos(hwnd, nullptr, 0, 0, screen_.cx, screen_.cy, SWP_NOZORDER);
      SetForegroundWindow(hwnd);
      return hwnd;
    });
    window_->Release();
  }
  void TearDown() override {
    window_->Quit();
    for (const std::u16string& link : TouchLinks()) platform::win32::user32::SetDigitizerMapping(link, RECT{});
    platform::win32::user32::StopRawInputThread();
    UnplugRootDevice(path_);
    WaitForPnpIdle();
    hid_minidriver::Unload();
    platform::win32::user32::DisplayModel::OfComputer().Reset(platform::win32::user32::DefaultDisplaySetup());
    platform::kernel::SetWindowsVersion(6, 1);
  }

  // One contact of the touch screen (input report 2), logical 0..0x7FFF on both axes.
  static std::vector<UCHAR> Contact(bool tip, UCHAR id, USHORT x, USHORT y) {
    return {2, static_cast<UCHAR>(tip ? 3 : 2), id, static_cast<UCHAR>(x), static_cast<UCHAR>(x >> 8), static_cast<UCHAR>(y),
            static_cast<UCHAR>(y >> 8), 0, 0, 0, 0, 0, 0, 1};
  }

  std::vector<Seen> WaitFor(UINT message) {
    std::vector<Seen> some;
    tdlink::testing::PollUntil(
        [&] {
          std::lock_guard<std::mutex> guard(lock_);
          some.clear();
          for (const Seen& s : seen_)
            if (s.message == message) some.push_back(s);
          return !some.empty();
        },
        std::chrono::seconds(30));
    return some;
  }

  static std::vector<std::u16string> TouchLinks() {
    std::vector<std::u16string> links;
    PWSTR list = nullptr;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(&GUID_DEVINTERFACE_HID, nullptr, 0, &list))) return links;
    for (PWSTR p = list; *p != 0; p += std::char_traits<char16_t>::length(p) + 1)
      if (std::u16string(p).find(u"Col02") != std::u16string::npos) links.emplace_back(p);
    ExFreePool(list);
    return links;
  }

  std::vector<TouchLanding> WaitForLandings(size_t count) {
    std::vector<TouchLanding> landed;
    tdlink::testing::PollUntil([&] { return (landed = TouchLandings()).size() >= count; }, std::chrono::seconds(30));
    return landed;
  }

  std::u16string path_;
  SIZE screen_{};
  std::mutex lock_;
  std::vector<Seen> seen_;
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back(Seen{message, lParam});
    }
    return std::nullopt;
  };
  std::unique_ptr<user32_test::WindowThread> window_;
};

TEST_F(TouchInputTest, AContactLandsOnTheScreenAndPressesWhereItTouches) {
  // The middle of the logical range is the middle of the screen.
  hid_minidriver::PushInputReport(Contact(true, 3, 0x4000, 0x2000));
  std::vector<TouchLanding> landed = WaitForLandings(1);
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].contactId, 3u);
  EXPECT_TRUE(landed[0].tip);
  LONG x = static_cast<LONG>(0x4000LL * (screen_.cx - 1) / 0x7FFF);
  LONG y = static_cast<LONG>(0x2000LL * (screen_.cy - 1) / 0x7FFF);
  EXPECT_EQ(landed[0].point.x, x);
  EXPECT_EQ(landed[0].point.y, y);
  std::vector<Seen> downs = WaitFor(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].lParam, MAKELPARAM(x, y));

  hid_minidriver::PushInputReport(Contact(false, 3, 0x4000, 0x2000));
  EXPECT_EQ(WaitFor(WM_LBUTTONUP).size(), 1u);
  EXPECT_FALSE(WaitForLandings(2)[1].tip);
}

TEST_F(TouchInputTest, AMappedDigitizerLandsInItsArea) {
  std::vector<std::u16string> links = TouchLinks();
  ASSERT_EQ(links.size(), 1u);
  platform::win32::user32::SetDigitizerMapping(links[0], RECT{100, 50, 301, 151});
  hid_minidriver::PushInputReport(Contact(true, 1, 0x7FFF, 0));
  std::vector<TouchLanding> landed = WaitForLandings(1);
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].point.x, 300);
  EXPECT_EQ(landed[0].point.y, 50);
  platform::win32::user32::SetDigitizerMapping(links[0], RECT{});
}

TEST_F(TouchInputTest, TheTouchScreenIsAPointerDeviceThatMapsToTheMonitor) {
  UINT32 count = 0;
  ASSERT_TRUE(GetPointerDevices(&count, nullptr));
  ASSERT_EQ(count, 1u);
  POINTER_DEVICE_INFO info{};
  UINT32 none = 0;
  EXPECT_FALSE(GetPointerDevices(&none, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetPointerDevices(&count, &info));
  EXPECT_EQ(info.pointerDeviceType, POINTER_DEVICE_TYPE_TOUCH);
  EXPECT_EQ(info.maxActiveContacts, 10) << "the Contact Count's logical maximum";
  EXPECT_EQ(std::u16string(info.productString), u"Test Touch Keyboard");
  EXPECT_EQ(info.monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)) << "a real monitor: the primary";
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  EXPECT_TRUE(GetMonitorInfoW(info.monitor, &monitor));
  RECT device{}, display{};
  ASSERT_TRUE(GetPointerDeviceRects(info.device, &device, &display));
  EXPECT_EQ(device.right, 0x7FFF);
  EXPECT_EQ(display.right, screen_.cx);

  // Windows 8 callers find the mapping call by name or, failing that, by its ordinal.
  HMODULE user32 = GetModuleHandleW(u"user32.dll");
  ASSERT_NE(user32, nullptr);
  FARPROC byName = GetProcAddress(user32, "NtUserSetDisplayMapping");
  FARPROC byOrdinal = GetProcAddress(user32, MAKEINTRESOURCEA(2532));
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(byName, byOrdinal);
  platform::win32::user32::SetDigitizerMapping(TouchLinks()[0], RECT{10, 10, 20, 20});
  ASSERT_TRUE(GetPointerDeviceRects(info.device, &device, &display));
  EXPECT_EQ(display.left, 10);
  ASSERT_TRUE(NtUserSetDisplayMapping(info.device, info.monitor));
  ASSERT_TRUE(GetPointerDeviceRects(info.device, &device, &display));
  EXPECT_EQ(display.left, 0);
  EXPECT_EQ(display.right, screen_.cx);
  EXPECT_FALSE(NtUserSetDisplayMapping(reinterpret_cast<HANDLE>(0x77), info.monitor));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(NtUserSetDisplayMapping(info.device, reinterpret_cast<HMONITOR>(0x77)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Two monitors: the second (1280x1024) to the right of the 1920x1080 primary.
class TouchMonitorMappingTest : public TouchInputTest {
 protected:
  void SetUp() override {
    TouchInputTest::SetUp();
    platform::win32::user32::DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    UINT32 count = 1;
    ASSERT_TRUE(GetPointerDevices(&count, &device_));
  }
  RECT DisplayRect() {
    RECT logical{}, display{};
    EXPECT_TRUE(GetPointerDeviceRects(device_.device, &logical, &display));
    return display;
  }
  static HMONITOR Second() { return MonitorFromPoint(POINT{1930, 10}, MONITOR_DEFAULTTONULL); }
  // Where a contact at the logical corner (x, y) lands.
  POINT Landing(USHORT x, USHORT y) {
    size_t before = TouchLandings().size();
    hid_minidriver::PushInputReport(Contact(true, 1, x, y));
    hid_minidriver::PushInputReport(Contact(false, 1, x, y));
    std::vector<TouchLanding> landed = WaitForLandings(before + 2);
    return landed.size() > before ? landed[before].point : POINT{-99999, -99999};
  }
  static void Broadcast() {
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0,
                                    reinterpret_cast<LPARAM>(u"TabletPCDigitizerMappingChanged"), SMTO_ABORTIFHUNG, 200,
                                    nullptr));
  }
  // The device path programs see for the touch screen, from the raw input device list.
  static std::u16string ProgramPath() {
    RAWINPUTDEVICELIST list[4] = {};
    UINT count = 4;
    UINT n = GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST));
    for (UINT i = 0; i < n && n != static_cast<UINT>(-1); ++i) {
      if (list[i].dwType != RIM_TYPEHID) continue;
      WCHAR name[260] = {};
      UINT chars = 260;
      if (GetRawInputDeviceInfoW(list[i].hDevice, RIDI_DEVICENAME, name, &chars) > 0) return name;
    }
    return {};
  }
  static std::u16string MonitorPathOf(ULONG targetId) {
    for (const auto& m : platform::win32::user32::DisplayModel::OfComputer().Snapshot().monitors)
      if (m.targetId == targetId) return MonitorInterfacePath(m.hardwareId, m.instanceId);
    return {};
  }
  static void WriteMappingValue(const std::u16string& name, const std::u16string& monitorPath) {
    namespace registry = platform::kernel::registry;
    registry::Key key;
    ASSERT_EQ(registry::CreateKeyPath(registry::RootKey(), platform::win32::user32::kDigitizerMappingKey, &key),
              STATUS_SUCCESS);
    ASSERT_EQ(registry::SetValue(key, name, REG_SZ, monitorPath.c_str(), (monitorPath.size() + 1) * sizeof(WCHAR)),
              STATUS_SUCCESS);
  }

  POINTER_DEVICE_INFO device_{};
};

// Unmapped, the digitizer covers the primary; mapped to the second monitor its contacts land
// there, and follow that monitor when it moves; the pointer goes where they land.
TEST_F(TouchMonitorMappingTest, AMappedDigitizerLandsOnItsMonitorWhereverThatIs) {
  EXPECT_EQ(DisplayRect().right, 1920);
  EXPECT_EQ(Landing(0x7FFF, 0x7FFF).x, 1919);
  ASSERT_NE(Second(), nullptr);
  ASSERT_TRUE(NtUserSetDisplayMapping(device_.device, Second()));
  RECT display = DisplayRect();
  EXPECT_EQ(display.left, 1920);
  EXPECT_EQ(display.right, 3200);
  EXPECT_EQ(display.bottom, 1024);
  UINT32 count = 1;
  ASSERT_TRUE(GetPointerDevices(&count, &device_));
  EXPECT_EQ(device_.monitor, Second());
  POINT corner = Landing(0x7FFF, 0x7FFF);
  EXPECT_EQ(corner.x, 3199);
  EXPECT_EQ(corner.y, 1023);
  POINT cursor{};
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return GetCursorPos(&cursor) && cursor.x == 3199 && cursor.y == 1023; },
                                         std::chrono::seconds(30)))
      << cursor.x << "," << cursor.y;

  ASSERT_EQ(platform::win32::user32::DisplayModel::OfComputer().SetPosition(display_test::kSecond, POINT{-1280, 0}),
            static_cast<DWORD>(ERROR_SUCCESS));
  POINT origin = Landing(0, 0);
  EXPECT_EQ(origin.x, -1280);
  EXPECT_EQ(origin.y, 0);
}

// Absolute input spans the primary monitor, or with MOUSEEVENTF_VIRTUALDESK the whole virtual
// screen; the touch client moves the pointer onto another monitor so.
TEST_F(TouchMonitorMappingTest, AbsoluteInputOverTheVirtualDeskSpansEveryMonitor) {
  struct Case {
    DWORD extra;
    LONG x, y;
  } cases[] = {{0, 1919, 1079}, {MOUSEEVENTF_VIRTUALDESK, 3199, 1079}};
  for (const Case& c : cases) {
    INPUT corner{};
    corner.type = INPUT_MOUSE;
    corner.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | c.extra;
    corner.mi.dx = 65535;
    corner.mi.dy = 65535;
    ASSERT_EQ(SendInput(1, &corner, sizeof corner), 1u);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, c.x) << c.extra;
    EXPECT_EQ(p.y, c.y) << c.extra;
  }
}

// Windows 7 keeps the mapping in the registry: a value naming the digitizer's device path (after
// a prefix) holds the monitor's; it is taken when the digitizer arrives and again when a program
// broadcasts that the mappings changed. Windows 8 does not read it.
TEST_F(TouchMonitorMappingTest, TheRegistryMappingIsTakenOnArrivalAndOnTheBroadcast) {
  // The touch control names the digitizer by its pointer device's name.
  WCHAR name[260] = {};
  UINT chars = 260;
  ASSERT_GT(GetRawInputDeviceInfoW(device_.device, RIDI_DEVICENAME, name, &chars), 0u);
  std::u16string device = name;
  EXPECT_EQ(device, ProgramPath()) << "the same collection as in the raw input device list";
  ASSERT_EQ(device.rfind(u"\\\\?\\HID#", 0), 0u) << platform::NarrowUtf16(device);
  WriteMappingValue(u"20-" + device, MonitorPathOf(display_test::kSecond));
  EXPECT_EQ(DisplayRect().left, 0) << "not read before it is announced";
  Broadcast();
  EXPECT_EQ(DisplayRect().left, 1920);
  EXPECT_EQ(Landing(0, 0).x, 1920);

  // A value naming no monitor present changes nothing; one naming the primary maps back.
  WriteMappingValue(u"20-" + device, u"\\\\?\\DISPLAY#NONE#1&2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  Broadcast();
  EXPECT_EQ(DisplayRect().left, 1920);
  WriteMappingValue(u"20-" + device, MonitorPathOf(display_test::kFirst));
  Broadcast();
  EXPECT_EQ(DisplayRect().left, 0);

  // A digitizer that arrives takes its value at once.
  WriteMappingValue(u"20-" + device, MonitorPathOf(display_test::kSecond));
  platform::win32::user32::StopRawInputThread();
  platform::win32::user32::StartRawInputThread();
  ASSERT_TRUE(tdlink::testing::PollUntil([] { return platform::win32::user32::OpenTouchScreens() == 1; },
                                         std::chrono::seconds(30)));
  UINT32 count = 1;
  ASSERT_TRUE(GetPointerDevices(&count, &device_));
  EXPECT_EQ(DisplayRect().left, 1920);

  platform::kernel::SetWindowsVersion(6, 2);
  WriteMappingValue(u"20-" + device, MonitorPathOf(display_test::kFirst));
  Broadcast();
  EXPECT_EQ(DisplayRect().left, 1920) << "Windows 8 keeps its mappings elsewhere";
}

// A program restarts a touch collection as the touch control does: found among the HID
// interfaces, disabled and enabled through setup; the touch client lets it go and reads it again.
TEST_F(TouchInputTest, SetupRestartsATouchCollectionFoundByItsInterface) {
  platform::kernel::SetProcessUserIsAdministrator(true);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA touch{};
  bool found = false;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_HID, i, &item); ++i) {
    alignas(8) BYTE buffer[600] = {};
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer);
    detail->cbSize = 8;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, sizeof buffer, nullptr, &device)) continue;
    if (std::u16string(detail->DevicePath).find(u"Col02") == std::u16string::npos) continue;
    touch = device;
    found = true;
  }
  ASSERT_TRUE(found);
  auto change = [&](DWORD stateChange) {
    SP_PROPCHANGE_PARAMS params{{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, stateChange, DICS_FLAG_CONFIGSPECIFIC, 0};
    return SetupDiSetClassInstallParamsW(set, &touch, &params.ClassInstallHeader, sizeof params) &&
           SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &touch);
  };
  ASSERT_TRUE(change(DICS_DISABLE)) << GetLastError();
  EXPECT_TRUE(tdlink::testing::PollUntil([] { return platform::win32::user32::OpenTouchScreens() == 0; },
                                         std::chrono::seconds(30)));
  UINT32 count = 5;
  ASSERT_TRUE(GetPointerDevices(&count, nullptr));
  EXPECT_EQ(count, 0u) << "a touch screen that went is no pointer device";
  ASSERT_TRUE(change(DICS_ENABLE)) << GetLastError();
  ASSERT_TRUE(tdlink::testing::PollUntil([] { return platform::win32::user32::OpenTouchScreens() == 1; },
                                         std::chrono::seconds(30)));
  hid_minidriver::PushInputReport(Contact(true, 1, 0, 0));
  EXPECT_EQ(WaitForLandings(1).size(), 1u) << "the collection is read again";
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
