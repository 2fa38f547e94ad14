// The slave side's monitors on a computer with two monitors, the control channel on the scripted
// link device and the viewers on a window thread: what goes to the peer at the first refresh and
// after each kind of display change, and what leaving link mode 2 takes down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tdapix/tdap_monitor_announcer.h"
#include "lib/tdapix/tdap_viewer_window.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "lib/tdapix/tests/two_monitors.h"
#include "lib/tdapix/tests/window_thread.h"
#include "platform/win32/user32/display_model.h"
#include "testkit/condition_poll.h"

namespace {

namespace user32 = platform::win32::user32;

constexpr ULONG kMessage = 128;

tdap::TdActivePath Path(ULONG source, ULONG target, SHORT x, USHORT width, USHORT height) {
  tdap::TdActivePath p;
  p.sourceId = source;
  p.targetId = target;
  p.gdiDisplayNumber = static_cast<LONG>(source + 1);
  p.mode = {width, height, 32, 60, 1, 0};
  p.x = x;
  p.deviceName = u"\\\\.\\DISPLAY" + std::u16string(1, static_cast<char16_t>(u'1' + source));
  return p;
}

const std::vector<tdap::TdActivePath> kBoth = {Path(0, 100, 0, 1920, 1080), Path(1, 101, 1920, 1280, 1024)};

ULONG U32(const std::vector<BYTE>& b, size_t at) {
  ULONG v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// What one write of the control channel said: "attach <id> <modes>", "detach <id>" or other.
std::string Describe(const std::vector<BYTE>& write) {
  if (write.size() < kMessage || write[6] != 5) return "other";
  if (write[24] == 0) return "detach " + std::to_string(U32(write, 25));
  const size_t length = write[25] | write[26] << 8;
  if (write.size() != kMessage + length) return "attach with " + std::to_string(write.size() - kMessage) + " bytes";
  std::string text = "attach " + std::to_string(U32(write, kMessage));
  for (ULONG i = 0; i < U32(write, kMessage + 4); ++i) {
    const BYTE* m = write.data() + kMessage + 12 + 8 * i;
    text += " " + std::to_string(m[0] | m[1] << 8) + "x" + std::to_string(m[2] | m[3] << 8);
  }
  return text;
}

class TdapMonitorAnnouncerTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void SetUp() override {
    LibraryOnLinkDevice::SetUp();
    user32::DisplayModel::OfComputer().Reset(tdap_test::TwoMonitors());
    ASSERT_EQ(tdap::RegisterViewerClass(platform::win32::ProgramModule(), tdap::SettingsPath()), S_OK);
    ASSERT_EQ(CreateTandorSocket(&m_channel, nullptr, m_devicePath.c_str(), u"DmaSet1", m_buffer, kMessage, 0x10000,
                                 kMessage),
              S_OK);
    ASSERT_EQ(m_channel->Start(&m_callback, false), S_OK);
  }
  void TearDown() override {
    Run([this] { m_announcer.reset(); });
    m_thread.reset();
    m_channel->Stop();
    m_channel->Release();
    tdap::UnregisterViewerClass();
    user32::DisplayModel::OfComputer().Reset(user32::DefaultDisplaySetup());
    LibraryOnLinkDevice::TearDown();
  }
  void Run(std::function<void()> work) {
    m_thread->Run<int>([&] {
      work();
      return 0;
    });
  }
  void Refresh(const std::vector<tdap::TdActivePath>& paths, bool active = true) {
    Run([&] { m_announcer->Refresh(m_channel, active, paths); });
  }
  // What the channel carried since the last call: a marker message is sent behind and waited for.
  std::vector<std::string> Sent() {
    BYTE marker[kMessage] = {'m'};
    m_channel->Send(marker, kMessage, nullptr, 0, FALSE);
    std::vector<std::string> said;
    tdlink::testing::PollUntil(
        [&] {
          const auto writes = m_link->Writes();
          return !writes.empty() && writes.back()[0] == 'm' && writes.size() > m_seen;
        },
        std::chrono::seconds(10));
    const auto writes = m_link->Writes();
    for (size_t i = m_seen; i + 1 < writes.size(); ++i) said.push_back(Describe(writes[i]));
    m_seen = writes.size();
    return said;
  }
  HWND ViewerWindow(int gdiNumber) {
    return FindWindowW(u"Tandor Virtual Display", (u"Tandor Virtual Display " + std::u16string(1, u'0' + gdiNumber)).c_str());
  }

  struct NoCallback : ITandorSocketCallback {
    void STDMETHODCALLTYPE ReservedFirst() override {}
    void STDMETHODCALLTYPE OnClose(ITandorSocket*) override {}
    HRESULT STDMETHODCALLTYPE OnReceive(ITandorSocket*, const void*, ULONG) override { return S_OK; }
    void STDMETHODCALLTYPE ReservedLast() override {}
  } m_callback;
  ITandorSocket* m_channel = nullptr;
  BYTE m_buffer[kMessage] = {};
  size_t m_seen = 0;
  std::unique_ptr<tdap_test::WindowThread> m_thread = std::make_unique<tdap_test::WindowThread>();
  std::unique_ptr<tdap::TdMonitorAnnouncer> m_announcer = std::make_unique<tdap::TdMonitorAnnouncer>(nullptr);
};

TEST_F(TdapMonitorAnnouncerTest, EachMonitorIsAnnouncedOnceWithItsOwn32BitModesAndAViewer) {
  Refresh(kBoth);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"attach 0 1024x768 1280x1024 1920x1080", "attach 1 1024x768 1280x1024"}));
  ASSERT_NE(ViewerWindow(1), nullptr);
  ASSERT_NE(ViewerWindow(2), nullptr);
  EXPECT_FALSE(IsWindowVisible(ViewerWindow(1)));
  EXPECT_TRUE(m_announcer->Record(0).announced);
  EXPECT_EQ(m_announcer->Record(0).edidLength, 512u);  // no registry EDID: the synthetic one
  ITandorVirtualDisplay* viewer = m_announcer->GetViewer(1);
  EXPECT_NE(viewer, nullptr);
  if (viewer != nullptr) viewer->Release();
  EXPECT_EQ(m_announcer->GetViewer(2), nullptr);
  EXPECT_EQ(m_announcer->GetViewer(40), nullptr);
  Refresh(kBoth);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TdapMonitorAnnouncerTest, EachDisplayChangeTellsThePeerOnlyWhatChanged) {
  const struct {
    const char* name;
    std::vector<tdap::TdActivePath> after;
    std::vector<std::string> sent;
    int windows;
  } cases[] = {
      {"the second moved", {Path(0, 100, 0, 1920, 1080), Path(1, 101, -1280, 1280, 1024)}, {}, 2},
      {"the second cloned onto the first", {Path(0, 100, 0, 1920, 1080), Path(0, 101, 0, 1920, 1080)},
       {"detach 0", "detach 1", "attach 0 1024x768 1280x1024 1920x1080"}, 1},
      {"the second gone", {Path(0, 100, 0, 1920, 1080)}, {"detach 1"}, 1},
      {"another monitor on the second source", {Path(0, 100, 0, 1920, 1080), Path(1, 102, 1920, 1280, 1024)},
       {"detach 1", "attach 1 1024x768 1280x1024"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run([this] { m_announcer = std::make_unique<tdap::TdMonitorAnnouncer>(nullptr); });
    Refresh(kBoth);
    Sent();
    Refresh(c.after);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(tdap::ViewerWindowCount(), c.windows);
  }
  // The moved monitor's viewer went where the monitor is now.
  Run([this] { m_announcer = std::make_unique<tdap::TdMonitorAnnouncer>(nullptr); });
  Refresh(kBoth);
  Refresh({Path(0, 100, 0, 1920, 1080), Path(1, 101, -1280, 1280, 1024)});
  EXPECT_TRUE(tdlink::testing::PollUntil(
      [&] {
        RECT at{};
        return GetWindowRect(ViewerWindow(2), &at) && at.left == -1280 && IsWindowVisible(ViewerWindow(2));
      },
      std::chrono::seconds(10)));
}

TEST_F(TdapMonitorAnnouncerTest, LeavingLinkMode2ReleasesEveryViewerAndTellsNothing) {
  Refresh(kBoth);
  Sent();
  Run([this] { m_announcer->ReleaseAll(); });
  EXPECT_EQ(tdap::ViewerWindowCount(), 0);
  EXPECT_EQ(TandorVirtualDisplayCount(), 0);
  EXPECT_FALSE(m_announcer->Record(0).announced);
  EXPECT_TRUE(Sent().empty());
  // Outside link mode 2 nothing is announced and no viewer is kept, so the next refresh tries again.
  Refresh(kBoth, false);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(tdap::ViewerWindowCount(), 0);
  Refresh(kBoth);
  EXPECT_EQ(Sent().size(), 2u);
}

}  // namespace
