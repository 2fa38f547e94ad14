// A HID keyboard collection's reports become key messages: the HID keyboard driver turns them into
// records for the keyboard class device above it, which the raw input thread reads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/classdrv/hidclass/tests/test_hid_minidriver.h"
#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/classdrv/kbdhid/hid_keyboard_driver.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/user32/keyboard_input.h"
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

class HidKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
    platform::win32::user32::StartRawInputThread();
    hid_minidriver::Load();
    ASSERT_EQ(hid_minidriver::PlugDevice(&path_), STATUS_SUCCESS);
    window_ = std::make_unique<user32_test::WindowThread>(
        [this] {
          HWND hwnd = user32_test::MakeWindow(&handler_, u"", nullptr, WS_POPUP | WS_VISIBLE);
          SetForegroundWindow(hwnd);
          SetFocus(hwnd);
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

  std::u16string path_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back(Seen{message, wParam, lParam});
    }
    return std::nullopt;
  };
  std::unique_ptr<user32_test::WindowThread> window_;
};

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

}  // namespace
