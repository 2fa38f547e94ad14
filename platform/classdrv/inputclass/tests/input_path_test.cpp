// A key pressed on the computer's PS/2 keyboard travels port, class device, the filters above it
// and the raw input thread's read to the focus window; a filter above the class device decides
// what the windows see: records it swallows reach none, records it inserts arrive as typed.
#include <gtest/gtest.h>
#include <kbdmou.h>
#include <wdm.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/hw/ps2/ps2_devices.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/raw_input_thread.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "testkit/condition_poll.h"
#include "testkit/pass_through_filter.h"
#include "testkit/scripted_user.h"

namespace {

using platform::ps2::Ps2Keyboard;
using platform::ps2::Ps2Mouse;

// ---- a filter above the keyboard class device: 'Q' (0x10) never passes, 'W' (0x11) brings an
// 'E' (0x12) with it ----
constexpr USHORT kSwallowed = 0x10;
constexpr USHORT kExpanding = 0x11;
constexpr USHORT kInserted = 0x12;

NTSTATUS EditRecords(PDEVICE_OBJECT, PIRP irp, PVOID) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  if (!NT_SUCCESS(irp->IoStatus.Status)) return STATUS_SUCCESS;
  auto* records = static_cast<PKEYBOARD_INPUT_DATA>(irp->AssociatedIrp.SystemBuffer);
  ULONG capacity = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length / sizeof(KEYBOARD_INPUT_DATA);
  std::vector<KEYBOARD_INPUT_DATA> kept;
  for (ULONG i = 0; i < irp->IoStatus.Information / sizeof(KEYBOARD_INPUT_DATA); ++i) {
    if (records[i].MakeCode == kSwallowed) continue;
    kept.push_back(records[i]);
    if (records[i].MakeCode == kExpanding) {
      kept.push_back(records[i]);
      kept.back().MakeCode = kInserted;
    }
  }
  if (kept.size() > capacity) kept.resize(capacity);
  std::memcpy(records, kept.data(), kept.size() * sizeof(KEYBOARD_INPUT_DATA));
  irp->IoStatus.Information = kept.size() * sizeof(KEYBOARD_INPUT_DATA);
  return STATUS_SUCCESS;
}

NTSTATUS FilterRead(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, EditRecords, nullptr, TRUE, TRUE, TRUE);
  return IoCallDriver(tdlink::testing::LowerOf(device), irp);
}

NTSTATUS RecordFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_READ] = FilterRead;
  return STATUS_SUCCESS;
}

void TranslatingPump() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A visible popup with the focus on a pumping thread of its own; it records the keyboard's and
// the mouse's messages.
class FocusWindow {
 public:
  FocusWindow() {
    thread_ = std::make_unique<user32_test::WindowThread>([this] {
      HWND hwnd = user32_test::MakeWindow(&handler_, u"", nullptr, WS_POPUP | WS_VISIBLE);
      SetWindowPos(hwnd, nullptr, 100, 100, 200, 200, SWP_NOZORDER);
      SetForegroundWindow(hwnd);
      SetFocus(hwnd);
      return hwnd;
    }, TranslatingPump);
    thread_->Release();
  }
  ~FocusWindow() { thread_->Quit(); }
  std::vector<Seen> Log() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  // Waits until `count` messages of `message` came.
  std::vector<Seen> WaitFor(UINT message, size_t count) {
    std::vector<Seen> some;
    tdlink::testing::PollUntil(
        [&] {
          some.clear();
          for (const Seen& s : Log())
            if (s.message == message) some.push_back(s);
          return some.size() >= count;
        },
        std::chrono::seconds(30));
    return some;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<Seen> seen_;
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
        message == WM_LBUTTONUP || message == WM_MOUSEWHEEL) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back(Seen{message, wParam, lParam});
    }
    return std::nullopt;
  };
  std::unique_ptr<user32_test::WindowThread> thread_;
};

class InputPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
    platform::win32::user32::StartRawInputThread();
  }
  void TearDown() override {
    platform::win32::user32::StopRawInputThread();
    // The devices unplugged by the test go once the reader's handles are closed: before their
    // drivers are unloaded.
    platform::kernel::pnp::WaitForPnpIdle();
    platform::classdrv::TearDownInputDrivers();
  }
};

TEST_F(InputPathTest, KeysArriveWithTheirVirtualKeyScanCodeAndExtendedBit) {
  Ps2Keyboard keyboard;
  FocusWindow window;
  struct Case {
    WORD scan;
    WPARAM vk;
    LPARAM down;
    WCHAR typed;  // 0: the key types nothing
  } cases[] = {
      {0x1E, 'A', 0x001E0001, u'a'},          {0x0C, VK_OEM_MINUS, 0x000C0001, u'-'}, {0xE048, VK_UP, 0x01480001, 0},
      {0xE01D, VK_CONTROL, 0x011D0001, 0},    {0xE053, VK_DELETE, 0x01530001, 0},     {0xE035, VK_DIVIDE, 0x01350001, u'/'},
  };
  for (const Case& c : cases) {
    window.Clear();
    ASSERT_TRUE(keyboard.Tap(c.scan));
    std::vector<Seen> ups = window.WaitFor(WM_KEYUP, 1);
    std::vector<Seen> downs = window.WaitFor(WM_KEYDOWN, 1);
    ASSERT_EQ(downs.size(), 1u) << std::hex << c.scan;
    ASSERT_EQ(ups.size(), 1u) << std::hex << c.scan;
    EXPECT_EQ(downs[0].wParam, c.vk) << std::hex << c.scan;
    EXPECT_EQ(downs[0].lParam, c.down) << std::hex << c.scan;
    EXPECT_EQ(ups[0].lParam, c.down | static_cast<LPARAM>(0xC0000000u)) << std::hex << c.scan;
    std::vector<Seen> chars;
    for (const Seen& s : window.Log()) {
      if (s.message == WM_CHAR) chars.push_back(s);
    }
    ASSERT_EQ(chars.size(), c.typed != 0 ? 1u : 0u) << std::hex << c.scan;
    if (c.typed != 0) {
      EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(c.typed));
    }
  }
}

TEST_F(InputPathTest, TheMouseMovesThePointerClicksAndTurnsTheWheel) {
  Ps2Mouse mouse;
  FocusWindow window;
  tdlink::testing::ScriptedUser user;
  ASSERT_TRUE(user.MoveTo(POINT{150, 150})) << user.LastError();
  window.Clear();
  ASSERT_TRUE(mouse.Move(10, -5));
  std::vector<Seen> moves = window.WaitFor(WM_MOUSEMOVE, 1);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().lParam, MAKELPARAM(60, 45)) << "(160, 145) on the screen";
  ASSERT_TRUE(mouse.SetButtons(Ps2Mouse::kLeft));
  ASSERT_TRUE(mouse.SetButtons(0));
  EXPECT_EQ(window.WaitFor(WM_LBUTTONUP, 1).size(), 1u);
  EXPECT_EQ(window.WaitFor(WM_LBUTTONDOWN, 1).size(), 1u);
  ASSERT_TRUE(mouse.Wheel(1));
  std::vector<Seen> wheels = window.WaitFor(WM_MOUSEWHEEL, 1);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(wheels[0].wParam)), 120);
}

TEST_F(InputPathTest, AFilterAboveTheClassDeviceSwallowsAndInsertsRecords) {
  PDRIVER_OBJECT filter = nullptr;
  ASSERT_EQ(tdlink::testing::LoadFilterDriver(u"tdrecflt", RecordFilterEntry, &filter), STATUS_SUCCESS);
  ASSERT_EQ(platform::kernel::pnp::SetClassFilters(platform::classdrv::kKeyboardClassGuid, true, {u"kbdclass", u"tdrecflt"}),
            STATUS_SUCCESS);
  {
    Ps2Keyboard keyboard;
    FocusWindow window;
    ASSERT_TRUE(keyboard.Tap(kSwallowed));
    ASSERT_TRUE(keyboard.Tap(kExpanding));
    std::vector<Seen> downs = window.WaitFor(WM_KEYDOWN, 2);
    window.WaitFor(WM_KEYUP, 2);
    std::vector<WPARAM> keys;
    for (const Seen& s : window.Log()) {
      if (s.message == WM_KEYDOWN || s.message == WM_KEYUP) keys.push_back(s.wParam);
    }
    EXPECT_EQ(keys, (std::vector<WPARAM>{'W', 'E', 'W', 'E'})) << "no Q; an E after each W record";
  }
  // The keyboard's stack goes once the raw input thread has let go of the unplugged device.
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return __atomic_load_n(&filter->DeviceObject, __ATOMIC_SEQ_CST) == nullptr; },
                                         std::chrono::seconds(30)));
  EXPECT_EQ(platform::kernel::UnloadDriver(filter), STATUS_SUCCESS);
}

}  // namespace
