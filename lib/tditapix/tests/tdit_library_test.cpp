// The input library in a program on a computer whose input service is loaded in this process: the
// link object and its export, the service's installation from the drivers folder, the link path
// and the modes as the service receives them, the forced modes, the callback's end, and the
// monitor's edge decision over display layouts. The filter and virtual-HID devices are absent
// here: their proxies are not made (filter) or hold no handle (HID), as on a computer without them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kq_unknown.h"
#include "lib/tditapix/tdit_device_interfaces.h"
#include "lib/tditapix/tdit_edge_test.h"
#include "lib/tditapix/tdit_library.h"
#include "lib/tditapix/tdit_hid_device.h"
#include "lib/tditapix/tdit_service_ioctl.h"
#include "lib/tditapix/tests/input_service_stand_in.h"
#include "lib/tditapix/tests/service_view.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel_handles.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/kernel/rtl_version_control.h"
#include "platform/machine/installation_image.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/system_information_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"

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
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return service.EdgeState() == 0; }, 10s));
    EXPECT_EQ(service.Modes(), (std::vector<ULONG>{c.expected, c.expected, c.expected}));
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

// The public interfaces by Windows version: the sharing control on each; no touch control where
// the filter's device is missing (here), nor before Windows 7.
TEST_F(TditLibraryTest, TheSharingControlIsThereOnEveryWindowsAndNoTouchControlWithoutTheFilter) {
  PlaceServiceFile();
  struct Case {
    const char* name;
    int major;
    int minor;
    bool x64;
  } cases[] = {{"XP", 5, 1, false}, {"Vista", 6, 0, true}, {"7", 6, 1, true}, {"8", 6, 2, true}};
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
    EXPECT_EQ(link->QueryInterface(IID_ITditTouchControl, &touch), E_NOINTERFACE);
    EXPECT_EQ(touch, nullptr);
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

}  // namespace
