// The input library in a program on a computer whose input service is loaded in this process: the
// link object and its export, the service's installation from the drivers folder, the link path
// and the modes as the service receives them, the forced modes, the callback's end, and the
// monitor's edge decision over display layouts. The filter and virtual-HID devices are absent
// here: their proxies are not made (filter) or hold no handle (HID), as on a computer without them.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>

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
#include "lib/tditapix/tdit_service_ioctl.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/kernel_handles.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/machine/installation_image.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"

#include <winsvc.h>

extern "C" HRESULT CreateTditLink(void** out, IUnknown* outer, const int* params);

namespace {

using namespace std::chrono_literals;
namespace svc = tdit_service;

const int kKeyboardAndMouse[2] = {3, 0};

// The input service as a second client of its control device sees it.
class ServiceView {
 public:
  ServiceView() {
    m_device = CreateFileW(u"\\\\.\\tditdrv\\Tandor", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~ServiceView() {
    if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  }
  bool Open() const { return m_device != INVALID_HANDLE_VALUE; }
  std::string LinkPath() {
    std::vector<BYTE> record(264, 0);
    if (!Control(IOCTL_TDIT_LINK_PATH, &record)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(record.data() + 4));
  }
  std::vector<ULONG> Modes() {
    std::vector<BYTE> record(16, 0);
    if (!Control(IOCTL_TDIT_INPUT_MODES, &record)) return {};
    return {U32(record, 4), U32(record, 8), U32(record, 12)};
  }
  ULONG Leds() {
    std::vector<BYTE> record(8, 0);
    return Control(IOCTL_TDIT_KEYBOARD_INDICATORS, &record) ? U32(record, 4) & 0xFFFF : 0xFFFFFFFF;
  }
  ULONG EdgeState() {
    std::vector<BYTE> record(8, 0);
    return Control(IOCTL_TDIT_EDGE_STATE, &record) ? U32(record, 4) : 0xFFFFFFFF;
  }
  void SetEdgeState(ULONG edge) {
    std::vector<BYTE> record(8, 0);
    record[0] = 1;
    std::memcpy(record.data() + 4, &edge, 4);
    Control(IOCTL_TDIT_EDGE_STATE, &record);
  }

 private:
  static ULONG U32(const std::vector<BYTE>& bytes, size_t offset) {
    ULONG value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  bool Control(ULONG code, std::vector<BYTE>* record) {
    DWORD returned = 0;
    return DeviceIoControl(m_device, code, record->data(), static_cast<DWORD>(record->size()), record->data(),
                           static_cast<DWORD>(record->size()), &returned, nullptr) != FALSE;
  }
  HANDLE m_device = INVALID_HANDLE_VALUE;
};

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
    StopInstalledService();
    for (const std::u16string& name : platform::kernel::LoadedServiceDrivers()) {
      platform::kernel::UnloadServiceDriver(std::u16string(platform::kernel::kServicesKeyPath) + name);
    }
    platform::kernel::registry::ResetHive();
    TempDrives::TearDown();
  }
  // The service the library installed, stopped and deleted through the service manager.
  static void StopInstalledService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return;
    SC_HANDLE service = OpenServiceW(manager, u"tditdrv", SERVICE_ALL_ACCESS);
    if (service != nullptr) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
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
  // The service signals one of the events the library registered, as a message of its peer would.
  void SignalFromService(ULONG index) {
    std::string loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
          const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
          if (name.size() >= 11 && name.compare(name.size() - 11, 11, "tditdrv.sys") == 0) {
            *static_cast<std::string*>(found) = name;
          }
          return 0;
        },
        &loaded);
    ASSERT_FALSE(loaded.empty());
    void* driver = dlopen(loaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(driver, nullptr);
    auto signal = reinterpret_cast<void (*)(ULONG)>(dlsym(driver, "_Z19TditSignalUserEventj"));
    ASSERT_NE(signal, nullptr);
    signal(index);
    dlclose(driver);
  }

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
      SignalFromService(c.toRemote ? svc::TDIT_EVENT_GO_REMOTE : svc::TDIT_EVENT_RETURN);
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
      while (streaming.load()) SignalFromService(svc::TDIT_EVENT_PEER_SIDE);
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
    SignalFromService(svc::TDIT_EVENT_RETURN);
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return service.EdgeState() == 0; }, 10s));
    EXPECT_EQ(record.callsAfterClear.load(), 0);
  }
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
