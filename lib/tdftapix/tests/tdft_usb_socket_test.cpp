#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "lib/tdftapix/tdft_library.h"
#include "lib/tdftapix/tdft_usb_socket.h"
#include "lib/tdftapix/tests/link_events.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"
#include "platform/kernel/pnp_manager_control.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/private_profile.h"
#include "platform/win32/kernel32/thread_identity.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/library_thread.h"
#include "testkit/socket_test_support.h"
#include "testkit/temp_drives.h"

using namespace kq_test;
using tdft_test::LinkEvents;
using tdft_test::LinkTestDevice;

namespace {

constexpr const WCHAR* kSettings = u"C:\\TD\\tdftapi.ini";
constexpr LONG kLibraryWindowObjects = 1;  // the library's window

class TdftUsbSocketTest : public platform::win32::testing::TempDrives {
 protected:
  void SetUp() override {
    TempDrives::SetUp();
    std::filesystem::create_directories(C("TD"));
    platform::win32::SetProgramImagePath(u"C:\\TD\\TdftTest.exe");
    m_library = std::make_unique<tdft_test::LibraryThread>();
    m_device = std::make_unique<LinkTestDevice>();
  }
  void TearDown() override {
    for (ITdftSocket* s : m_sockets) {
      if (s != nullptr) s->Release();
    }
    EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryWindowObjects));
    m_device.reset();
    m_library.reset();
    platform::PlatformClock::SetTimeScale(1.0);
    TempDrives::TearDown();
  }
  ITdftSocket* Open(int channel = 2) {
    ITdftSocket* s = nullptr;
    EXPECT_EQ(CTdftUsbSocket::Create(&s, nullptr, m_device->ChannelPath(channel).c_str(), m_unit), S_OK);
    m_sockets.push_back(s);
    return s;
  }
  static void Set(const WCHAR* key, const WCHAR* value) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"socket", key, value, kSettings));
  }
  static std::vector<size_t> Lengths(const std::vector<std::vector<BYTE>>& writes) {
    std::vector<size_t> lengths;
    for (const auto& w : writes) lengths.push_back(w.size());
    return lengths;
  }

  std::unique_ptr<tdft_test::LibraryThread> m_library;
  std::unique_ptr<LinkTestDevice> m_device;
  std::vector<ITdftSocket*> m_sockets;
  BYTE m_unit[kTdftUnitSize] = {};
  LinkEvents m_events;
};

TEST_F(TdftUsbSocketTest, WholeUnitsBothWaysAndTheRestOfAPacketPulledByRead) {
  ITdftSocket* s = Open();
  EXPECT_EQ(s->GetSpeed(), 5000u);
  std::promise<std::vector<BYTE>> rest;
  m_events.onData = [&](ITdftSocket* socket) {
    if (m_events.units.Value() == 0) {
      std::vector<BYTE> bytes(1500);
      bytes.resize(socket->Read(bytes.data(), 1500));
      rest.set_value(bytes);
    }
    return S_OK;
  };
  ASSERT_EQ(s->Start(&m_events, 1), S_OK);
  const std::vector<BYTE> data = Pattern(3 * 1024 + 1500, 9);
  m_device->Sends(std::vector<BYTE>(data.begin(), data.begin() + 1024));
  m_device->Sends(std::vector<BYTE>(data.begin() + 1024, data.begin() + 2524));
  m_device->Sends(std::vector<BYTE>(data.begin() + 2524, data.begin() + 3548));
  EXPECT_EQ(rest.get_future().get(), std::vector<BYTE>(data.begin() + 1024, data.begin() + 2524));
  ASSERT_TRUE(m_events.units.WaitFor(2));
  EXPECT_EQ(m_events.Units(), (std::vector<std::vector<BYTE>>{{data.begin(), data.begin() + 1024},
                                                              {data.begin() + 2524, data.begin() + 3548}}));

  const std::vector<BYTE> unit = Pattern(1024, 3);
  ASSERT_EQ(s->Write(unit.data(), 1024), 1024u);
  ASSERT_EQ(s->Write(data.data(), 2500), 2500u);
  EXPECT_EQ(m_device->Writes(), (std::vector<std::vector<BYTE>>{unit, {data.begin(), data.begin() + 2500}}));
  EXPECT_EQ(m_events.broken.Value(), 0);
}

TEST_F(TdftUsbSocketTest, BusSpeedAsTheDeviceReportsIt) {
  struct Case {
    ULONG reported;
    NTSTATUS status;
    ULONG mbps;
  } cases[] = {
      {0, STATUS_SUCCESS, 12},        {1, STATUS_SUCCESS, 480}, {2, STATUS_SUCCESS, 5000},
      {3, STATUS_SUCCESS, 480},       {2, STATUS_INVALID_DEVICE_REQUEST, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    m_device->Behaviour().speed = c.reported;
    m_device->Behaviour().speedStatus = c.status;
    ITdftSocket* s = Open();
    EXPECT_EQ(s->GetSpeed(), c.mbps);
    s->Release();
    m_sockets.pop_back();
  }
}

TEST_F(TdftUsbSocketTest, OpenFailures) {
  const std::u16string good = m_device->ChannelPath(2);
  const std::u16string noChannel = m_device->ChannelPath(7);
  const std::u16string noDevice = u"\\\\?\\ROOT#TDTLINK#0001#{2016aba7-d140-40c8-a3f9-c4377edae182}\\DmaSet2";
  struct Case {
    const char* what;
    const WCHAR* path;
    void* buffer;
    HRESULT result;
  } cases[] = {
      {"null path", nullptr, m_unit, E_INVALIDARG},
      {"empty path", u"", m_unit, E_INVALIDARG},
      {"null buffer", good.c_str(), nullptr, E_INVALIDARG},
      {"a channel the device does not have", noChannel.c_str(), m_unit, OLE_E_NOCONNECTION},
      {"no such device", noDevice.c_str(), m_unit, OLE_E_NOCONNECTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSocket* s = reinterpret_cast<ITdftSocket*>(1);
    EXPECT_EQ(CTdftUsbSocket::Create(&s, nullptr, c.path, c.buffer), c.result);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(KQC_Unknown::LiveObjects(), kLibraryWindowObjects);
  }
  EXPECT_EQ(CTdftUsbSocket::Create(nullptr, nullptr, good.c_str(), m_unit), E_INVALIDARG);
}

// Transfers move in pieces of at most the configured sizes; a setting below 1 means the default.
TEST_F(TdftUsbSocketTest, PiecesOfTheConfiguredSize) {
  struct Case {
    const WCHAR* setting;
    std::vector<size_t> writes;
  } cases[] = {
      {u"1000", {1000, 1000, 500}},
      {u"0", {2500}},
      {u"-5", {2500}},
  };
  const std::vector<BYTE> data = Pattern(2500, 1);
  size_t written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting, c.setting + std::char_traits<char16_t>::length(c.setting)));
    Set(u"MaxBulkOutSize", c.setting);
    Set(u"MaxBulkInSize", c.setting);
    ITdftSocket* s = Open();
    ASSERT_EQ(s->Start(&m_events, 0), S_OK);
    ASSERT_EQ(s->Write(data.data(), 2500), 2500u);
    const std::vector<std::vector<BYTE>> writes = m_device->Writes();
    EXPECT_EQ(Lengths({writes.begin() + static_cast<ptrdiff_t>(written), writes.end()}), c.writes);
    written = writes.size();
    // The far end sends in transfers of the same sizes: a read larger than one transfer ends short.
    size_t offset = 0;
    for (size_t piece : c.writes) {
      m_device->Sends(std::vector<BYTE>(data.begin() + static_cast<ptrdiff_t>(offset),
                                        data.begin() + static_cast<ptrdiff_t>(offset + piece)));
      offset += piece;
    }
    std::vector<BYTE> read(2500);
    EXPECT_EQ(s->Read(read.data(), 2500), 2500u);
    EXPECT_EQ(read, data);
    s->Release();
    m_sockets.pop_back();
  }
  EXPECT_EQ(m_events.broken.Value(), 0);
}

TEST_F(TdftUsbSocketTest, ShortTransfersBreakTheTransportOnce) {
  struct Case {
    const char* what;
    bool shortUnit;  // else the rest of the packet ends short
  } cases[] = {{"a short unit", true}, {"a short rest", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEvents events;
    std::promise<ULONG> rest;
    events.onData = [&](ITdftSocket* socket) {
      std::vector<BYTE> bytes(2048);
      rest.set_value(socket->Read(bytes.data(), 2048));
      return S_OK;
    };
    ITdftSocket* s = Open();
    ASSERT_EQ(s->Start(&events, 1), S_OK);
    if (c.shortUnit) {
      m_device->Sends(Pattern(1000, 1));
    } else {
      m_device->Sends(Pattern(1024, 1));
      m_device->Sends(Pattern(1024, 2));
      m_device->Sends(Pattern(500, 3));
      EXPECT_EQ(rest.get_future().get(), 0u);
    }
    ASSERT_TRUE(events.broken.WaitFor(1));
    BYTE unit[1024] = {};
    EXPECT_EQ(s->Write(unit, 1024), 0u);
    EXPECT_EQ(s->Read(unit, 1024), 0u);
    if (c.shortUnit) { EXPECT_EQ(s->Start(&events, 1), E_FAIL); }  // broken for good
    s->Stop();
    EXPECT_EQ(events.broken.Value(), 1);
    s->Release();
    m_sockets.pop_back();
  }
}

// The first write after a start may wait as long as the far end takes; later ones are bounded.
TEST_F(TdftUsbSocketTest, TheFirstWriteWaitsWithoutLimitALaterOneTimesOut) {
  ITdftSocket* s = Open();
  ASSERT_EQ(s->Start(&m_events, 0), S_OK);
  m_device->Behaviour().holdWrites = true;
  platform::PlatformClock::SetTimeScale(1000.0);
  const BYTE unit[1024] = {7};
  const ULONGLONG before = platform::PlatformClock::MonotonicMilliseconds();
  auto first = std::async(std::launch::async, [&] { return s->Write(unit, 1024); });
  ASSERT_TRUE(m_device->WaitForWrites(1));
  const ULONGLONG past = before + 3 * CTdftUsbSocket::kDefaultWaitBulkTimeoutMs;
  while (platform::PlatformClock::MonotonicMilliseconds() < past) std::this_thread::yield();
  m_device->ReleaseWrites();
  EXPECT_EQ(first.get(), 1024u);
  EXPECT_EQ(s->Write(unit, 1024), 0u);  // held past its time limit
  EXPECT_EQ(m_events.broken.Value(), 1);
  EXPECT_EQ(s->Start(&m_events, 0), E_FAIL);
}

TEST_F(TdftUsbSocketTest, StopEndsBlockedReadsQuietly) {
  ITdftSocket* s = Open();
  ASSERT_EQ(s->Start(&m_events, 1), S_OK);
  ASSERT_TRUE(m_device->WaitForPendingReads(1));  // the reader's unit read
  EXPECT_EQ(s->Stop(), S_OK);
  ASSERT_EQ(s->Start(&m_events, 0), S_OK);  // stopped, not broken
  auto rest = std::async(std::launch::async, [&] {
    BYTE bytes[2048];
    return s->Read(bytes, 2048);
  });
  ASSERT_TRUE(m_device->WaitForPendingReads(1));
  EXPECT_EQ(s->Stop(), S_OK);
  EXPECT_EQ(rest.get(), 0u);
  EXPECT_EQ(m_events.units.Value(), 0);
  EXPECT_EQ(m_events.broken.Value(), 0);
}

// An I/O control that the device finishes later gives its own outcome; a stop ends the wait.
TEST_F(TdftUsbSocketTest, IoControlsFinishingLaterOrEndedByStop) {
  struct Case {
    const char* what;
    bool stop;
  } cases[] = {{"fails later", false}, {"stopped", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITdftSocket* s = Open();
    ASSERT_EQ(s->Start(&m_events, 0), S_OK);
    m_device->Behaviour().holdControls = true;
    auto answer = std::async(std::launch::async, [&] {
      ULONG speed = 1;
      return s->IoControl(IOCTL_TDBUS_GET_USB_SPEED, nullptr, 0, &speed, sizeof speed);
    });
    ASSERT_TRUE(m_device->WaitForPendingControls(1));
    if (c.stop) {
      s->Stop();
    } else {
      m_device->CompleteControls(STATUS_INVALID_DEVICE_REQUEST);
    }
    EXPECT_EQ(answer.get(), E_FAIL);
    m_device->Behaviour().holdControls = false;
    s->Release();
    m_sockets.pop_back();
  }
}

// Sees the library window's device events after the transport did (callbacks run newest first).
class RemovalEvents final : public IKQ_WindowCallback {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnMessage(IKQ_Window*, HWND, UINT message, WPARAM wParam, LPARAM) override {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEREMOVECOMPLETE) removeComplete.Raise();
    return S_OK;
  }
  Counter removeComplete;
};

// A removal asked for the device reaches the link at its query, once, whether the link lets the
// device go at once (closing the transport) or only after the removal completed.
TEST_F(TdftUsbSocketTest, QueryRemoveForThisHandleBreaksTheLinkOnce) {
  struct Case {
    const char* what;
    bool closeAtQuery;
  } cases[] = {{"closed at the query", true}, {"kept until the removal completed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkEvents events;
    RemovalEvents seen;
    IKQ_Window* window = tdft::LibraryWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->RegisterCallback(WM_DEVICECHANGE, &seen), S_OK);
    ITdftSocket* s = Open();
    m_sockets.clear();
    ASSERT_EQ(s->Start(&events, 1), S_OK);
    std::atomic<int> completedBeforeBreak{-1};
    events.onBroken = [&](ITdftSocket*) { completedBeforeBreak = seen.removeComplete.Value(); };
    auto removed = std::async(std::launch::async,
                              [&] { return platform::kernel::pnp::RequestDeviceRemoval(m_device->InstancePath()); });
    ASSERT_TRUE(events.broken.WaitFor(1));
    EXPECT_EQ(completedBeforeBreak, 0);
    if (c.closeAtQuery) s->Release();  // as the link closes its transport
    EXPECT_EQ(removed.get(), STATUS_SUCCESS);
    if (!c.closeAtQuery) {
      ASSERT_TRUE(seen.removeComplete.WaitFor(1));
      s->Release();
    }
    EXPECT_EQ(events.broken.Value(), 1);
    EXPECT_EQ(window->UnregisterCallback(WM_DEVICECHANGE, &seen), S_OK);
    window->Release();
    m_device.reset();
    m_device = std::make_unique<LinkTestDevice>();
  }
}

TEST_F(TdftUsbSocketTest, ADeviceEventForAnotherHandleChangesNothing) {
  ITdftSocket* s = Open();
  ASSERT_EQ(s->Start(&m_events, 1), S_OK);
  IKQ_WindowCallback* removal = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IKQ_WindowCallback, reinterpret_cast<void**>(&removal)), S_OK);
  DEV_BROADCAST_HANDLE other{};
  other.dbch_size = sizeof other;
  other.dbch_devicetype = DBT_DEVTYP_HANDLE;
  other.dbch_handle = reinterpret_cast<HANDLE>(0x7f04);
  for (UINT event : {DBT_DEVICEQUERYREMOVE, DBT_DEVICEREMOVECOMPLETE}) {
    removal->OnMessage(nullptr, nullptr, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&other));
  }
  removal->Release();
  m_device->Sends(Pattern(1024, 2));
  ASSERT_TRUE(m_events.units.WaitFor(1));
  EXPECT_EQ(m_events.broken.Value(), 0);
}

TEST_F(TdftUsbSocketTest, ALastReleaseWhileTheReaderWaitsEndsTheTransport) {
  ITdftSocket* s = Open();
  m_sockets.clear();
  ASSERT_EQ(s->Start(&m_events, 1), S_OK);
  ASSERT_TRUE(m_device->WaitForPendingReads(1));
  s->Release();
  EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryWindowObjects));
  EXPECT_EQ(m_events.broken.Value(), 0);
}

TEST_F(TdftUsbSocketTest, LastReleaseOnTheReaderThreadEndsItWithoutWaitingForItself) {
  ITdftSocket* s = Open();
  m_sockets.clear();  // the link's callback holds the last reference
  Counter released;
  m_events.onData = [&](ITdftSocket* socket) {
    socket->Release();
    released.Raise();
    return S_OK;
  };
  ASSERT_EQ(s->Start(&m_events, 1), S_OK);
  m_device->Sends(Pattern(1024, 4));
  ASSERT_TRUE(released.WaitFor(1));
  EXPECT_TRUE(UntilLiveObjectsAtMost(kLibraryWindowObjects));
}

}  // namespace
