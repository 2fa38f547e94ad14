// A HID keyboard's and a HID mouse's reports become key and mouse messages: the HID keyboard and
// mouse drivers turn them into records for the class devices above them, which the raw input
// thread reads.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/hidparse/hidusage_api.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/classdrv/kbdhid/hid_keyboard_driver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/raw_input_devices.h"
#include "platform/win32/user32/raw_input_thread.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "testkit/condition_poll.h"

namespace {

using namespace platform::kernel::pnp;

TEST(HidKeyRecords, UsagesBecomeScanCodeSetOneRecords) {
  struct Case {
    USHORT usage;
    USHORT code, flags;
  } cases[] = {
      {0x04, 0x1E, 0},      {0x1D, 0x2C, 0},      {0x27, 0x0B, 0},      {0x2D, 0x0C, 0},      {0x38, 0x35, 0},
      {0x45, 0x58, 0},      {0x4F, 0x4D, KEY_E0}, {0x52, 0x48, KEY_E0}, {0x49, 0x52, KEY_E0}, {0x4C, 0x53, KEY_E0},
      {0x4A, 0x47, KEY_E0}, {0x4D, 0x4F, KEY_E0}, {0x58, 0x1C, KEY_E0}, {0x54, 0x35, KEY_E0}, {0x62, 0x52, 0},
      {0xE0, 0x1D, 0},      {0xE4, 0x1D, KEY_E0}, {0xE6, 0x38, KEY_E0}, {0xE5, 0x36, 0},      {0x65, 0x5D, KEY_E0},
  };
  for (const Case& c : cases) {
    std::vector<KEYBOARD_INPUT_DATA> down = platform::classdrv::KeyRecordsOfUsage(c.usage, true);
    std::vector<KEYBOARD_INPUT_DATA> up = platform::classdrv::KeyRecordsOfUsage(c.usage, false);
    ASSERT_EQ(down.size(), 1u) << std::hex << c.usage;
    EXPECT_EQ(down[0].MakeCode, c.code) << std::hex << c.usage;
    EXPECT_EQ(down[0].Flags, c.flags) << std::hex << c.usage;
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].Flags, c.flags | KEY_BREAK) << std::hex << c.usage;
  }
  std::vector<KEYBOARD_INPUT_DATA> pause = platform::classdrv::KeyRecordsOfUsage(0x48, true);
  ASSERT_EQ(pause.size(), 2u);
  EXPECT_EQ(pause[0].Flags, KEY_E1);
  EXPECT_EQ(pause[0].MakeCode, 0x1D);
  EXPECT_EQ(pause[1].MakeCode, 0x45);
  EXPECT_TRUE(platform::classdrv::KeyRecordsOfUsage(0x48, false).empty());
  EXPECT_TRUE(platform::classdrv::KeyRecordsOfUsage(0x00, true).empty());
  EXPECT_TRUE(platform::classdrv::KeyRecordsOfUsage(0x01, true).empty()) << "roll-over is no key";
}

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A HID device of the test minidriver with the given report descriptor, and a focus window that
// has the mouse captured and logs the key, mouse and WM_INPUT messages it gets.
class HidStackTest : public ::testing::Test {
 protected:
  explicit HidStackTest(std::vector<UCHAR> descriptor = hid_test::KeyboardAndTouchScreen())
      : descriptor_(std::move(descriptor)) {}
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
    platform::win32::user32::StartRawInputThread();
    hid_minidriver::Load();
    hid_minidriver::SetReportDescriptor(descriptor_);
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    window_ = std::make_unique<user32_test::WindowThread>(
        [this] {
          HWND hwnd = user32_test::MakeWindow(&handler_, u"", nullptr, WS_POPUP | WS_VISIBLE);
          SetForegroundWindow(hwnd);
          SetFocus(hwnd);
          SetCapture(hwnd);
          RAWINPUTDEVICE mice{1, 2, 0, hwnd};
          RegisterRawInputDevices(&mice, 1, sizeof mice);
          return hwnd;
        },
        [] {
          MSG msg;
          while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
          }
        });
    window_->Release();
  }
  void TearDown() override {
    window_->Quit();
    UnplugRootDevice(path_);
    WaitForPnpIdle();
    platform::win32::user32::StopRawInputThread();
    hid_minidriver::Unload();
    platform::classdrv::TearDownInputDrivers();
  }

  std::vector<Seen> WaitFor(UINT message, size_t count) {
    std::vector<Seen> some;
    tdlink::testing::PollUntil(
        [&] {
          std::lock_guard<std::mutex> guard(lock_);
          some.clear();
          for (const Seen& s : seen_)
            if (s.message == message) some.push_back(s);
          return some.size() >= count;
        },
        std::chrono::seconds(30));
    return some;
  }

  std::vector<UCHAR> descriptor_;
  std::u16string path_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::vector<RAWMOUSE> raw_;  // the mouse records of the WM_INPUT messages
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
        message == WM_INPUT) {
      RAWINPUT raw{};
      UINT size = sizeof raw;
      if (message == WM_INPUT)
        GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER));
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back(Seen{message, wParam, lParam});
      if (message == WM_INPUT) raw_.push_back(raw.data.mouse);
    }
    return std::nullopt;
  };
  std::unique_ptr<user32_test::WindowThread> window_;
};

using HidKeyboardTest = HidStackTest;

TEST_F(HidKeyboardTest, KeyReportsBecomeKeyMessages) {
  // Left Shift and A, then Right Arrow added, then everything released.
  hid_minidriver::PushInputReport({1, 0x02, 0, 0x04, 0, 0, 0, 0, 0});
  hid_minidriver::PushInputReport({1, 0x02, 0, 0x04, 0x4F, 0, 0, 0, 0});
  hid_minidriver::PushInputReport({1, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<Seen> downs = WaitFor(WM_KEYDOWN, 3);
  std::vector<Seen> ups = WaitFor(WM_KEYUP, 3);
  ASSERT_EQ(downs.size(), 3u);
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(VK_SHIFT));
  EXPECT_EQ(downs[1].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(downs[1].lParam, 0x001E0001);
  EXPECT_EQ(downs[2].wParam, static_cast<WPARAM>(VK_RIGHT));
  EXPECT_EQ(downs[2].lParam, 0x014D0001) << "an extended key";
  std::vector<Seen> chars = WaitFor(WM_CHAR, 1);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(u'A'));
  EXPECT_EQ(ups.size(), 3u);
}

// Of the composite device's collections, the keyboard is listed as the keyboard of its class
// device and the touch screen as a HID device with its attributes and usage.
TEST_F(HidKeyboardTest, RawInputListsTheKeyboardAndTheTouchScreenCollection) {
  UINT count = 0;
  ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  ASSERT_EQ(count, 2u);
  RAWINPUTDEVICELIST list[2] = {};
  ASSERT_EQ(GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST)), 2u);
  std::map<DWORD, HANDLE> byType;
  for (const RAWINPUTDEVICELIST& entry : list) byType[entry.dwType] = entry.hDevice;
  ASSERT_EQ(byType.count(RIM_TYPEKEYBOARD), 1u);
  ASSERT_EQ(byType.count(RIM_TYPEHID), 1u);
  RID_DEVICE_INFO info{};
  info.cbSize = sizeof info;
  UINT size = sizeof info;
  ASSERT_EQ(GetRawInputDeviceInfoW(byType[RIM_TYPEHID], RIDI_DEVICEINFO, &info, &size), sizeof info);
  EXPECT_EQ(info.dwType, RIM_TYPEHID);
  EXPECT_EQ(info.hid.dwVendorId, 0x1234u);
  EXPECT_EQ(info.hid.dwProductId, 0x5678u);
  EXPECT_EQ(info.hid.dwVersionNumber, 0x0100u);
  EXPECT_EQ(info.hid.usUsagePage, HID_USAGE_PAGE_DIGITIZER);
  EXPECT_EQ(info.hid.usUsage, HID_USAGE_DIGITIZER_TOUCH_SCREEN);
  WCHAR name[256] = {};
  UINT chars = 256;
  ASSERT_GT(GetRawInputDeviceInfoW(byType[RIM_TYPEHID], RIDI_DEVICENAME, name, &chars), 0u);
  std::u16string text(name);
  EXPECT_EQ(text.rfind(u"\\\\?\\HID#VID_1234&PID_5678&Col02#", 0), 0u) << platform::NarrowUtf16(text);
  EXPECT_NE(text.find(u"{4d1e55b2-f16f-11cf-88cb-001111000030}"), std::u16string::npos) << platform::NarrowUtf16(text);
}

// Kinds added later leave the devices handed out before as they were.
TEST_F(HidKeyboardTest, KindsAddedLaterKeepTheDevicesHandedOutBefore) {
  RAWINPUTDEVICELIST list[2] = {};
  UINT count = 2;
  ASSERT_EQ(GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST)), 2u);
  for (USHORT i = 0; i < 16; ++i) {
    GUID none{0x7d1e55b2, 0xf16f, i, {0x88, 0xcb, 0, 0x11, 0x11, 0, 0, 0x30}};
    platform::win32::user32::AddRawInputDeviceKind({none, RIM_TYPEHID, nullptr});
  }
  for (const RAWINPUTDEVICELIST& entry : list) {
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    ASSERT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICEINFO, &info, &size), sizeof info);
    EXPECT_EQ(info.dwType, entry.dwType);
  }
  EXPECT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  EXPECT_EQ(count, 2u) << "no device of the added kinds";
}

class HidMouseTest : public HidStackTest {
 protected:
  HidMouseTest() : HidStackTest(hid_test::FiveButtonMouse()) {}

  std::vector<RAWMOUSE> RawRecords(size_t count) {
    WaitFor(WM_INPUT, count);
    std::lock_guard<std::mutex> guard(lock_);
    return raw_;
  }
};

// Each report is one record of the button transitions since the last, the motion and the wheel;
// buttons 4 and 5 reach the window as the X buttons, the wheel as WHEEL_DELTA per notch.
TEST_F(HidMouseTest, ReportsBecomeMoveButtonAndWheelRecordsAndMessages) {
  struct Step {
    std::vector<UCHAR> report;
    USHORT buttonFlags;
    SHORT wheel;
    LONG x, y;
  } steps[] = {
      {{2, 0x01, 5, 0xFD, 0}, MOUSE_LEFT_BUTTON_DOWN, 0, 5, -3},
      {{2, 0x19, 0, 0, 0}, MOUSE_BUTTON_4_DOWN | MOUSE_BUTTON_5_DOWN, 0, 0, 0},
      {{2, 0x08, 0x81, 0x7F, 1}, MOUSE_LEFT_BUTTON_UP | MOUSE_BUTTON_5_UP | MOUSE_WHEEL, 120, -127, 127},
      {{2, 0x00, 0, 0, 0xFE}, MOUSE_BUTTON_4_UP | MOUSE_WHEEL, -240, 0, 0},
      {{2, 0x06, 0, 0, 0}, MOUSE_RIGHT_BUTTON_DOWN | MOUSE_MIDDLE_BUTTON_DOWN, 0, 0, 0},
  };
  for (const Step& step : steps) hid_minidriver::PushInputReport(step.report);
  hid_minidriver::PushInputReport({2, 0x06, 0, 0, 0});  // nothing changed: no record
  hid_minidriver::PushInputReport({2, 0x00, 0, 0, 0});
  std::vector<RAWMOUSE> raw = RawRecords(std::size(steps) + 1);
  ASSERT_EQ(raw.size(), std::size(steps) + 1);
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(raw[i].usFlags, MOUSE_MOVE_RELATIVE) << i;
    EXPECT_EQ(raw[i].usButtonFlags, steps[i].buttonFlags) << i;
    if (steps[i].wheel != 0) {
      EXPECT_EQ(static_cast<SHORT>(raw[i].usButtonData), steps[i].wheel) << i;
    }
    EXPECT_EQ(raw[i].lLastX, steps[i].x) << i;
    EXPECT_EQ(raw[i].lLastY, steps[i].y) << i;
  }
  EXPECT_EQ(raw.back().usButtonFlags, MOUSE_RIGHT_BUTTON_UP | MOUSE_MIDDLE_BUTTON_UP);

  std::vector<Seen> xDowns = WaitFor(WM_XBUTTONDOWN, 2);
  std::vector<Seen> xUps = WaitFor(WM_XBUTTONUP, 2);
  std::vector<Seen> wheels = WaitFor(WM_MOUSEWHEEL, 2);
  ASSERT_EQ(xDowns.size(), 2u);
  EXPECT_EQ(HIWORD(xDowns[0].wParam), XBUTTON1);
  EXPECT_EQ(LOWORD(xDowns[0].wParam), MK_LBUTTON | MK_XBUTTON1);
  EXPECT_EQ(HIWORD(xDowns[1].wParam), XBUTTON2);
  EXPECT_EQ(LOWORD(xDowns[1].wParam), MK_LBUTTON | MK_XBUTTON1 | MK_XBUTTON2);
  ASSERT_EQ(xUps.size(), 2u);
  EXPECT_EQ(HIWORD(xUps[0].wParam), XBUTTON2) << "button 5 went up first";
  EXPECT_EQ(HIWORD(xUps[1].wParam), XBUTTON1);
  EXPECT_EQ(LOWORD(xUps[1].wParam), 0u);
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(wheels[0].wParam)), 120);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(wheels[1].wParam)), -240);
  EXPECT_EQ(WaitFor(WM_LBUTTONUP, 1).size(), 1u);
  EXPECT_EQ(WaitFor(WM_RBUTTONDOWN, 1).size(), 1u);
  EXPECT_EQ(WaitFor(WM_MBUTTONUP, 1).size(), 1u);
}

// The mouse class device's interface belongs to the collection; raw input lists it as a mouse of
// five buttons with a wheel, and the HID collection itself not again.
TEST_F(HidMouseTest, RawInputListsTheCollectionAsAFiveButtonWheelMouse) {
  UINT count = 0;
  ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  ASSERT_EQ(count, 1u);
  RAWINPUTDEVICELIST entry{};
  ASSERT_EQ(GetRawInputDeviceList(&entry, &count, sizeof(RAWINPUTDEVICELIST)), 1u);
  EXPECT_EQ(entry.dwType, RIM_TYPEMOUSE);
  RID_DEVICE_INFO info{};
  info.cbSize = sizeof info;
  UINT size = sizeof info;
  ASSERT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICEINFO, &info, &size), sizeof info);
  EXPECT_EQ(info.mouse.dwNumberOfButtons, 5u);
  EXPECT_EQ(info.mouse.dwId, static_cast<DWORD>(WHEELMOUSE_HID_HARDWARE));
  WCHAR name[256] = {};
  UINT chars = 256;
  ASSERT_GT(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICENAME, name, &chars), 0u);
  EXPECT_EQ(std::u16string(name).rfind(u"\\\\?\\HID#VID_1234&PID_5678#", 0), 0u) << platform::NarrowUtf16(name);
}

class HidAbsolutePointerTest : public HidStackTest {
 protected:
  HidAbsolutePointerTest() : HidStackTest(hid_test::AbsolutePointer()) {}
};

// An absolute pointer's X and Y are scaled from its logical range onto 0..65535.
TEST_F(HidAbsolutePointerTest, PositionsAreScaledOntoTheAbsoluteRange) {
  struct Case {
    USHORT x, y;
    LONG scaledX, scaledY;
  } cases[] = {{0, 0, 0, 0}, {500, 1000, 32767, 65535}, {1000, 250, 65535, 16383}, {1200, 0, 65535, 0}};
  for (const Case& c : cases)
    hid_minidriver::PushInputReport({0x01, static_cast<UCHAR>(c.x & 0xFF), static_cast<UCHAR>(c.x >> 8),
                                     static_cast<UCHAR>(c.y & 0xFF), static_cast<UCHAR>(c.y >> 8)});
  WaitFor(WM_INPUT, std::size(cases));
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(raw_.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(raw_[i].usFlags, MOUSE_MOVE_ABSOLUTE) << i;
    EXPECT_EQ(raw_[i].lLastX, cases[i].scaledX) << i;
    EXPECT_EQ(raw_[i].lLastY, cases[i].scaledY) << i;
  }
  EXPECT_EQ(raw_[0].usButtonFlags, MOUSE_LEFT_BUTTON_DOWN);
  EXPECT_EQ(raw_[1].usButtonFlags, 0u);
}

}  // namespace
