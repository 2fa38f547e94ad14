// The display topologies on "Display model" computers: the display-configuration topology's
// paths, adapters, modes, names and EDIDs, the paths of the link's virtual displays, a commit
// round trip back to the configuration a snapshot was taken from; and the GDI topology of a
// Windows XP class computer with its mirroring drivers and registry-tied link displays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tdap_display_topology.h"
#include "lib/tdapix/tdap_master_topology.h"
#include "lib/tdapix/tests/answering_channel.h"
#include "lib/tdapix/tests/library_beside_program.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/kernel/registry_hive.h"
#include "platform/win32/user32/display_config.h"
#include "platform/win32/user32/display_devices_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/display_targets.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "tdbus_ioctl.h"

namespace {

using namespace platform::win32::user32;

constexpr ULONG kLinkDisplay = 5;
constexpr ULONG kRemoteDisplayId = 7;

std::vector<BYTE> QueryAll() {
  UINT32 paths = 0, modes = 0;
  EXPECT_EQ(GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &paths, &modes), ERROR_SUCCESS);
  std::vector<DISPLAYCONFIG_PATH_INFO> p(paths);
  std::vector<DISPLAYCONFIG_MODE_INFO> m(modes);
  EXPECT_EQ(QueryDisplayConfig(QDC_ALL_PATHS, &paths, p.data(), &modes, m.data(), nullptr), ERROR_SUCCESS);
  std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(p.data()), reinterpret_cast<BYTE*>(p.data() + paths));
  bytes.insert(bytes.end(), reinterpret_cast<BYTE*>(m.data()), reinterpret_cast<BYTE*>(m.data() + modes));
  return bytes;
}

std::u16string Name(ITandorDisplayPath* path) {
  WCHAR name[64] = {};
  path->GetDeviceName(name, 64);
  return name;
}

class TdapDisplayTopologyTest : public tdap_test::LibraryBesideProgram {
 protected:
  void PrepareComputer() override {
    platform::kernel::registry::ResetHive();
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
  }
  void SetUp() override {
    LibraryBesideProgram::SetUp();
    m_descriptor.assign(128, 0);
    std::memcpy(m_descriptor.data(), &kRemoteDisplayId, sizeof(kRemoteDisplayId));
    m_slot.descriptor = m_descriptor.data();
    m_slot.capacity = m_slot.length = 128;
    m_slot.width = 1280;
    m_slot.height = 720;
    m_slot.bitsPerPixel = 32;
    m_slot.x = 0;
    m_slot.y = 0;
    m_slot.linkDisplayNumber = kLinkDisplay;
  }
  void TearDown() override {
    if (m_topology != nullptr) m_topology->Release();
    LibraryBesideProgram::TearDown();
    DisplayModel::OfComputer().Reset(DefaultDisplaySetup());
  }
  ITandorDisplayTopology* Create() {
    ITandorDisplayTopology* topology = nullptr;
    EXPECT_EQ(CreateDisplayTopology(&topology, nullptr, u"\\\\?\\link", &m_slot, 1), S_OK);
    return topology;
  }
  ITandorDisplayPath* Path(ITandorDisplayTopology* topology, ULONG index) {
    ITandorDisplayPath* path = nullptr;
    EXPECT_EQ(topology->GetPath(&path, index), S_OK);
    return path;
  }
  void AddOutsideMonitor(ULONG targetId, bool duplicate = false) {
    DisplayTargetArrival arrival;
    arrival.targetId = targetId;
    arrival.modes = {DisplayMode{1280, 720, 32, 60}, DisplayMode{1920, 1080, 32, 60}};
    arrival.preferred = DisplayMode{1280, 720, 32, 60};
    arrival.duplicate = duplicate;
    ASSERT_EQ(DisplayAddTarget(arrival), STATUS_SUCCESS);
  }

  std::vector<BYTE> m_descriptor;
  TdapRemoteDisplaySlot m_slot;
  ITandorDisplayTopology* m_topology = nullptr;
};

TEST_F(TdapDisplayTopologyTest, TwoMonitorsSideBySideAreTwoPathsOnOneAdapter) {
  m_topology = Create();
  ASSERT_EQ(m_topology->GetPathCount(), 2u);
  EXPECT_EQ(m_topology->GetAdapterCount(), 1u);
  struct Expected {
    ULONG target;
    LONG number;
    const char16_t* device;
    TdapPathMode mode;
    SHORT x;
  };
  const Expected expected[] = {
      {display_test::kFirst, 1, u"\\\\.\\DISPLAY1", {1920, 1080, 32, 60, 1, 0}, 0},
      {display_test::kSecond, 2, u"\\\\.\\DISPLAY2", {1280, 1024, 32, 60, 1, 0}, 1920},
  };
  for (ULONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ITandorDisplayPath* path = Path(m_topology, i);
    EXPECT_EQ(path->GetIndex(), i);
    EXPECT_TRUE(path->IsActive());
    EXPECT_EQ(path->GetTargetId(), expected[i].target);
    EXPECT_EQ(path->GetDisplayNumber(), expected[i].number);
    EXPECT_EQ(Name(path), expected[i].device);
    TdapPathMode mode{};
    ASSERT_EQ(path->GetMode(&mode), S_OK);
    EXPECT_EQ(std::memcmp(&mode, &expected[i].mode, sizeof(mode)), 0);
    SHORT x = -1, y = -1;
    ASSERT_EQ(path->GetPosition(&x, &y), S_OK);
    EXPECT_EQ(x, expected[i].x);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(path->GetRefreshRate(), 60u);
    EXPECT_EQ(path->GetEdid(nullptr, 0), 128u);
    BYTE edid[100] = {};
    EXPECT_EQ(path->GetEdid(edid, sizeof(edid)), 100u);
    EXPECT_EQ(path->GetMonitorName(nullptr, 0), 12u);  // "TD Monitor n"
    EXPECT_EQ(path->GetMonitorName(nullptr, 40), 12u);
    WCHAR cut[4] = {};
    EXPECT_EQ(path->GetMonitorName(cut, 4), 3u);
    EXPECT_EQ(std::u16string(cut), u"TD ");
    EXPECT_FALSE(path->IsRemoteDisplay());
    ITandorRemoteDisplay* remote = nullptr;
    EXPECT_EQ(path->QueryInterface(IID_ITandorRemoteDisplay, reinterpret_cast<void**>(&remote)), E_NOINTERFACE);
    ITandorDisplayAdapter* adapter = nullptr;
    ASSERT_EQ(path->GetSourceAdapter(&adapter), S_OK);
    EXPECT_EQ(adapter->GetIndex(), 0u);
    EXPECT_EQ(std::u16string(u"\\\\?\\PCI#VEN_1234&DEV_5678").size(),
              std::min<ULONG>(adapter->GetDevicePath(nullptr, 0), 25));
    adapter->Release();
    path->Release();
  }
  // Nothing changed: the same path objects stay.
  ITandorDisplayPath* before = Path(m_topology, 1);
  EXPECT_EQ(m_topology->Refresh(), S_OK);
  ITandorDisplayPath* after = Path(m_topology, 1);
  EXPECT_EQ(before, after);
  before->Release();
  after->Release();
  ITandorDisplayPath* found = nullptr;
  EXPECT_EQ(m_topology->FindPath(&found, 2, 0, kTdapFindPathByDisplayNumber), S_OK);
  EXPECT_EQ(found->GetTargetId(), display_test::kSecond);
  found->Release();
  EXPECT_EQ(m_topology->FindPath(&found, 0, display_test::kSecond, kTdapFindPathBySourceAndTarget), E_NOINTERFACE);
  EXPECT_EQ(m_topology->FindPath(&found, 0, 0, 3), E_NOINTERFACE);
}

TEST_F(TdapDisplayTopologyTest, ModesRefreshRatesAndSecondAdapterAsThePathsHoldThem) {
  DisplaySetup setup = display_test::TwoMonitors();
  setup.adapters.push_back(DisplayAdapterSetup{u"Second Adapter", 0x4321, 0x8765});
  setup.monitors[1].adapter = 1;
  DisplayModel::OfComputer().Reset(setup);
  m_topology = Create();
  ASSERT_EQ(m_topology->GetAdapterCount(), 2u);
  ITandorDisplayAdapter* newest = nullptr;
  ASSERT_EQ(m_topology->GetAdapter(&newest, 0), S_OK);
  EXPECT_EQ(newest->GetIndex(), 1u);  // the list keeps the newest first
  newest->Release();
  ITandorDisplayPath* second = Path(m_topology, 1);
  ITandorDisplayAdapter* adapter = nullptr;
  ASSERT_EQ(second->GetTargetAdapter(&adapter), S_OK);
  EXPECT_EQ(adapter->GetIndex(), 1u);
  adapter->Release();
  auto* ccd = static_cast<ITandorCcdDisplayPath*>(second);
  // Pixel formats 1 to 4 are 8 to 32 bits; 5 is none.
  DISPLAYCONFIG_SOURCE_MODE source{};
  ASSERT_EQ(ccd->GetSourceModeInfo(&source), S_OK);
  const USHORT bits[] = {8, 16, 24, 32};
  for (UINT32 format = 1; format <= 5; ++format) {
    source.pixelFormat = format;
    ccd->SetSourceModeInfo(&source);
    TdapPathMode mode{};
    EXPECT_EQ(ccd->GetMode(&mode), format <= 4 ? S_OK : E_FAIL) << format;
    if (format <= 4) {
      EXPECT_EQ(mode.bitsPerPixel, bits[format - 1]);
    }
  }
  struct Rate {
    UINT32 numerator, denominator;
    ULONG hz;
  };
  for (const Rate& r : {Rate{59940, 1000, 60}, Rate{74500, 1000, 75}, Rate{60, 0, 0}}) {
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO signal{};
    ASSERT_EQ(ccd->GetTargetSignalInfo(&signal), S_OK);
    signal.vSyncFreq = DISPLAYCONFIG_RATIONAL{r.numerator, r.denominator};
    ccd->SetTargetSignalInfo(&signal);
    EXPECT_EQ(ccd->GetRefreshRate(), r.hz) << r.numerator << "/" << r.denominator;
  }
  second->Release();
}

TEST_F(TdapDisplayTopologyTest, EdidsComeFromTheRegistryUpTo512Bytes) {
  for (size_t length : {128u, 256u, 600u}) {
    SCOPED_TRACE(length);
    DisplaySetup setup = display_test::TwoMonitors();
    setup.monitors[0].edid.assign(std::min<size_t>(length, 256), 0x5A);
    DisplayModel::OfComputer().Reset(setup);
    ITandorDisplayTopology* probe = Create();
    ITandorDisplayPath* path = Path(probe, 0);
    WCHAR device[260] = {};
    path->GetMonitorDevicePath(device, 260);
    path->Release();
    probe->Release();
    if (length > 256) {
      // Written over by hand: longer than the topology reads.
      std::u16string rest(device + 4);
      rest = rest.substr(0, rest.find(u'{') - 1);
      for (char16_t& c : rest) c = c == u'#' ? u'\\' : c;
      const std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + rest + u"\\Device Parameters";
      HKEY opened = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &opened), ERROR_SUCCESS);
      const std::vector<BYTE> edid(length, 0x5A);
      ASSERT_EQ(RegSetValueExW(opened, u"EDID", 0, REG_BINARY, edid.data(), static_cast<DWORD>(edid.size())),
                ERROR_SUCCESS);
      RegCloseKey(opened);
    }
    ITandorDisplayTopology* topology = Create();
    path = Path(topology, 0);
    EXPECT_EQ(path->GetEdid(nullptr, 0), length > 512 ? 0u : length);
    path->Release();
    topology->Release();
  }
}

TEST_F(TdapDisplayTopologyTest, AnOutsideClientsMonitorIsTheRemoteDisplayOfItsLinkNumber) {
  for (ULONG targetId : {kTdapRemoteTargetBase | kLinkDisplay, kTdapRemoteTargetBase | kLinkDisplay | 0x80}) {
    SCOPED_TRACE(targetId);
    AddOutsideMonitor(targetId);
    ITandorDisplayTopology* topology = Create();
    ASSERT_EQ(topology->GetPathCount(), 3u);
    ITandorDisplayPath* path = Path(topology, 2);
    EXPECT_EQ(path->GetTargetId(), targetId);
    EXPECT_TRUE(path->IsRemoteDisplay());
    ITandorRemoteDisplay* remote = nullptr;
    ASSERT_EQ(path->QueryInterface(IID_ITandorRemoteDisplay, reinterpret_cast<void**>(&remote)), S_OK);
    EXPECT_EQ(remote->GetRemoteDisplayId(), kRemoteDisplayId);
    SHORT w = 0, h = 0, bpp = 0;
    EXPECT_EQ(remote->GetRemoteMode(&w, &h, &bpp), S_OK);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(bpp, 32);
    EXPECT_EQ(remote->GetRemotePosition(nullptr, nullptr), E_POINTER);
    remote->Release();
    path->Release();
    topology->Release();
    ASSERT_EQ(DisplayRemoveTarget(targetId), STATUS_SUCCESS);
  }
  // Without a known link display number the slot is no remote display.
  m_slot.linkDisplayNumber = -1;
  AddOutsideMonitor(kTdapRemoteTargetBase | kLinkDisplay);
  m_topology = Create();
  ITandorDisplayPath* path = Path(m_topology, 2);
  EXPECT_FALSE(path->IsRemoteDisplay());
  path->Release();
}

TEST_F(TdapDisplayTopologyTest, ASnapshotCommittedLaterRestoresTheConfigurationExactly) {
  for (bool clone : {false, true}) {
    SCOPED_TRACE(clone ? "clone pair" : "side by side");
    if (clone) {
      DisplaySetup setup = display_test::TwoMonitors();
      setup.monitors[1].modes.push_back(DisplayMode{1920, 1080, 32, 60});
      DisplayModel::OfComputer().Reset(setup);
      ASSERT_EQ(DisplayModel::OfComputer().SetDuplicate(display_test::kSecond, true), static_cast<DWORD>(ERROR_SUCCESS));
    }
    const std::vector<BYTE> start = QueryAll();
    ITandorDisplayTopology* snapshot = Create();
    ITandorDisplayTopology* live = Create();
    ITandorDisplayPath* first = Path(live, 0);
    ITandorDisplayPath* second = Path(live, 1);
    const TdapPathMode smaller{1280, 1024, 32, 60, 1, 0};
    first->SetMode(&smaller);
    if (clone) {
      second->SetActive(0);
    } else {
      second->SetPosition(1280, 0);
    }
    EXPECT_EQ(live->Commit(), S_OK);
    EXPECT_NE(QueryAll(), start);
    first->Release();
    second->Release();
    live->Release();
    EXPECT_EQ(snapshot->Commit(), S_OK);
    EXPECT_EQ(QueryAll(), start);
    snapshot->Release();
  }
}

// The master's view of the topology: the paths as records, the remote display recognised from
// the slot table, arranged records committed, and the snapshot of before put back exactly.
TEST_F(TdapDisplayTopologyTest, TheMastersRecordsReadTheRemoteDisplayAndCommitTheArrangementAndTheSnapshot) {
  tdap_test::AnsweringChannel channel;
  channel.numbers[kRemoteDisplayId] = kLinkDisplay;
  const std::vector<BYTE> edid(128, 0);
  std::vector<BYTE> descriptor = tdap::BuildDisplayDescriptor(kRemoteDisplayId, {{1280, 720, 32, 60}}, edid.data(), 128);
  const TdRemoteDisplayAttach payload{1, static_cast<USHORT>(descriptor.size()), 0, 1280, 720, 32, 60, 2, 0, 0};
  tdap::TdRemoteDisplayTable table;
  ASSERT_EQ(table.Attach(&channel, nullptr, true, reinterpret_cast<const BYTE*>(&payload), descriptor.data()), S_OK);
  table.LearnDisplayNumbers(&channel);
  AddOutsideMonitor(kTdapRemoteTargetBase | kLinkDisplay);
  const std::vector<BYTE> start = QueryAll();

  tdap::TdTopologyOfDevice topology(u"\\\\?\\link");
  std::vector<tdap::TdPathRecord> saved, paths;
  ASSERT_TRUE(topology.TakeSnapshot(table, saved));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_TRUE(saved[0].active && saved[0].hasMode && !saved[0].IsRemote());
  const USHORT width = saved[0].mode.width;  // read out of the packed mode
  EXPECT_EQ(width, 1920);
  EXPECT_FALSE(saved[0].gdiDeviceName.empty());
  EXPECT_EQ(saved[2].targetId, kTdapRemoteTargetBase | kLinkDisplay);
  EXPECT_EQ(saved[2].remoteDisplayId, static_cast<LONG>(kRemoteDisplayId));
  EXPECT_EQ(saved[2].remoteWidth, 1280);
  EXPECT_EQ(saved[2].remoteHeight, 720);

  ASSERT_TRUE(topology.CapturePaths(table, paths));
  ASSERT_EQ(paths.size(), 3u);
  paths[1].x = static_cast<SHORT>(-paths[1].mode.width);
  topology.CommitPaths(paths);
  std::vector<tdap::TdPathRecord> now;
  ASSERT_TRUE(topology.CapturePaths(table, now));
  EXPECT_EQ(now[1].x, -paths[1].mode.width);
  EXPECT_NE(QueryAll(), start);

  topology.RestoreSnapshot();
  EXPECT_EQ(QueryAll(), start);
  topology.DropSnapshot();
}

// A Windows XP class computer: no display-configuration functions, a duplicate is a mirroring
// driver, and link displays are tied to their devices by registry values.
class TdapGdiTopologyTest : public TdapDisplayTopologyTest {
 protected:
  void PrepareComputer() override {
    m_xp = std::make_unique<display_test::OlderWindowsComputer>();
    TdapDisplayTopologyTest::PrepareComputer();
  }
  void TearDown() override {
    TdapDisplayTopologyTest::TearDown();
    m_xp.reset();
  }
  // What the outside display client writes under its device's key.
  void Tie(ULONG targetId, const char16_t* value, DWORD number) {
    std::u16string key = DisplayTargetDeviceKey(targetId);
    key = key.substr(key.find(u"System\\"));
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(opened, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }

  std::unique_ptr<display_test::OlderWindowsComputer> m_xp;
};

struct GdiCase {
  const char* name;
  bool duplicate;
  const char16_t* value;
  SHORT remoteX;
  bool remote;
};

TEST_F(TdapGdiTopologyTest, DevicesAreThePathsAndTheRegistryTiesLinkDisplays) {
  const ULONG target = kTdapRemoteTargetBase | 2;
  const GdiCase cases[] = {
      {"an extending display tied to its link display", false, u"KQ_Extend_DeviceNO", 0, true},
      {"a mirroring driver of the peer's primary", true, u"KQ_Mirror_DeviceNO", 0, true},
      {"a mirroring driver of another of the peer's monitors", true, u"KQ_Mirror_DeviceNO", 1280, false},
      {"a display without its registry value", false, nullptr, 0, false},
  };
  for (const GdiCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::kernel::registry::ResetHive();
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    AddOutsideMonitor(target, c.duplicate);
    if (c.value != nullptr) Tie(target, c.value, kLinkDisplay);
    m_slot.x = c.remoteX;
    ITandorDisplayTopology* topology = Create();
    ASSERT_EQ(topology->GetAdapterCount(), 0u);
    ASSERT_EQ(topology->GetPathCount(), 3u);
    ITandorDisplayPath* primary = Path(topology, 0);
    EXPECT_EQ(primary->GetSourceId(), 1u);
    EXPECT_EQ(primary->GetTargetId(), 1u);
    auto* gdi = static_cast<ITandorGdiDisplayPath*>(primary);
    EXPECT_NE(gdi->GetStateFlags() & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    EXPECT_TRUE(primary->HasMode());
    EXPECT_EQ(primary->GetMonitorName(nullptr, 0), 0u);
    EXPECT_EQ(primary->GetEdid(nullptr, 0), 0u);
    primary->Release();
    ITandorDisplayPath* link = Path(topology, 2);
    EXPECT_EQ(Name(link), c.duplicate ? u"\\\\.\\DISPLAYV1" : u"\\\\.\\DISPLAY3");
    EXPECT_EQ(link->IsRemoteDisplay() != FALSE, c.remote);
    auto* linkGdi = static_cast<ITandorGdiDisplayPath*>(link);
    EXPECT_EQ(linkGdi->GetAssociatedId(), c.remote ? static_cast<LONG>(kLinkDisplay) : -1);
    if (c.remote) {
      // A mirroring driver clones the primary's source.
      EXPECT_EQ(link->GetSourceId(), c.duplicate ? 1u : 3u);
      EXPECT_EQ(link->GetTargetId(), kTdapRemoteTargetBase | kLinkDisplay);
    } else {
      EXPECT_EQ(link->GetTargetId(), c.duplicate ? 0x101u : 3u);
    }
    if (c.duplicate) {
      // Never the primary, wherever it is put.
      link->SetPosition(0, 0);
      EXPECT_EQ(linkGdi->GetStateFlags() & DISPLAY_DEVICE_PRIMARY_DEVICE, 0u);
    }
    link->Release();
    // An unchanged system rebuilds nothing.
    ITandorDisplayPath* before = Path(topology, 1);
    EXPECT_EQ(topology->Refresh(), S_OK);
    ITandorDisplayPath* after = Path(topology, 1);
    EXPECT_EQ(before, after);
    before->Release();
    after->Release();
    topology->Release();
  }
}

TEST_F(TdapGdiTopologyTest, BothCommitsBringASnapshotsArrangementBack) {
  for (const char16_t* version : {u"1", u"2"}) {
    SCOPED_TRACE(std::u16string(version) == u"1" ? "CommitV1" : "CommitV2");
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    WritePrivateProfileStringW(u"topology", u"CommitVersion", version, tdap::SettingsPath());
    WritePrivateProfileStringW(u"topology", u"PrimaryTaskBarDelay", u"0", tdap::SettingsPath());
    ReloadLibrary();
    ITandorDisplayTopology* snapshot = Create();
    ITandorDisplayTopology* live = Create();
    ITandorDisplayPath* second = Path(live, 1);
    const TdapPathMode smaller{1024, 768, 32, 60, 1, 0};
    second->SetMode(&smaller);
    second->SetPosition(-1024, 100);
    EXPECT_EQ(live->Commit(), S_OK);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPosition.x, -1024);
    EXPECT_EQ(mode.dmPosition.y, 100);
    EXPECT_EQ(mode.dmPelsWidth, 1024u);
    second->Release();
    live->Release();
    EXPECT_EQ(snapshot->Commit(), S_OK);
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPosition.x, 1920);
    EXPECT_EQ(mode.dmPosition.y, 0);
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    snapshot->Release();
  }
}

// One ChangeDisplaySettingsExW call: "apply", or the device, "set" with its values or "detach",
// the flags, and whether the commit's raised priorities were in force.
std::string Describe(const DisplaySettingsCall& call) {
  if (call.device.empty()) return "apply";
  std::string text(call.device.begin() + 4, call.device.end());
  const bool detach = call.width == 0 && call.height == 0;
  char values[80];
  snprintf(values, sizeof(values), " set (%ld,%ld) %lux%lux%lu@%lu", static_cast<long>(call.position.x),
           static_cast<long>(call.position.y), static_cast<unsigned long>(call.width),
           static_cast<unsigned long>(call.height), static_cast<unsigned long>(call.bitsPerPixel),
           static_cast<unsigned long>(call.frequency));
  text += detach ? std::string(" detach") : std::string(values);
  if ((call.fields & DM_DISPLAYFLAGS) != 0) text += " +flags";
  text += (call.flags & CDS_NORESET) != 0 ? " noreset" : (call.flags & CDS_RESET) != 0 ? " reset" : "";
  if (call.threadPriority != THREAD_PRIORITY_TIME_CRITICAL || call.priorityClass != HIGH_PRIORITY_CLASS) {
    text += " at normal priority";
  }
  return text;
}

TEST_F(TdapGdiTopologyTest, TheCommitsSetTheDevicesInTheirOrderAtRaisedPriority) {
  struct CommitCase {
    const char16_t* version;
    std::vector<std::string> calls;
  };
  const CommitCase cases[] = {
      {u"1",
       {"DISPLAY1 set (0,0) 1920x1080x32@60 reset", "apply", "DISPLAY2 detach reset",
        "DISPLAY2 set (-1024,100) 1024x768x32@60 noreset", "apply"}},
      {u"2", {"DISPLAY2 detach +flags reset", "DISPLAY2 set (-1024,100) 1024x768x32@60 noreset", "apply"}},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(std::string(c.version[0] == u'1' ? "CommitV1" : "CommitV2"));
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    WritePrivateProfileStringW(u"topology", u"CommitVersion", c.version, tdap::SettingsPath());
    WritePrivateProfileStringW(u"topology", u"PrimaryTaskBarDelay", u"0", tdap::SettingsPath());
    ReloadLibrary();
    ITandorDisplayTopology* live = Create();
    ITandorDisplayPath* second = Path(live, 1);
    const TdapPathMode smaller{1024, 768, 32, 60, 1, 0};
    second->SetMode(&smaller);
    second->SetPosition(-1024, 100);
    const int priority = GetThreadPriority(GetCurrentThread());
    TakeDisplaySettingsCalls();
    EXPECT_EQ(live->Commit(), S_OK);
    std::vector<std::string> calls;
    for (const DisplaySettingsCall& call : TakeDisplaySettingsCalls()) calls.push_back(Describe(call));
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
    EXPECT_LT(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);
    second->Release();
    live->Release();
  }
}

TEST_F(TdapGdiTopologyTest, ALinkDisplaysClientHearsWhetherItDuplicatesBeforeItIsSet) {
  tdft_test::LinkTestDevice link;
  const std::u16string channel = link.ChannelPath(1);
  const std::u16string devicePath = channel.substr(0, channel.size() - std::u16string(u"\\DmaSet1").size());
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(duplicate ? "mirroring driver" : "extending display");
    platform::kernel::registry::ResetHive();
    DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
    const ULONG target = kTdapRemoteTargetBase | kLinkDisplay;
    AddOutsideMonitor(target, duplicate);
    Tie(target, duplicate ? u"KQ_Mirror_DeviceNO" : u"KQ_Extend_DeviceNO", kLinkDisplay);
    WritePrivateProfileStringW(u"topology", u"CommitVersion", u"1", tdap::SettingsPath());
    ReloadLibrary();
    const size_t opened = link.DisplaysOpened().size();
    const size_t params = link.ControlInputs(IOCTL_TDBUS_SET_DISPLAY_PARAM).size();
    ITandorDisplayTopology* topology = nullptr;
    ASSERT_EQ(CreateDisplayTopology(&topology, nullptr, devicePath.c_str(), &m_slot, 1), S_OK);
    EXPECT_EQ(topology->Commit(), S_OK);
    topology->Release();
    const std::vector<std::u16string> displays = link.DisplaysOpened();
    ASSERT_EQ(displays.size(), opened + 1);
    EXPECT_EQ(displays.back(), u"DISP05");
    const auto values = link.ControlInputs(IOCTL_TDBUS_SET_DISPLAY_PARAM);
    ASSERT_EQ(values.size(), params + 1);
    EXPECT_EQ(values.back(), (std::vector<BYTE>{static_cast<BYTE>(duplicate ? 1 : 0), 0, 0, 0}));
    EXPECT_EQ(link.ControlInputs(IOCTL_TDBUS_SET_ROTATION).back(), (std::vector<BYTE>{0, 0, 0, 0}));
  }
}

}  // namespace
