// The immersive-app preventer against the shell's app-visibility service, which calls its sinks
// from its own thread and reaches a single-threaded apartment only through its messages: each turn
// to something visible sends Windows+D once through the keyboard control.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kq_unknown.h"
#include "lib/tdapix/tdap_metro_style_preventer.h"
#include "platform/win32/ole32/app_visibility_control.h"
#include "platform/win32/user32/display_model.h"
#include "platform/win32/user32/tests/display_test_setup.h"
#include "testkit/condition_poll.h"

namespace {

namespace app_visibility = platform::win32::com::app_visibility;
using platform::win32::user32::DisplayModel;

// An input agent whose keyboard control counts the Windows+D sequences it is given.
class KeyboardAgent final : public ITandorInputAgent, public ITditKeyboardControl {
 public:
  explicit KeyboardAgent(bool hasKeyboard) : m_hasKeyboard(hasKeyboard) {}
  virtual ~KeyboardAgent() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  ITditLink* STDMETHODCALLTYPE GetLink() override { return nullptr; }
  ITditSharingControl* STDMETHODCALLTYPE GetSharingControl() override { return nullptr; }
  ITditKeyboardControl* STDMETHODCALLTYPE GetKeyboardControl() override { return m_hasKeyboard ? this : nullptr; }
  ITditTouchControl* STDMETHODCALLTYPE GetTouchControl() override { return nullptr; }
  HRESULT STDMETHODCALLTYPE RegisterHotKey(BYTE, BYTE, const TditKeyRecord*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterHotKey(BYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendKeys(BYTE count, const TditKeyRecord* keys) override {
    std::string text;
    for (BYTE i = 0; i < count; ++i) {
      char key[24];
      snprintf(key, sizeof(key), "%s%u:%u:%X", i == 0 ? "" : " ", keys[i].kind, keys[i].breakFlag, keys[i].code);
      text += key;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_sent.push_back(text);
    return S_OK;
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
  }

 private:
  bool m_hasKeyboard;
  std::mutex m_lock;
  std::vector<std::string> m_sent;
};

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

size_t LauncherQueries() {
  size_t n = 0;
  for (const std::string& call : app_visibility::Calls()) n += call == "IsLauncherVisible" ? 1 : 0;
  return n;
}

struct PreventerCase {
  const char* name;
  bool hasKeyboard;
  std::function<void(const std::vector<HMONITOR>&)> show;
  size_t sequences;
};

TEST(TdapMetroStylePreventer, EachTurnToSomethingVisibleSendsWindowsDOnce) {
  DisplayModel::OfComputer().Reset(display_test::TwoMonitors());
  std::vector<HMONITOR> monitors;
  ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors)));
  ASSERT_EQ(monitors.size(), 2u);
  const PreventerCase cases[] = {
      {"Start screen on, off, on", true,
       [](const std::vector<HMONITOR>&) {
         app_visibility::SetLauncherVisible(true);
         app_visibility::SetLauncherVisible(false);
         app_visibility::SetLauncherVisible(true);
       },
       2},
      {"apps on both monitors", true,
       [](const std::vector<HMONITOR>& m) {
         app_visibility::SetMonitorAppVisibility(m[0], MAV_APP_VISIBLE);
         app_visibility::SetMonitorAppVisibility(m[1], MAV_APP_VISIBLE);
       },
       1},
      {"a display change that changes no state", true, [](const std::vector<HMONITOR>&) {}, 0},
      {"no keyboard control", false, [](const std::vector<HMONITOR>&) { app_visibility::SetLauncherVisible(true); },
       0},
  };
  const LONG baseline = KQC_Unknown::LiveObjects();
  for (const PreventerCase& c : cases) {
    SCOPED_TRACE(c.name);
    app_visibility::Reset();
    KeyboardAgent agent(c.hasKeyboard);
    ITandorGraphic* preventer = nullptr;
    ASSERT_EQ(CreateTandorMetroStylePreventer(&preventer, nullptr, &agent), S_OK);
    ASSERT_TRUE(tdlink::testing::PollUntil([] { return app_visibility::AdvisedSinkCount() == 1; },
                                           std::chrono::seconds(20)));
    c.show(monitors);
    ASSERT_TRUE(tdlink::testing::PollUntil([] { return app_visibility::PendingNotifications() == 0; },
                                           std::chrono::seconds(20)));
    EXPECT_TRUE(tdlink::testing::PollUntil([&] { return agent.Sent().size() >= c.sequences; },
                                           std::chrono::seconds(20)));
    // Two display changes, each answered by a query: the watcher has sent all it owed by the second.
    for (int round = 0; round < 2; ++round) {
      const size_t queries = LauncherQueries();
      EXPECT_EQ(preventer->DisplayChange(), S_OK);
      ASSERT_TRUE(tdlink::testing::PollUntil([&] { return LauncherQueries() > queries; }, std::chrono::seconds(20)));
    }
    const std::vector<std::string> sent = agent.Sent();
    EXPECT_EQ(sent.size(), c.sequences);
    for (const std::string& keys : sent) EXPECT_EQ(keys, "4:2:E05B 4:0:20 4:1:20 4:3:E05B");
    // Released while its watcher waits: it ends at once and leaves the service.
    preventer->Release();
    EXPECT_EQ(app_visibility::AdvisedSinkCount(), 0u);
    EXPECT_EQ(KQC_Unknown::LiveObjects(), baseline);
  }
  app_visibility::Reset();
  DisplayModel::OfComputer().Reset(platform::win32::user32::DefaultDisplaySetup());
}

TEST(TdapMetroStylePreventer, ANullAgentIsRefused) {
  ITandorGraphic* preventer = nullptr;
  EXPECT_EQ(CreateTandorMetroStylePreventer(&preventer, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(preventer, nullptr);
  EXPECT_EQ(CreateTandorMetroStylePreventer(nullptr, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
