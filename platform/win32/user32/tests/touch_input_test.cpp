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
#include "platform/win32/user32/pointer_devices.h"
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
    platform::win32::user32::StopRawInputThread();
    UnplugRootDevice(path_);
    WaitForPnpIdle();
    hid_minidriver::Unload();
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
  EXPECT_EQ(info.monitor, platform::win32::user32::MonitorOfScreen());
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
}

}  // namespace
