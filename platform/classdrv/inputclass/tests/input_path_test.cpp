// A key pressed on the computer's PS/2 keyboard travels port, class device, the filters above it
// and the raw input thread's read to the focus window; a filter above the class device decides
// what the windows see: records it swallows reach none, records it inserts arrive as typed.
#include <gtest/gtest.h>
#include <kbdmou.h>
#include <wdm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/hw/ps2/ps2_devices.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/kernel/registry_hive.h"
#include "platform/include/shared/devguid.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/setupapi/device_info_set.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/raw_input_devices.h"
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

NTSTATUS NTAPI EditRecords(PDEVICE_OBJECT, PIRP irp, PVOID) {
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
  if (!kept.empty()) std::memcpy(records, kept.data(), kept.size() * sizeof(KEYBOARD_INPUT_DATA));
  irp->IoStatus.Information = kept.size() * sizeof(KEYBOARD_INPUT_DATA);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI FilterRead(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, EditRecords, nullptr, TRUE, TRUE, TRUE);
  return IoCallDriver(tdlink::testing::LowerOf(device), irp);
}

NTSTATUS NTAPI RecordFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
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

constexpr UINT kRun = WM_APP + 1;  // lParam: a std::function<BOOL()> to run on the window's thread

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
  HWND Hwnd() const { return thread_->Hwnd(); }
  // Runs `work` on the window's thread (raw input belongs to the registering thread).
  BOOL Run(const std::function<BOOL()>& work) {
    return static_cast<BOOL>(SendMessageW(Hwnd(), kRun, 0, reinterpret_cast<LPARAM>(&work)));
  }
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
    if (message == kRun) return (*reinterpret_cast<const std::function<BOOL()>*>(lParam))();
    if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
        message == WM_LBUTTONUP || message == WM_MOUSEWHEEL || message == WM_INPUT) {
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
      // The keypad's 7 is Home, and with Num Lock on the digit.
      {0x47, VK_HOME, 0x00470001, 0},         {0x45, VK_NUMLOCK, 0x00450001, 0},      {0x47, VK_NUMPAD0 + 7, 0x00470001, u'7'},
      {0xE047, VK_HOME, 0x01470001, 0},       {0x45, VK_NUMLOCK, 0x00450001, 0},      {0xE01C, VK_RETURN, 0x011C0001, u'\r'},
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
  // The keyboard's removal follows the raw input thread's closing of it.
  EXPECT_TRUE(tdlink::testing::PollUntil(
      [&] {
        platform::kernel::pnp::WaitForPnpIdle();
        return filter->DeviceObject == nullptr;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(platform::kernel::UnloadDriver(filter), STATUS_SUCCESS);
}

TEST_F(InputPathTest, RawInputAndSetupSeeTheKeyboardAndTheMouse) {
  Ps2Keyboard keyboard;
  Ps2Mouse mouse;
  UINT count = 0;
  ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  ASSERT_EQ(count, 2u);
  RAWINPUTDEVICELIST list[2] = {};
  UINT tooFew = 1;
  EXPECT_EQ(GetRawInputDeviceList(list, &tooFew, sizeof(RAWINPUTDEVICELIST)), static_cast<UINT>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(tooFew, 2u);
  EXPECT_EQ(GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST) - 1), static_cast<UINT>(-1));
  ASSERT_EQ(GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST)), 2u);
  RAWINPUTDEVICELIST again[2] = {};
  ASSERT_EQ(GetRawInputDeviceList(again, &count, sizeof(RAWINPUTDEVICELIST)), 2u);
  EXPECT_EQ(again[0].hDevice, list[0].hDevice) << "a device keeps its handle";

  for (const RAWINPUTDEVICELIST& entry : list) {
    UINT chars = 0;
    ASSERT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICENAME, nullptr, &chars), 0u);
    std::u16string name(chars, u'\0');
    UINT shortBy = chars - 1;
    EXPECT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICENAME, name.data(), &shortBy), static_cast<UINT>(-1));
    ASSERT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICENAME, name.data(), &chars), chars);
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    ASSERT_EQ(GetRawInputDeviceInfoW(entry.hDevice, RIDI_DEVICEINFO, &info, &size), sizeof info);
    EXPECT_EQ(info.dwType, entry.dwType);
    if (entry.dwType == RIM_TYPEKEYBOARD) {
      EXPECT_EQ(name.rfind(u"\\\\?\\ACPI#PNP0303#", 0), 0u) << platform::NarrowUtf16(name);
      EXPECT_EQ(info.keyboard.dwNumberOfFunctionKeys, 12u);
      EXPECT_EQ(info.keyboard.dwNumberOfIndicators, 3u);
    } else {
      EXPECT_EQ(entry.dwType, RIM_TYPEMOUSE);
      EXPECT_EQ(name.rfind(u"\\\\?\\ACPI#PNP0F13#", 0), 0u) << platform::NarrowUtf16(name);
      EXPECT_EQ(info.mouse.dwNumberOfButtons, 3u);
    }
  }
  // Setup sees each in its setup class, with the description of its driver.
  for (auto [setupClass, description] : {std::pair{GUID_DEVCLASS_KEYBOARD, u"Standard PS/2 Keyboard"},
                                         std::pair{GUID_DEVCLASS_MOUSE, u"PS/2 Compatible Mouse"}}) {
    HDEVINFO set = SetupDiGetClassDevsW(&setupClass, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
    WCHAR text[64] = {};
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(text),
                                                  sizeof text, nullptr));
    EXPECT_EQ(std::u16string(text), description);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &device)) << "one device of the class";
    SetupDiDestroyDeviceInfoList(set);
  }
  UINT size = 0;
  EXPECT_EQ(GetRawInputDeviceInfoW(reinterpret_cast<HANDLE>(0x7777), RIDI_DEVICENAME, nullptr, &size), static_cast<UINT>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A window registered for the keyboard's and the mouse's raw input gets each record as WM_INPUT,
// with the device's handle of the raw input device list; a removed registration gets none.
TEST_F(InputPathTest, RegisteredWindowsGetTheRecordsAsWmInput) {
  Ps2Keyboard keyboard;
  Ps2Mouse mouse;
  FocusWindow window;
  HWND hwnd = window.Hwnd();
  RAWINPUTDEVICE wanted[2] = {{1, 6, 0, hwnd}, {1, 2, 0, hwnd}};
  EXPECT_FALSE(RegisterRawInputDevices(wanted, 2, sizeof(RAWINPUTDEVICE) + 1));
  RAWINPUTDEVICE sinkWithoutTarget{1, 6, RIDEV_INPUTSINK, nullptr};
  EXPECT_FALSE(window.Run([&] { return RegisterRawInputDevices(&sinkWithoutTarget, 1, sizeof(RAWINPUTDEVICE)); }));
  ASSERT_TRUE(window.Run([&] { return RegisterRawInputDevices(wanted, 2, sizeof(RAWINPUTDEVICE)); }));
  RAWINPUTDEVICELIST list[2] = {};
  UINT count = 2;
  ASSERT_EQ(GetRawInputDeviceList(list, &count, sizeof(RAWINPUTDEVICELIST)), 2u);
  auto handleOf = [&](DWORD type) { return list[0].dwType == type ? list[0].hDevice : list[1].hDevice; };

  ASSERT_TRUE(keyboard.Press(0xE048));
  ASSERT_TRUE(mouse.Move(4, -2));
  std::vector<Seen> inputs = window.WaitFor(WM_INPUT, 2);
  ASSERT_EQ(inputs.size(), 2u);
  for (const Seen& s : inputs) {
    EXPECT_EQ(s.wParam, RIM_INPUT);
    auto handle = reinterpret_cast<HRAWINPUT>(s.lParam);
    UINT size = 0;
    ASSERT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    RAWINPUT raw{};
    ASSERT_LE(size, sizeof raw);
    ASSERT_EQ(GetRawInputData(handle, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), size);
    EXPECT_EQ(raw.header.dwSize, size);
    EXPECT_EQ(raw.header.hDevice, handleOf(raw.header.dwType));
    if (raw.header.dwType == RIM_TYPEKEYBOARD) {
      EXPECT_EQ(raw.data.keyboard.MakeCode, 0x48);
      EXPECT_EQ(raw.data.keyboard.Flags, RI_KEY_MAKE | RI_KEY_E0);
      EXPECT_EQ(raw.data.keyboard.VKey, VK_UP);
      EXPECT_EQ(raw.data.keyboard.Message, WM_KEYDOWN);
    } else {
      EXPECT_EQ(raw.header.dwType, RIM_TYPEMOUSE);
      EXPECT_EQ(raw.data.mouse.lLastX, 4);
      EXPECT_EQ(raw.data.mouse.lLastY, -2);
    }
    UINT headerOnly = sizeof(RAWINPUTHEADER) - 1;
    EXPECT_EQ(GetRawInputData(handle, RID_HEADER, &raw, &headerOnly, sizeof(RAWINPUTHEADER)), static_cast<UINT>(-1));
  }
  UINT size = 0;
  EXPECT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(0x7FFFFFFF), RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)),
            static_cast<UINT>(-1));

  RAWINPUTDEVICE removed[2] = {{1, 6, RIDEV_REMOVE, nullptr}, {1, 2, RIDEV_REMOVE, nullptr}};
  ASSERT_TRUE(window.Run([&] { return RegisterRawInputDevices(removed, 2, sizeof(RAWINPUTDEVICE)); }));
  window.Clear();
  ASSERT_TRUE(keyboard.Release(0xE048));
  ASSERT_EQ(window.WaitFor(WM_KEYUP, 1).size(), 1u);
  EXPECT_TRUE(window.WaitFor(WM_INPUT, 0).empty()) << "the key came, its record as WM_INPUT did not";
}

// Setup's property change on the keyboard: disabling takes its stack away (no class device, no
// raw input device), enabling and a property change build it again, and keys arrive as before.
TEST_F(InputPathTest, SetupDisablesEnablesAndRestartsTheKeyboardsStack) {
  Ps2Keyboard keyboard;
  FocusWindow window;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_KEYBOARD, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device));
  EXPECT_EQ(GetLastError(), ERROR_NO_CLASSINSTALL_PARAMS);
  SP_DEVINSTALL_PARAMS_W install{};
  install.cbSize = sizeof install - 2;
  EXPECT_FALSE(SetupDiGetDeviceInstallParamsW(set, &device, &install));
  install.cbSize = sizeof install;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &device, &install));
  EXPECT_EQ(install.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART), 0u);

  auto change = [&](DWORD stateChange) {
    SP_PROPCHANGE_PARAMS params{{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE}, stateChange, DICS_FLAG_GLOBAL, 0};
    return SetupDiSetClassInstallParamsW(set, &device, &params.ClassInstallHeader, sizeof params) &&
           SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device);
  };
  auto keyboards = [] {
    UINT count = 0;
    GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST));
    return count;
  };
  auto typesA = [&] {
    window.Clear();
    if (!keyboard.Tap(0x1E)) return false;
    std::vector<Seen> downs = window.WaitFor(WM_KEYDOWN, 1);
    return downs.size() == 1 && downs[0].wParam == 'A';
  };
  // Only an administrator may.
  platform::kernel::SetProcessUserIsAdministrator(false);
  EXPECT_FALSE(change(DICS_DISABLE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  platform::kernel::SetProcessUserIsAdministrator(true);
  EXPECT_TRUE(typesA()) << "the keyboard stayed";
  ASSERT_TRUE(change(DICS_DISABLE)) << GetLastError();
  EXPECT_EQ(keyboards(), 0u);
  EXPECT_FALSE(keyboard.Tap(0x1E)) << "no port device takes the keyboard's bytes";
  ASSERT_TRUE(change(DICS_DISABLE)) << "disabled already";
  ASSERT_TRUE(change(DICS_ENABLE)) << GetLastError();
  EXPECT_EQ(keyboards(), 1u);
  EXPECT_TRUE(typesA());
  ASSERT_TRUE(change(DICS_PROPCHANGE)) << GetLastError();
  EXPECT_TRUE(typesA());
  SP_CLASSINSTALL_HEADER wrong{sizeof(SP_CLASSINSTALL_HEADER), 0x99};
  EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &device, &wrong, sizeof wrong));
  EXPECT_FALSE(SetupDiCallClassInstaller(0x99, set, &device));
  EXPECT_EQ(GetLastError(), ERROR_DI_DO_DEFAULT);
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
