// The input library in a program on a computer whose input service is loaded in this process: the
// link object and its export, the service's installation from the drivers folder, the link path
// and the modes as the service receives them, the forced modes, the callback's end, the keyboard
// control's keys and hot-key slots as the service takes or refuses them, and the monitor's edge
// decision over display layouts. The filter and virtual-HID devices are absent
// here: their proxies are not made (filter) or hold no handle (HID), as on a computer without them.
// The touch control runs over stand-ins for the three proxies (the service's registry proxy is the
// real one where the mapping store is tested), with its rounds run by the test.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kq_unknown.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "lib/tditapix/tdit_device_interfaces.h"
#include "lib/tditapix/tdit_edge_test.h"
#include "lib/tditapix/tdit_hid_device.h"
#include "lib/tditapix/tdit_kernel_service.h"
#include "lib/tditapix/tdit_keyboard_control.h"
#include "lib/tditapix/tdit_library.h"
#include "lib/tditapix/tdit_service_ioctl.h"
#include "lib/tditapix/tdit_touch_control.h"
#include "lib/tditapix/tests/input_service_stand_in.h"
#include "lib/tditapix/tests/service_view.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel_handles.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/machine/installation_image.h"
#include "platform/win32/kernel32/builtin_modules.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/display_targets.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"

#include <winsvc.h>
#include "build_tree_path.h"

extern "C" HRESULT CreateTditLink(void** out, IUnknown* outer, const int* params);

namespace {

using namespace std::chrono_literals;
namespace svc = tdit_service;

const int kKeyboardAndMouse[2] = {3, 0};

using tdit_test::ServiceView;

class TditLibraryTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    platform::kernel::registry::ResetHive();
    platform::machine::ConnectKernelToDriveMap();
    CreateServiceKeys();
    std::filesystem::create_directories(C("Windows/system32/drivers"));
    std::filesystem::create_directories(C("TD"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdapTest.exe");
    m_baseline = KQC_Unknown::LiveObjects();
    tdit::AttachLibrary(platform::win32::ProgramModule());
  }
  // The keys the service manager and the service need (the link device's installation starts a
  // fresh hive).
  static void CreateServiceKeys() {
    for (const char16_t* path : {u"\\Registry\\Machine\\System\\CurrentControlSet\\Services",
                                 u"\\Registry\\Machine\\SOFTWARE\\Microsoft"}) {
      HANDLE key = nullptr;
      ASSERT_EQ(platform::kernel::OpenKeyByPath(path, KEY_ALL_ACCESS, platform::kernel::KeyPathCreation::kCreateAll, &key),
                STATUS_SUCCESS);
      ZwClose(key);
    }
  }
  void TearDown() override {
    m_link.reset();
    tdit::DetachLibrary();
    EXPECT_EQ(KQC_Unknown::LiveObjects(), m_baseline);
    tdit_test::RemoveInstalledService();
    for (const std::u16string& name : platform::kernel::LoadedServiceDrivers()) {
      platform::kernel::UnloadServiceDriver(std::u16string(platform::kernel::kServicesKeyPath) + name);
    }
    platform::kernel::registry::ResetHive();
    TempDrives::TearDown();
  }
  void PlaceServiceFile() { std::filesystem::copy_file(TDITDRV_FILE, C("Windows/system32/drivers/tditdrv.sys")); }
  ITditLink* CreateLink() {
    ITditLink* link = nullptr;
    EXPECT_EQ(CreateTditLink(reinterpret_cast<void**>(&link), nullptr, kKeyboardAndMouse), S_OK);
    return link;
  }
  template <typename Interface>
  static Interface* Query(IUnknown* object, REFIID iid) {
    Interface* itf = nullptr;
    return object->QueryInterface(iid, reinterpret_cast<void**>(&itf)) == S_OK ? itf : nullptr;
  }
  static void* ServiceExport(const char* name) { return tdit_test::ServiceExport(name); }
  void SignalFromService(ULONG index) { ASSERT_TRUE(tdit_test::SignalFromService(index)); }

  // A link device whose data channels the service accepts; its interface path.
  std::u16string AddLinkDevice() {
    m_link = std::make_unique<tdft_test::LinkTestDevice>();
    CreateServiceKeys();
    const std::u16string channel = m_link->ChannelPath(3);
    return channel.substr(0, channel.size() - 8);
  }
  static std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

  LONG m_baseline = 0;
  std::unique_ptr<tdft_test::LinkTestDevice> m_link;
};

// The library is the file the system library of the same build loads: "tditapi.dll" on x86.
TEST(TditLibraryImage, IsTheFileTheSystemLibraryLoadsByName) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CreateTditLink), &info), 0);
  EXPECT_EQ(std::filesystem::path(info.dli_fname).filename().u16string(), std::u16string(TDIT_LIBRARY_NAME));
}

TEST_F(TditLibraryTest, CreateTditLinkRefusesANullOutOrNullParamsAndLeavesNoObject) {
  PlaceServiceFile();
  const LONG before = KQC_Unknown::LiveObjects();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateTditLink(nullptr, nullptr, kKeyboardAndMouse), E_INVALIDARG);
  EXPECT_EQ(CreateTditLink(&out, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), before);
}

TEST_F(TditLibraryTest, WithoutTheServiceTheLinkKeepsWhatItIsGivenAndReplaysItOnceTheServiceCanBeInstalled) {
  const std::u16string device = AddLinkDevice();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Query<ITditSharingControl>(link, IID_ITditSharingControl), nullptr);
  EXPECT_EQ(Query<ITditKeyboardControl>(link, IID_ITditKeyboardControl), nullptr);
  EXPECT_EQ(link->SetLinkPath(device.c_str(), u"DmaSet3"), S_OK);
  EXPECT_EQ(link->SetKeyboardIndicators(5), S_OK);
  EXPECT_FALSE(ServiceView().Open());

  PlaceServiceFile();
  EXPECT_EQ(link->SetSharingState(1), S_OK);  // installs, starts, then replays path, state, indicators
  {
    ServiceView service;
    ASSERT_TRUE(service.Open());
    EXPECT_EQ(service.LinkPath(), Narrow(device) + "\\DmaSet3");
    EXPECT_EQ(service.Modes(), (std::vector<ULONG>{1, 1, 1}));
    EXPECT_EQ(service.Leds(), 5u);
  }
  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  sharing->Release();
  ITditKeyboardControl* keyboard = Query<ITditKeyboardControl>(link, IID_ITditKeyboardControl);
  ASSERT_NE(keyboard, nullptr);
  keyboard->Release();

  // A second link finds the service installed and running and changes nothing of it.
  ITditLink* second = CreateLink();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(platform::kernel::LoadedServiceDrivers().size(), 1u);
  second->Release();

  EXPECT_EQ(link->SetSharingState(0), S_OK);
  // The virtual HID device's proxy, without its device here, refuses after the service took it.
  EXPECT_EQ(link->SetLinkPath(nullptr, nullptr), E_FAIL);
  link->Release();
  ServiceView after;
  EXPECT_EQ(after.LinkPath(), "");
  EXPECT_EQ(after.Modes(), (std::vector<ULONG>{0, 0, 0}));
}

// The proxies get the path in order and the first refusal ends it: the service first, then the
// virtual HID device's proxy, which holds no device here and refuses; the stored path stays.
TEST_F(TditLibraryTest, TheLinkPathGoesToTheProxiesInOrderAndTheFirstRefusalKeepsTheStoredPath) {
  const std::u16string device = AddLinkDevice();
  PlaceServiceFile();
  const std::string channel = Narrow(device) + "\\DmaSet3";
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  const HRESULT refusedByService = static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  struct Case {
    const char* name;
    const WCHAR* path;
    const WCHAR* subPath;
    int stateBefore;
    HRESULT result;
    std::string atService;
    int stateAfter;
  } cases[] = {
      {"the data channel: the HID proxy refuses", device.c_str(), u"DmaSet3", 4, E_FAIL, channel, 4},
      {"a channel the service refuses", device.c_str(), u"DmaSet1", 4, refusedByService, channel, 4},
      {"null: sharing state 0 before the empty path", nullptr, nullptr, 2, E_FAIL, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link->SetSharingState(c.stateBefore), S_OK);
    EXPECT_EQ(link->SetLinkPath(c.path, c.subPath), c.result);
    ServiceView service;
    EXPECT_EQ(service.LinkPath(), c.atService);
    const ULONG mode = static_cast<ULONG>(c.stateAfter);
    EXPECT_EQ(service.Modes(), (std::vector<ULONG>{mode, mode, mode}));
    WCHAR path[260] = {u'x'};
    WCHAR subPath[260] = {u'x'};
    EXPECT_EQ(link->GetLinkPath(path, subPath), S_OK);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(std::u16string(subPath), u"");
    int state = -1;
    EXPECT_EQ(link->GetSharingState(&state), S_OK);
    EXPECT_EQ(state, c.stateAfter);
  }
  link->Release();
}

TEST_F(TditLibraryTest, AModeAboveFifteenIsRefusedAndNothingIsSent) {
  PlaceServiceFile();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->SetSharingState(4), S_OK);
  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  ITditDirectionControl* direction = Query<ITditDirectionControl>(sharing, IID_ITditDirectionControl);
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(direction->SetMode(16), E_FAIL);
  EXPECT_EQ(ServiceView().Modes(), (std::vector<ULONG>{4, 4, 4}));
  int mode = -1;
  EXPECT_EQ(direction->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, 4);
  direction->Release();
  sharing->Release();
  link->Release();
}

// A forced mode holds against the service's signals and against Switch(1); only Switch(0) ends it.
TEST_F(TditLibraryTest, AForcedModeHoldsUntilSwitchZero) {
  PlaceServiceFile();
  enum Source { kService, kSwitch };
  struct Case {
    const char* name;
    int forced;
    Source source;
    bool toRemote;  // service: go remote, else return
    ULONG expected;
  } cases[] = {
      {"2, the service's return", 2, kService, false, 2}, {"2, the service's go remote", 2, kService, true, 2},
      {"2, Switch(1)", 2, kSwitch, true, 2},              {"2, Switch(0)", 2, kSwitch, false, 0},
      {"4, the service's return", 4, kService, false, 4}, {"4, the service's go remote", 4, kService, true, 4},
      {"4, Switch(1)", 4, kSwitch, true, 4},              {"4, Switch(0)", 4, kSwitch, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ITditLink* link = CreateLink();
    ASSERT_NE(link, nullptr);
    ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
    ASSERT_NE(sharing, nullptr);
    ASSERT_EQ(link->SetSharingState(c.forced), S_OK);
    ServiceView service;
    // Handling either signal clears the edge state: 7 marks that it has not been handled yet.
    service.SetEdgeState(7);
    if (c.source == kService) {
      SignalFromService(c.toRemote ? svc::TDIT_SERVICE_EVENT_GO_REMOTE : svc::TDIT_SERVICE_EVENT_RETURN);
    } else {
      sharing->Switch(c.toRemote ? 1 : 0);
    }
    const std::vector<ULONG> expected{c.expected, c.expected, c.expected};
    // The monitor thread clears the edge state before it sends the new modes, so a mode change is waited
    // for too; a mode that must hold is read at once.
    EXPECT_TRUE(tdlink::testing::PollUntil(
        [&] { return service.EdgeState() == 0 && (c.expected == static_cast<ULONG>(c.forced) || service.Modes() == expected); },
        10s));
    EXPECT_EQ(service.Modes(), expected);
    sharing->Release();
    link->Release();
  }
}

struct CallbackRecord {
  std::atomic<int> calls{0};
  std::atomic<bool> cleared{false};
  std::atomic<int> callsAfterClear{0};
  std::atomic<int> lastSide{-1};
};

void RecordCall(void* context, int code, const int* value, int) {
  auto* record = static_cast<CallbackRecord*>(context);
  if (record->cleared.load()) record->callsAfterClear++;
  if (code == TDIT_EVENT_PEER_SIDE) record->lastSide = *value;
  record->calls++;
}

TEST_F(TditLibraryTest, NoCallbackArrivesAfterSetCallbackNullWhileSideChangesStreamIn) {
  PlaceServiceFile();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  for (int round = 0; round < 20; ++round) {
    CallbackRecord record;
    ASSERT_EQ(link->SetCallback(&RecordCall, &record), S_OK);
    std::atomic<bool> streaming{true};
    std::thread peer([&] {
      while (streaming.load()) SignalFromService(svc::TDIT_SERVICE_EVENT_PEER_SIDE);
    });
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return record.calls.load() > 0; }, 10s));
    ASSERT_EQ(link->SetCallback(nullptr, nullptr), S_OK);
    record.cleared = true;
    streaming = false;
    peer.join();
    EXPECT_EQ(record.lastSide.load(), 0);
    // A return signal's handling (it clears the edge state) shows that the monitor has handled
    // the side changes signalled before it.
    ServiceView service;
    service.SetEdgeState(7);
    SignalFromService(svc::TDIT_SERVICE_EVENT_RETURN);
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return service.EdgeState() == 0; }, 10s));
    EXPECT_EQ(record.callsAfterClear.load(), 0);
  }
  link->Release();
}

// ---- The keyboard control with the service ----

// The keys every program's SendInput puts into the computer's input, as a low-level hook on a
// pumping thread of its own sees them.
class InjectedKeys {
 public:
  struct Seen {
    DWORD scanCode;
    DWORD flags;
    bool operator==(const Seen& other) const { return scanCode == other.scanCode && flags == other.flags; }
  };
  InjectedKeys() {
    // Under load the hook's thread may take a while to answer: it is never passed over here.
    platform::win32::user32::SetLowLevelHookTimeout(600000);
    std::promise<void> installed;
    m_thread = std::thread([this, &installed] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
      m_threadId = GetCurrentThreadId();
      m_hook = SetWindowsHookExW(WH_KEYBOARD_LL, &InjectedKeys::Hook, nullptr, 0);
      installed.set_value();
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      UnhookWindowsHookEx(m_hook);
    });
    installed.get_future().wait();
  }
  ~InjectedKeys() {
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
    platform::win32::user32::SetLowLevelHookTimeout(1000);
    std::lock_guard<std::mutex> hold(Lock());
    Log().clear();
  }
  bool Installed() const { return m_hook != nullptr; }
  static std::vector<Seen> Keys() {
    std::lock_guard<std::mutex> hold(Lock());
    return Log();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
  }
  static LRESULT CALLBACK Hook(INT code, WPARAM wParam, LPARAM lParam) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION) {
      std::lock_guard<std::mutex> hold(Lock());
      Log().push_back(Seen{key->scanCode, key->flags & (LLKHF_EXTENDED | LLKHF_INJECTED | LLKHF_UP)});
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  std::thread m_thread;
  DWORD m_threadId = 0;
  HHOOK m_hook = nullptr;
};

// The computer's user is a standard user for the scope's life.
class StandardUser {
 public:
  StandardUser() { platform::kernel::SetProcessUserIsAdministrator(false); }
  ~StandardUser() { platform::kernel::SetProcessUserIsAdministrator(true); }
};

TEST_F(TditLibraryTest, TheServiceRefusesAStandardUsersKeysWhichTheControlTypesWithSendInput) {
  PlaceServiceFile();
  ITditLink* link = CreateLink();  // installs and starts the service as an administrator
  ASSERT_NE(link, nullptr);
  ITditKeyboardControl* keyboard = Query<ITditKeyboardControl>(link, IID_ITditKeyboardControl);
  ASSERT_NE(keyboard, nullptr);
  InjectedKeys injected;
  ASSERT_TRUE(injected.Installed());
  const TditKeyRecord keys[] = {{1, 0, 0, u'Q', 0}, {1, 1, 0, u'Q', 0}, {2, 0, 0, VK_LEFT, 0}, {2, 1, 0, VK_LEFT, 0}};
  // An administrator's keys go to the service, which cannot inject them while the link is down.
  EXPECT_EQ(keyboard->SendKeys(4, keys), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  {
    StandardUser user;
    EXPECT_EQ(keyboard->SendKeys(4, keys), S_OK);
  }
  constexpr DWORD kIn = LLKHF_INJECTED;
  constexpr DWORD kUp = LLKHF_INJECTED | LLKHF_UP;
  const std::vector<InjectedKeys::Seen> expected = {
      {0x2A, kIn}, {0x10, kIn}, {0x2A, kUp}, {0x2A, kIn}, {0x10, kUp}, {0x2A, kUp},
      {0x4B, kIn | LLKHF_EXTENDED}, {0x4B, kUp | LLKHF_EXTENDED},
  };
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return InjectedKeys::Keys().size() >= expected.size(); }, 30s));
  EXPECT_EQ(InjectedKeys::Keys(), expected) << "the administrator's keys were not typed";
  keyboard->Release();
  link->Release();
}

// The service holds a slot for the control's open device until the control frees it: by
// unregistering, or when the control goes while the device stays open.
TEST_F(TditLibraryTest, TheServiceFreesAHotKeySlotOnUnregisterAndWhenTheKeyboardControlGoes) {
  PlaceServiceFile();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  ITditKeyboardControl* linked = Query<ITditKeyboardControl>(link, IID_ITditKeyboardControl);
  ASSERT_NE(linked, nullptr);
  const TditKeyRecord q{1, 0, 0, u'q', 0};
  EXPECT_EQ(linked->RegisterHotKey(3, 1, &q), S_OK);
  EXPECT_EQ(linked->RegisterHotKey(3, 1, &q), E_ACCESSDENIED);
  EXPECT_EQ(linked->UnregisterHotKey(3), S_OK);
  EXPECT_EQ(linked->RegisterHotKey(3, 1, &q), S_OK) << "the service freed the slot";
  linked->Release();

  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  ITditKernelService* proxy = Query<ITditKernelService>(sharing, IID_ITditKernelService);
  ASSERT_NE(proxy, nullptr);
  ITditKeyboardControl* first = nullptr;
  ITditKeyboardControl* second = nullptr;
  ASSERT_EQ(CTditKeyboardControl::CreateInstance(&first, nullptr, proxy), S_OK);
  ASSERT_EQ(CTditKeyboardControl::CreateInstance(&second, nullptr, proxy), S_OK);
  EXPECT_EQ(first->RegisterHotKey(5, 1, &q), S_OK);
  EXPECT_EQ(second->RegisterHotKey(5, 1, &q), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)) << "the service holds slot 5";
  EXPECT_EQ(second->RegisterHotKey(3, 1, &q), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)) << "the link's control holds 3";
  first->Release();
  EXPECT_EQ(second->RegisterHotKey(5, 1, &q), S_OK);
  second->Release();
  proxy->Release();
  sharing->Release();
  link->Release();
}

struct LastReference {
  ITditLink* link = nullptr;
  std::atomic<int> calls{0};
};

void ReleaseTheLink(void* context, int, const int*, int) {
  auto* last = static_cast<LastReference*>(context);
  if (last->calls++ == 0) last->link->Release();
}

// The client lets its link go from inside the callback, on the monitor thread: the link and its
// children go once the call has returned, and the service is left with no path and modes 0.
TEST_F(TditLibraryTest, TheClientsLastReleaseInsideTheCallbackEndsTheLink) {
  const std::u16string device = AddLinkDevice();
  PlaceServiceFile();
  LastReference last;
  const LONG before = KQC_Unknown::LiveObjects();
  last.link = CreateLink();
  ASSERT_NE(last.link, nullptr);
  last.link->SetLinkPath(device.c_str(), u"DmaSet3");  // the service takes it (the HID proxy refuses)
  ASSERT_EQ(ServiceView().LinkPath(), Narrow(device) + "\\DmaSet3");
  ASSERT_EQ(last.link->SetCallback(&ReleaseTheLink, &last), S_OK);
  SignalFromService(svc::TDIT_SERVICE_EVENT_PEER_SIDE);
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return KQC_Unknown::LiveObjects() == before; }, 10s));
  EXPECT_EQ(last.calls.load(), 1);
  EXPECT_EQ(ServiceView().LinkPath(), "");
}

// The sharing control and the monitor over the display model of this computer: the edge state
// follows the cursor on the edge facing the peer, Enable(0) clears it at once, and a display
// change moves the edge.
TEST_F(TditLibraryTest, TheMonitorFollowsTheDisplayLayoutAndEnableZeroClearsTheEdgeAtOnce) {
  namespace user32 = platform::win32::user32;
  user32::DisplayModel::OfComputer().Reset(tdap_test::TwoMonitors());  // 1920 + 1280 wide
  PlaceServiceFile();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  EXPECT_EQ(sharing->GetPeerSide(nullptr), E_POINTER);
  ASSERT_EQ(sharing->SetPeerSide(3), S_OK);
  int side = -1;
  EXPECT_EQ(sharing->GetPeerSide(&side), S_OK);
  EXPECT_EQ(side, 3);
  ASSERT_EQ(sharing->Enable(1), S_OK);
  ServiceView service;
  // The edge test runs on a moved cursor only: each round nudges it along the column.
  int nudge = 0;
  auto edgeAt = [&](int x, ULONG expected) {
    return tdlink::testing::PollUntil(
        [&] {
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
          SetCursorPos(x, 500 + (nudge++ % 2));
          return service.EdgeState() == expected;
        },
        10s);
  };
  EXPECT_TRUE(edgeAt(3199, 3)) << "the union's right column";
  EXPECT_EQ(sharing->Enable(0), S_OK);
  EXPECT_EQ(service.EdgeState(), 0u) << "told at once";

  ASSERT_EQ(sharing->Enable(1), S_OK);
  EXPECT_TRUE(edgeAt(2943, 0));
  // The right-hand monitor gets narrower: its new right column is the edge.
  ASSERT_EQ(user32::DisplayModel::OfComputer().SetMode(0x101, user32::DisplayMode{1024, 768, 32, 60}), ERROR_SUCCESS);
  EXPECT_TRUE(edgeAt(2943, 3)) << "WM_DISPLAYCHANGE recomputes the rectangles";
  sharing->Enable(0);
  sharing->Release();
  link->Release();
  user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
}

// The public interfaces by Windows version: the sharing control on each; the touch control from
// Windows 7 on, also where the filter's device is missing (here, as on every x64 computer: the
// virtual HID device's collections are what such a computer's touch control binds).
TEST_F(TditLibraryTest, TheSharingControlIsThereOnEveryWindowsAndTheTouchControlFromWindows7OnWithoutTheFilter) {
  PlaceServiceFile();
  struct Case {
    const char* name;
    int major;
    int minor;
    bool x64;
    bool touch;
  } cases[] = {{"XP", 5, 1, false, false}, {"Vista", 6, 0, true, false}, {"7", 6, 1, true, true}, {"8", 6, 2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::win32::ComputerIdentity identity;
    identity.windowsMajor = c.major;
    identity.windowsMinor = c.minor;
    identity.x64 = c.x64;
    platform::win32::SetComputerIdentity(identity);
    platform::kernel::SetWindowsVersion(c.major, c.minor);
    tdit::DetachLibrary();
    tdit::AttachLibrary(platform::win32::ProgramModule());
    EXPECT_EQ(tdit::OsVersionCode() >> 16, static_cast<ULONG>(c.major << 8 | c.minor));
    ITditLink* link = CreateLink();
    ASSERT_NE(link, nullptr);
    ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
    EXPECT_NE(sharing, nullptr);
    if (sharing != nullptr) sharing->Release();
    void* touch = reinterpret_cast<void*>(1);
    EXPECT_EQ(link->QueryInterface(IID_ITditTouchControl, &touch), c.touch ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(touch != nullptr, c.touch);
    if (touch != nullptr) static_cast<ITditTouchControl*>(touch)->Release();
    link->Release();
  }
  platform::win32::SetComputerIdentity(platform::win32::ComputerIdentity{});
  platform::kernel::SetWindowsVersion(6, 1);
  tdit::DetachLibrary();
  tdit::AttachLibrary(platform::win32::ProgramModule());
}

// The virtual HID device's report holds 260 data bytes: a longer request is refused before any
// device is asked (there is none here, so a request that fits fails as the device's absence).
TEST_F(TditLibraryTest, TheHidProxyRefusesARequestLongerThanItsReport) {
  ITditDevice* hid = nullptr;
  ASSERT_EQ(CTditHidDevice::CreateInstance(&hid), S_OK);
  std::vector<BYTE> data(261, 0x5A);
  struct Case {
    const char* name;
    bool set;
    ULONG length;
    HRESULT expected;
  } cases[] = {
      {"set 260", true, 260, E_FAIL},
      {"set 261", true, 261, E_INVALIDARG},
      {"get 260", false, 260, E_FAIL},
      {"get 261", false, 261, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.set ? hid->Control(0x30, data.data(), c.length, nullptr, 0) : hid->Control(0x30, nullptr, 0, data.data(), c.length),
              c.expected);
  }
  hid->Release();
}

// ---- Against a stand-in of the service (version 1.0) and the filter that records each request ----

class TditStandInTest : public TditLibraryTest {
 protected:
  void PlaceStandIn() {
    std::filesystem::copy_file(STAND_IN_SERVICE_FILE, C("Windows/system32/drivers/tditdrv.sys"));
  }
  // The requests recorded since the last call, of `code` only.
  std::vector<tdit_stand_in::StandInRequest> Take(ULONG code) {
    auto take = reinterpret_cast<tdit_stand_in::PFN_TAKE_STAND_IN_REQUESTS>(ServiceExport(tdit_stand_in::kTakeRequestsExport));
    std::vector<tdit_stand_in::StandInRequest> all(512);
    if (take == nullptr) return {};
    all.resize(take(all.data(), static_cast<ULONG>(all.size())));
    std::vector<tdit_stand_in::StandInRequest> wanted;
    for (const auto& r : all) {
      if (r.code == code) wanted.push_back(r);
    }
    return wanted;
  }
  static ULONG U32At(const tdit_stand_in::StandInRequest& r, size_t offset) {
    ULONG value = 0;
    std::memcpy(&value, r.input + offset, 4);
    return value;
  }
};

// A service of version 1.0 gets the one-mode request, and only when the keyboard mode changes; a
// refused request leaves the cache, so the same mode is asked again.
TEST_F(TditStandInTest, AVersionOneServiceGetsOneOldFormRequestPerModeChange) {
  PlaceStandIn();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  Take(IOCTL_TDIT_INPUT_MODE);  // the link's first sharing state, 0
  const HRESULT refused = static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  struct Step {
    int state;
    std::vector<ULONG> sent;  // the modes of the requests it caused
  } steps[] = {
      {2, {2}}, {2, {}}, {tdit_stand_in::kRefusedMode, {tdit_stand_in::kRefusedMode}},
      {tdit_stand_in::kRefusedMode, {tdit_stand_in::kRefusedMode}}, {0, {0}}, {0, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.state);
    EXPECT_EQ(link->SetSharingState(step.state), S_OK);
    std::vector<ULONG> sent;
    for (const auto& r : Take(IOCTL_TDIT_INPUT_MODE)) {
      EXPECT_EQ(r.inputLength, 8u);
      EXPECT_EQ(r.input[0], 1) << "a set";
      EXPECT_EQ(r.input[1], 0) << "keyboard and mouse";
      sent.push_back(U32At(r, 4));
    }
    EXPECT_EQ(sent, step.sent);
  }
  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  ITditDirectionControl* direction = Query<ITditDirectionControl>(sharing, IID_ITditDirectionControl);
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(direction->SetMode(tdit_stand_in::kRefusedMode), refused);
  EXPECT_EQ(direction->SetMode(4), S_OK);
  int mode = -1;
  EXPECT_EQ(direction->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, 4);
  EXPECT_TRUE(Take(IOCTL_TDIT_INPUT_MODES).empty()) << "no request of the newer form";
  direction->Release();
  sharing->Release();
  link->Release();
}

TEST_F(TditStandInTest, APeerSideTheServiceRefusesLeavesThePreviousSide) {
  PlaceStandIn();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  ITditSharingControl* sharing = Query<ITditSharingControl>(link, IID_ITditSharingControl);
  ASSERT_NE(sharing, nullptr);
  const HRESULT refused = static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  struct Step {
    int side;
    HRESULT result;
    int kept;
  } steps[] = {{1, S_OK, 1}, {static_cast<int>(tdit_stand_in::kRefusedSide), refused, 1}, {3, S_OK, 3}, {0, S_OK, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.side);
    Take(IOCTL_TDIT_PEER_SIDE);
    EXPECT_EQ(sharing->SetPeerSide(step.side), step.result);
    const auto sent = Take(IOCTL_TDIT_PEER_SIDE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input[0], 1);
    EXPECT_EQ(U32At(sent[0], 4), static_cast<ULONG>(step.side));
    int side = -1;
    EXPECT_EQ(sharing->GetPeerSide(&side), S_OK);
    EXPECT_EQ(side, step.kept);
  }
  sharing->Release();
  link->Release();
}

// The path with an empty sub-path goes alone to the service and then the filter; a null path
// reaches both as an empty path, after the sharing state went to 0.
TEST_F(TditStandInTest, TheServiceAndTheFilterGetThePathAloneOrAnEmptyOne) {
  PlaceStandIn();
  ITditLink* link = CreateLink();
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->SetSharingState(2), S_OK);
  const std::string device = "\\\\?\\tdlink#0";
  struct Case {
    const char* name;
    const WCHAR* path;
    const WCHAR* subPath;
    std::string sent;
  } cases[] = {
      {"an empty sub-path", u"\\\\?\\tdlink#0", u"", device},
      {"a null sub-path", u"\\\\?\\tdlink#0", nullptr, device},
      {"null", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Take(IOCTL_TDIT_LINK_PATH);
    // The virtual HID device's proxy, last, has no device here and refuses.
    EXPECT_EQ(link->SetLinkPath(c.path, c.subPath), E_FAIL);
    const auto sent = Take(IOCTL_TDIT_LINK_PATH);
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(sent[i].device, i == 0 ? tdit_stand_in::kService : tdit_stand_in::kFilter);
      EXPECT_EQ(sent[i].inputLength, 264u);
      EXPECT_EQ(sent[i].input[0], 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[i].input + 4), c.sent.size()), c.sent);
      EXPECT_EQ(sent[i].input[4 + c.sent.size()], 0);
    }
  }
  int state = -1;
  EXPECT_EQ(link->GetSharingState(&state), S_OK);
  EXPECT_EQ(state, 0);
  link->Release();
}

// ---- The edge decision over display layouts ----

POINT At(LONG x, LONG y) { return POINT{x, y}; }

TEST(TditEdgeTest, TheEdgeStateNamesThePeersSideOnlyWhereTheCursorRestsOnThatEdge) {
  const std::vector<tdit::TditMonitorRect> one = {{RECT{0, 0, 1920, 1080}, true}};
  const std::vector<tdit::TditMonitorRect> sideBySide = {{RECT{0, 0, 1920, 1080}, true},
                                                         {RECT{1920, 0, 3840, 1080}, false}};
  struct Case {
    const char* name;
    const std::vector<tdit::TditMonitorRect>* monitors;
    int peerSide;
    POINT cursor;
    int expected;
  } cases[] = {
      {"one monitor, peer left, at the left column", &one, 1, At(0, 500), 1},
      {"one monitor, peer left, one pixel in", &one, 1, At(1, 500), 0},
      {"one monitor, peer bottom, at the last row", &one, 4, At(900, 1079), 4},
      {"one monitor, no peer side", &one, 0, At(0, 0), 0},
      {"side by side, peer right, at the first monitor's right column", &sideBySide, 3, At(1919, 500), 0},
      {"side by side, peer right, at the union's right column", &sideBySide, 3, At(3839, 500), 3},
      {"peer top, the top-left corner: the left test decides", &one, 2, At(0, 0), 0},
      {"peer top, off the left column", &one, 2, At(1, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tdit::TditDesktopBounds bounds = tdit::ComputeDesktopBounds(*c.monitors, true, 1920, 1080);
    EXPECT_EQ(tdit::EdgeStateAt(c.cursor, bounds.physical, c.peerSide), c.expected);
  }
}

TEST(TditEdgeTest, WithoutThePhysicalCursorTheLogicalRectangleIsScaledByTheSystemMetrics) {
  // 125 % scaling: a 1920 x 1200 primary monitor reported as 1536 x 960.
  const std::vector<tdit::TditMonitorRect> monitors = {{RECT{0, 0, 1920, 1200}, true},
                                                       {RECT{1920, 0, 3840, 1200}, false}};
  const tdit::TditDesktopBounds scaled = tdit::ComputeDesktopBounds(monitors, false, 1536, 960);
  EXPECT_EQ(scaled.logical.right, 3072 - 1);
  EXPECT_EQ(scaled.logical.bottom, 960 - 1);
  EXPECT_EQ(scaled.physical.right, 3840 - 1);
  EXPECT_EQ(tdit::EdgeStateAt(At(3071, 300), scaled.logical, 3), 3);
  const tdit::TditDesktopBounds physical = tdit::ComputeDesktopBounds(monitors, true, 1536, 960);
  EXPECT_EQ(physical.logical.right, 3840 - 1);
  EXPECT_TRUE(tdit::IsEmptyRect(tdit::ComputeDesktopBounds({}, true, 0, 0).logical));
}

// ---- The touch control ----

namespace user32 = platform::win32::user32;

// A stand-in for the input service, the input filter or the virtual HID device: it records every
// request, answers the ones it is given an answer for, and fails the next `failures[code]`
// requests of a code.
class RecordingDevice final : public ITditKernelService {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ITditDevice) &&
        !IsEqualGUID(riid, IID_ITditKernelService)) {
      return E_NOINTERFACE;
    }
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_references); }
  HRESULT STDMETHODCALLTYPE GetName(char*, UINT32) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetName(const char*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCallback(ITditKernelServiceCallback*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE KeyboardIndicators(int, SHORT*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const BYTE* bytes = static_cast<const BYTE*>(in);
    m_requests.push_back({code, std::vector<BYTE>(bytes, bytes + (in != nullptr ? inLength : 0))});
    if (failures[code] > 0) {
      --failures[code];
      return E_FAIL;
    }
    auto answer = answers.find(code);
    if (answer != answers.end() && out != nullptr) {
      std::memcpy(out, answer->second.data(), std::min<size_t>(outLength, answer->second.size()));
    }
    return S_OK;
  }
  // The inputs of every request of `code`, failed ones included.
  std::vector<std::vector<BYTE>> Inputs(ULONG code) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::vector<BYTE>> inputs;
    for (const auto& request : m_requests) {
      if (request.first == code) inputs.push_back(request.second);
    }
    return inputs;
  }
  void AnswerMask(ULONG code, ULONG64 mask) {
    std::vector<BYTE> bytes(8);
    std::memcpy(bytes.data(), &mask, 8);
    answers[code] = bytes;
  }
  LONG References() const { return m_references.load(); }
  void Forget() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_requests.clear();
  }

  std::map<ULONG, int> failures;
  std::map<ULONG, std::vector<BYTE>> answers;

 private:
  std::mutex m_lock;
  std::vector<std::pair<ULONG, std::vector<BYTE>>> m_requests;
  std::atomic<LONG> m_references{1};
};

const std::u16string kHidClassSuffix = u"#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::u16string kVirtualCollection = u"\\\\?\\HID#TDIT_HID&Col05#1&2d595ca7&0&0004" + kHidClassSuffix;
const std::u16string kSecondVirtualCollection = u"\\\\?\\HID#TDIT_HID&Col06#1&2d595ca7&0&0005" + kHidClassSuffix;
const std::u16string kTouchScreen = u"\\\\?\\HID#VID_0EEF&PID_7200&Col01#7&11a4c5e&0&0000" + kHidClassSuffix;
constexpr BYTE kTouchReportId = 9;
constexpr ULONG kRemoteDisplayId = 7;
constexpr ULONG kLinkDisplay = 5;
constexpr int kPeerDisplay = 2;
const BYTE kBound[2] = {kTouchReportId, static_cast<BYTE>(kPeerDisplay)};
const BYTE kUnbound[2] = {kTouchReportId, 0xFF};

HIDD_ATTRIBUTES Attributes(USHORT vendor, USHORT product, USHORT version) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  attributes.VendorID = vendor;
  attributes.ProductID = product;
  attributes.VersionNumber = version;
  return attributes;
}

std::vector<std::pair<HANDLE, HMONITOR>> gDisplayMappings;
BOOL WINAPI RecordDisplayMapping(HANDLE device, HMONITOR monitor) {
  gDisplayMappings.emplace_back(device, monitor);
  return TRUE;
}

// The touch control on a Windows 7 computer (no pointer-device functions, the registry holds the
// mappings) with stand-ins for the service, the filter and the virtual HID device; its worker is
// kept off and the test runs its rounds.
class TditTouchTest : public TditLibraryTest {
 protected:
  void SetUp() override {
    TditLibraryTest::SetUp();
    tdit::DetachLibrary();
    platform::win32::HideBuiltinExport(u"user32.dll", "GetPointerDevices");
    tdit::AttachLibrary(platform::win32::ProgramModule());
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
    std::vector<BYTE> report(264, 0);
    report[2] = kTouchReportId;
    m_filter.answers[IOCTL_TDIT_DEVICE_TOUCH_REPORT] = report;
  }
  void TearDown() override {
    if (m_touch != nullptr) m_touch->Release();
    m_touch = nullptr;
    EXPECT_EQ(m_proxy.References(), 1) << "the touch control keeps no reference";
    EXPECT_EQ(m_hid.References(), 1);
    TditLibraryTest::TearDown();
    platform::win32::RestoreBuiltinExport(u"user32.dll", "GetPointerDevices");
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
  }
  CTditTouchControl* CreateTouch(ITditKernelService* proxy) {
    ITditTouchControl* touch = nullptr;
    EXPECT_EQ(CTditTouchControl::CreateInstance(&touch, nullptr, proxy, &m_filter, &m_hid, false), S_OK);
    m_touch = static_cast<CTditTouchControl*>(touch);
    return m_touch;
  }
  // A monitor of the bus driver's link display, as the display filter numbers its target.
  static void AddLinkMonitor(ULONG targetId) {
    user32::DisplayTargetArrival arrival;
    arrival.targetId = targetId;
    arrival.modes = {user32::DisplayMode{1280, 720}};
    ASSERT_EQ(user32::DisplayAddTarget(arrival), STATUS_SUCCESS);
  }
  static std::u16string MonitorPathOf(CTditTouchControl* touch, LONG displayNumber) {
    for (const tdit::TditMonitorRecord& monitor : touch->Monitors()) {
      if (monitor.present && monitor.displayNumber == displayNumber) return monitor.devicePath;
    }
    return u"(none)";
  }
  static HMONITOR MonitorHandleOf(CTditTouchControl* touch, LONG displayNumber) {
    for (const tdit::TditMonitorRecord& monitor : touch->Monitors()) {
      if (monitor.present && monitor.displayNumber == displayNumber) return monitor.monitor;
    }
    return nullptr;
  }
  static void AddDevice(CTditTouchControl* touch, const std::u16string& path, const HIDD_ATTRIBUTES& attributes,
                        HMONITOR monitor = nullptr, HANDLE handle = nullptr) {
    POINTER_DEVICE_INFO info{};
    info.pointerDeviceType = POINTER_DEVICE_TYPE_TOUCH;
    info.monitor = monitor;
    info.device = handle;
    HIDP_CAPS caps{};
    caps.UsagePage = 0x0D;
    caps.Usage = 4;
    ASSERT_EQ(touch->AddOrUpdateTouchDevice(info, attributes, caps, path.c_str(), true), S_OK);
  }
  static HIDD_ATTRIBUTES Virtual() { return Attributes(0x4454, 0x5449, 0x0101); }
  // The library on Windows 8 (build 9200), with pointer devices and the mapping call found by its
  // ordinal (recorded in gDisplayMappings), or back on Windows 7.
  static void AsWindows8(bool windows8) {
    tdit::DetachLibrary();
    platform::win32::ComputerIdentity identity;
    identity.windowsMinor = windows8 ? 2 : 1;
    platform::win32::SetComputerIdentity(identity);
    auto mapping = windows8 ? &RecordDisplayMapping : &NtUserSetDisplayMapping;
    if (windows8) {
      platform::win32::RestoreBuiltinExport(u"user32.dll", "GetPointerDevices");
      platform::win32::HideBuiltinExport(u"user32.dll", "NtUserSetDisplayMapping");
    } else {
      platform::win32::HideBuiltinExport(u"user32.dll", "GetPointerDevices");
      platform::win32::RestoreBuiltinExport(u"user32.dll", "NtUserSetDisplayMapping");
    }
    platform::win32::RegisterBuiltinOrdinal(u"user32.dll", 2532, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(mapping)));
    tdit::AttachLibrary(platform::win32::ProgramModule());
  }
  // The Digimon values: name -> (type, data).
  static std::map<std::u16string, std::pair<DWORD, std::u16string>> DigimonValues() {
    std::map<std::u16string, std::pair<DWORD, std::u16string>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return values;
    }
    for (DWORD index = 0;; ++index) {
      WCHAR name[512] = {};
      WCHAR data[512] = {};
      DWORD nameChars = 512, dataBytes = sizeof(data) - 2, type = 0;
      if (RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
          ERROR_SUCCESS) {
        break;
      }
      std::u16string text(data, dataBytes / 2);
      if (!text.empty() && text.back() == 0) text.pop_back();
      values[name] = {type, text};
    }
    RegCloseKey(key);
    return values;
  }
  static void ClearDigimonValues() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
      return;
    }
    for (const auto& value : DigimonValues()) RegDeleteValueW(key, value.first.c_str());
    RegCloseKey(key);
  }
  static void SetDigimonValue(const std::u16string& name, const std::u16string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wisp\\Pen\\Digimon", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * 2));
    RegCloseKey(key);
  }
  static std::vector<BYTE> Bytes(const BYTE* bytes, size_t count) { return std::vector<BYTE>(bytes, bytes + count); }

  RecordingDevice m_proxy;
  RecordingDevice m_filter;
  RecordingDevice m_hid;
  CTditTouchControl* m_touch = nullptr;
};

TEST(TditShortDevicePath, TheFiltersNameOfADeviceEndsBeforeTheSeparatorOfTheClassGuid) {
  struct Case {
    std::u16string path;
    std::string expected;
  } cases[] = {
      {kTouchScreen, "HID#VID_0EEF&PID_7200&Col01#7&11a4c5e&0&0000"},
      {u"\\\\?\\HID\\VID_0EEF&PID_7200\\7&1&0&0000\\{4d1e55b2-f16f-11cf-88cb-001111000030}", "HID\\VID_0EEF&PID_7200\\7&1&0&0000"},
      {u"\\\\?\\HID#NOGUID", "HID#NOGUID"},
      {u"\\\\?\\", ""},
  };
  for (const Case& c : cases) {
    char shortPath[260] = {'x'};
    tdit::TditShortDevicePath(c.path.c_str(), shortPath, sizeof(shortPath));
    EXPECT_EQ(std::string(shortPath), c.expected);
  }
}

// A remote display attached in touch mode 4: its slot learns the link display number from the bus
// driver and the local monitor by target id (with or without bit 0x80); once the peer's mask has
// the peer display's bit, the first free virtual collection is bound, mapped to that monitor and
// told the peer's display number; when the bit goes, it is told 0xFF and the slot is free.
TEST_F(TditTouchTest, ARemoteDisplaysSlotBindsTheFirstVirtualCollectionToTheMonitorOfItsTargetId) {
  AddLinkDevice();
  m_link->Behaviour().displayNumbers = {{kRemoteDisplayId, kLinkDisplay}};
  for (ULONG targetBit : {0u, 0x80u}) {
    SCOPED_TRACE(targetBit);
    AddLinkMonitor((0x55443300 | kLinkDisplay) | targetBit);
    CTditTouchControl* touch = CreateTouch(&m_proxy);
    ASSERT_NE(touch, nullptr);
    ASSERT_EQ(touch->SetMode(4), S_OK);
    ASSERT_EQ(touch->SetLink(m_link->ChannelPath(3).c_str()), S_OK);
    EXPECT_EQ(touch->EnableTouchSlot(40, 3), S_OK);
    ASSERT_EQ(touch->EnableTouchSlot(kRemoteDisplayId, kPeerDisplay), S_OK);
    AddDevice(touch, kVirtualCollection, Virtual());
    AddDevice(touch, kSecondVirtualCollection, Virtual());

    touch->RefreshMonitors();
    const tdit::TditTouchSlot slot = touch->Slot(kRemoteDisplayId);
    EXPECT_EQ(slot.linkDisplayNumber, static_cast<LONG>(kLinkDisplay));
    ASSERT_EQ(slot.localDisplayNumber, 2) << "the second monitor shows the remote display";
    EXPECT_EQ(slot.owner, nullptr) << "the peer has not announced touch on the display yet";
    EXPECT_TRUE(m_hid.Inputs(0x33).empty());

    m_proxy.AnswerMask(IOCTL_TDIT_GET_PEER_TOUCH_MASK, 1ull << kPeerDisplay);
    touch->OnPeerTouchMask();
    EXPECT_EQ(touch->Slot(kRemoteDisplayId).owner, touch->FindTouchDevice(kVirtualCollection.c_str()));
    EXPECT_EQ(m_hid.Inputs(0x33), (std::vector<std::vector<BYTE>>{Bytes(kBound, 2)})) << "only the first collection";
    EXPECT_EQ(DigimonValues()[u"20-" + kVirtualCollection],
              std::make_pair(static_cast<DWORD>(REG_SZ), MonitorPathOf(touch, 2)));

    m_proxy.AnswerMask(IOCTL_TDIT_GET_PEER_TOUCH_MASK, 0);
    touch->OnPeerTouchMask();
    EXPECT_EQ(touch->Slot(kRemoteDisplayId).owner, nullptr);
    EXPECT_EQ(m_hid.Inputs(0x33), (std::vector<std::vector<BYTE>>{Bytes(kBound, 2), Bytes(kUnbound, 2)}));

    m_touch->Release();
    m_touch = nullptr;
    m_hid.Forget();
    ClearDigimonValues();
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
  }
}

// A request that fails is not remembered as sent: the next round repeats it, and only it.
TEST_F(TditTouchTest, AFailedRequestIsSentAgainAtTheNextRoundAndASucceededOneIsNot) {
  AddLinkDevice();
  m_link->Behaviour().displayNumbers = {{kRemoteDisplayId, kLinkDisplay}};
  AddLinkMonitor(0x55443300 | kLinkDisplay);
  const std::string touchScreenName = "HID#VID_0EEF&PID_7200&Col01#7&11a4c5e&0&0000";
  auto any = [](const std::vector<BYTE>&) { return true; };
  auto ofTheTouchScreen = [&](const std::vector<BYTE>& in) {
    return in.size() == 264 && std::string(reinterpret_cast<const char*>(in.data() + 4)) == touchScreenName &&
           in[0] == 1 && in[2] == 1;
  };
  struct Case {
    const char* name;
    ULONG mode;
    RecordingDevice* device;
    ULONG code;
    std::function<bool(const std::vector<BYTE>&)> counts;
  } cases[] = {
      {"feature 0x33 binding the virtual collection", 4, &m_hid, 0x33, any},
      {"the touch mask to the peer", 2, &m_proxy, IOCTL_TDIT_SET_TOUCH_MASK, any},
      {"the touch screen's display number to the filter", 2, &m_filter, IOCTL_TDIT_DEVICE_UNIT, ofTheTouchScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTditTouchControl* touch = CreateTouch(&m_proxy);
    ASSERT_NE(touch, nullptr);
    ASSERT_EQ(touch->SetMode(c.mode), S_OK);
    touch->SetLink(m_link->ChannelPath(3).c_str());
    touch->EnableTouchSlot(kRemoteDisplayId, kPeerDisplay);
    m_proxy.AnswerMask(IOCTL_TDIT_GET_PEER_TOUCH_MASK, 1ull << kPeerDisplay);
    AddDevice(touch, kVirtualCollection, Virtual());
    AddDevice(touch, kTouchScreen, Attributes(0x0EEF, 0x7200, 0x0100), MonitorHandleOf(touch, 1));
    c.device->failures[c.code] = 1;
    auto sent = [&] {
      size_t count = 0;
      for (const std::vector<BYTE>& in : c.device->Inputs(c.code)) count += c.counts(in) ? 1 : 0;
      return count;
    };
    touch->RefreshMonitors();
    touch->OnPeerTouchMask();
    EXPECT_EQ(sent(), 1u) << "the first attempt fails";
    touch->OnTimeout();
    EXPECT_EQ(sent(), 2u) << "repeated at the next round";
    touch->OnTimeout();
    EXPECT_EQ(sent(), 2u) << "not repeated once it went through";
    if (c.code == IOCTL_TDIT_SET_TOUCH_MASK) {
      const ULONG64 mask = 1ull << 1;
      EXPECT_EQ(c.device->Inputs(c.code).back(), Bytes(reinterpret_cast<const BYTE*>(&mask), 8))
          << "the real touch screen's display only";
    }
    m_touch->Release();
    m_touch = nullptr;
    for (RecordingDevice* device : {&m_proxy, &m_filter, &m_hid}) device->Forget();
    ClearDigimonValues();
  }
}

// On Windows 7 an administrator's touch control writes the mapping itself and a standard user's
// through the service's registry proxy: the same value names and REG_SZ data. An existing value's
// prefix is kept; a value naming the device in another letter case is not the device's.
TEST_F(TditTouchTest, AnAdministratorAndAStandardUserWriteTheSameMappingValues) {
  PlaceServiceFile();
  ITditKernelService* service = nullptr;
  ASSERT_EQ(CTditKernelService::CreateInstance(&service, nullptr, 3), S_OK);
  const std::u16string second = u"\\\\?\\HID#VID_0EEF&PID_7200&Col02#7&11a4c5e&0&0001" + kHidClassSuffix;
  const std::u16string otherCase = u"\\\\?\\hid#vid_0eef&pid_7200&col01#7&11a4c5e&0&0000" + kHidClassSuffix;
  std::map<std::u16string, std::pair<DWORD, std::u16string>> written[2];
  std::u16string monitor;
  for (bool administrator : {true, false}) {
    SCOPED_TRACE(administrator ? "an administrator" : "a standard user");
    ASSERT_EQ(tdit::TditDigitizerMapping().EnsureKey(), ERROR_SUCCESS);
    ClearDigimonValues();
    SetDigimonValue(u"7-" + second, u"\\\\?\\DISPLAY#OLD#1");
    SetDigimonValue(u"5-" + otherCase, u"\\\\?\\DISPLAY#OLD#2");
    platform::kernel::SetProcessUserIsAdministrator(administrator);
    CTditTouchControl* touch = CreateTouch(service);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->UsesRegistryProxy(), !administrator);
    monitor = MonitorPathOf(touch, 1);
    for (const std::u16string& path : {kTouchScreen, second}) {
      AddDevice(touch, path, Attributes(0x0EEF, 0x7200, 0x0100));
      EXPECT_EQ(touch->MapDeviceToMonitor(touch->FindTouchDevice(path.c_str()), touch->FindMonitorByNumber(1)), S_OK);
    }
    EXPECT_EQ(touch->MonitorForDevice(kTouchScreen.c_str()), MonitorHandleOf(touch, 1)) << "read back from the store";
    m_touch->Release();
    m_touch = nullptr;
    platform::kernel::SetProcessUserIsAdministrator(true);
    written[administrator ? 0 : 1] = DigimonValues();
  }
  const std::map<std::u16string, std::pair<DWORD, std::u16string>> expected = {
      {u"20-" + kTouchScreen, {REG_SZ, monitor}},
      {u"7-" + second, {REG_SZ, monitor}},
      {u"5-" + otherCase, {REG_SZ, u"\\\\?\\DISPLAY#OLD#2"}},
  };
  EXPECT_EQ(written[0], expected);
  EXPECT_EQ(written[1], expected);
  service->Release();
}


// The mapping announcements a top-level window of the test hears.
int gMappingAnnouncements = 0;
LRESULT CALLBACK CountMappingAnnouncements(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WININICHANGE && lParam != 0 &&
      std::u16string(reinterpret_cast<const WCHAR*>(lParam)) == u"TabletPCDigitizerMappingChanged") {
    ++gMappingAnnouncements;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// On Windows 7 every mapping the control writes is announced to the top-level windows, also one
// that changes nothing, so that Windows reads the values again.
TEST_F(TditTouchTest, EveryRegistryMappingIsAnnouncedAlsoOneThatChangesNothing) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = CountMappingAnnouncements;
  windowClass.hInstance = platform::win32::ProgramModule();
  windowClass.lpszClassName = u"Mapping Listener";
  RegisterClassExW(&windowClass);
  HWND listener = CreateWindowExW(0, u"Mapping Listener", u"Mapping Listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, platform::win32::ProgramModule(), nullptr);
  ASSERT_NE(listener, nullptr);
  // Windows 7 has no mapping call: the values and their announcement are the mapping.
  tdit::DetachLibrary();
  platform::win32::HideBuiltinExport(u"user32.dll", "NtUserSetDisplayMapping");
  platform::win32::RegisterBuiltinOrdinal(u"user32.dll", 2532, nullptr);
  tdit::AttachLibrary(platform::win32::ProgramModule());
  gMappingAnnouncements = 0;
  CTditTouchControl* touch = CreateTouch(&m_proxy);
  ASSERT_NE(touch, nullptr);
  AddDevice(touch, kTouchScreen, Attributes(0x0EEF, 0x7200, 0x0100), MonitorHandleOf(touch, 1));
  tdit::TditTouchDeviceRecord* screen = touch->FindTouchDevice(kTouchScreen.c_str());
  tdit::TditMonitorRecord* monitor = touch->FindMonitorByNumber(1);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(touch->MapDeviceToMonitor(screen, monitor), S_OK);
  EXPECT_EQ(gMappingAnnouncements, 1);
  EXPECT_EQ(touch->MapDeviceToMonitor(screen, monitor), S_OK);
  EXPECT_EQ(gMappingAnnouncements, 2) << "the same mapping again";
  EXPECT_EQ(DigimonValues().size(), 1u);
  DestroyWindow(listener);
  ClearDigimonValues();
  m_touch->Release();
  m_touch = nullptr;
  AsWindows8(false);
}

// Windows 8 (build 9200) maps with the user32 call, found here by its ordinal, with the pointer
// device's handle and the monitor's; the registry is not used.
TEST_F(TditTouchTest, OnWindows8TheMappingCallGetsThePointerDevicesHandleAndTheMonitors) {
  AsWindows8(true);
  gDisplayMappings.clear();
  CTditTouchControl* touch = CreateTouch(&m_proxy);
  ASSERT_NE(touch, nullptr);
  EXPECT_FALSE(touch->UsesRegistryProxy());
  HANDLE pointerDevice = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234));
  AddDevice(touch, kVirtualCollection, Virtual(), nullptr, pointerDevice);
  EXPECT_EQ(touch->MapDeviceToMonitor(touch->FindTouchDevice(kVirtualCollection.c_str()), touch->FindMonitorByNumber(1)),
            S_OK);
  EXPECT_EQ(gDisplayMappings, (std::vector<std::pair<HANDLE, HMONITOR>>{{pointerDevice, MonitorHandleOf(touch, 1)}}));
  EXPECT_TRUE(DigimonValues().empty());
  m_touch->Release();
  m_touch = nullptr;
  AsWindows8(false);
}

// The worker runs while the touch mode is 2 or 4: its first round asks the service for the peer's
// mask; any other mode stops it. The peer-mask event is registered with the service for the
// control's life.
TEST_F(TditTouchTest, TheWorkerRunsInTouchModesTwoAndFourAndThePeerMaskEventIsRegisteredForTheControlsLife) {
  ITditTouchControl* touch = nullptr;
  ASSERT_EQ(CTditTouchControl::CreateInstance(&touch, nullptr, &m_proxy, &m_filter, &m_hid), S_OK);
  ITditDirectionControl* direction = Query<ITditDirectionControl>(touch, IID_ITditDirectionControl);
  ASSERT_NE(direction, nullptr);
  const std::vector<std::vector<BYTE>> registered = m_proxy.Inputs(IOCTL_TDIT_REGISTER_EVENT);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0][0], 1);
  EXPECT_EQ(registered[0][4], 4) << "event index 4";
  for (ULONG mode : {2u, 4u}) {
    SCOPED_TRACE(mode);
    const size_t asked = m_proxy.Inputs(IOCTL_TDIT_GET_PEER_TOUCH_MASK).size();
    ASSERT_EQ(direction->SetMode(mode), S_OK);
    EXPECT_TRUE(tdlink::testing::PollUntil(
        [&] { return m_proxy.Inputs(IOCTL_TDIT_GET_PEER_TOUCH_MASK).size() > asked; }, 10s));
    ASSERT_EQ(direction->SetMode(0), S_OK);  // returns once the worker has ended
    int got = -1;
    EXPECT_EQ(direction->GetMode(&got), S_OK);
    EXPECT_EQ(got, 0);
  }
  direction->Release();
  touch->Release();
  const std::vector<std::vector<BYTE>> after = m_proxy.Inputs(IOCTL_TDIT_REGISTER_EVENT);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1][0], 0) << "unregistered";
  EXPECT_EQ(std::vector<BYTE>(after[1].begin() + 4, after[1].end()), std::vector<BYTE>(after[0].begin() + 4, after[0].end()));
}

TEST_F(TditTouchTest, ContactsGoToTheServiceInOneRecordAndAnEmptyLinkPathKeepsTheLastOne) {
  CTditTouchControl* touch = CreateTouch(&m_proxy);
  ASSERT_NE(touch, nullptr);
  const BYTE contacts[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(touch->SendContacts(3, 0, 7, contacts), E_INVALIDARG);
  EXPECT_EQ(touch->SendContacts(3, 2, 7, nullptr), E_INVALIDARG);
  EXPECT_TRUE(m_proxy.Inputs(IOCTL_TDIT_SEND_TOUCH).empty());
  EXPECT_EQ(touch->SendContacts(3, 2, 0x0107, contacts), S_OK);
  const std::vector<BYTE> expected = {2, 3, 0x07, 0x01, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(m_proxy.Inputs(IOCTL_TDIT_SEND_TOUCH), (std::vector<std::vector<BYTE>>{expected}));
  m_proxy.failures[IOCTL_TDIT_SEND_TOUCH] = 1;
  EXPECT_EQ(touch->SendContacts(3, 2, 0x0107, contacts), E_FAIL) << "the service's failure";

  WCHAR link[260] = {};
  ASSERT_EQ(touch->SetLink(u"\\\\?\\link\\DmaSet3"), S_OK);
  ASSERT_EQ(touch->SetLink(u""), S_OK);
  ASSERT_EQ(touch->SetLink(nullptr), S_OK);
  ASSERT_EQ(touch->GetLink(link, 260), S_OK);
  EXPECT_EQ(std::u16string(link), u"\\\\?\\link\\DmaSet3");
}

// Windows 8 in touch mode 4: each round compares the virtual collections listed as pointer
// devices with the number feature 0x34 reports, until they match (a failed request counts as 1;
// 0 ends the check).
TEST_F(TditTouchTest, OnWindows8EachRoundCountsTheVirtualCollectionsAgainstFeature0x34UntilTheyMatch) {
  AsWindows8(true);
  struct Case {
    const char* name;
    int reported;  // -1: the request fails
    size_t askedInTwoRounds;
  } cases[] = {
      {"one collection, one listed", 1, 1},
      {"two collections, one listed", 2, 2},
      {"the request fails", -1, 1},
      {"no touch collections", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reported < 0) {
      m_hid.failures[0x34] = 2;
    } else {
      m_hid.answers[0x34] = {static_cast<BYTE>(c.reported)};
    }
    CTditTouchControl* touch = CreateTouch(&m_proxy);
    ASSERT_NE(touch, nullptr);
    ASSERT_EQ(touch->SetMode(4), S_OK);
    AddDevice(touch, kVirtualCollection, Virtual(), nullptr, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234)));
    touch->OnTimeout();
    touch->OnTimeout();
    EXPECT_EQ(m_hid.Inputs(0x34).size(), c.askedInTwoRounds);
    m_touch->Release();
    m_touch = nullptr;
    m_hid.Forget();
    m_hid.failures.clear();
    m_hid.answers.clear();
  }
  AsWindows8(false);
}

}  // namespace
