// The app-visibility system class: answers from the state tests set, and sinks told from the
// service's own thread, reaching a single-threaded apartment only through its message loop.
#include "platform/win32/ole32/app_visibility_control.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/ole32/apartments_control.h"
#include "platform/win32/ole32/com_activation.h"
#include "platform/win32/ole32/tests/com_test_support.h"

namespace {

using namespace ole32_test;
namespace app_visibility = platform::win32::com::app_visibility;

const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x10001));

// A sink that notes each notification and the thread it came on.
class RecordingSink final : public IAppVisibilityEvents {
 public:
  struct Note {
    std::string what;
    DWORD thread;
    bool whilePumping;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IAppVisibilityEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IAppVisibilityEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE AppVisibilityOnMonitorChanged(HMONITOR monitor, MONITOR_APP_VISIBILITY previous,
                                                          MONITOR_APP_VISIBILITY current) override {
    Add("monitor " + std::to_string(reinterpret_cast<ULONG_PTR>(monitor)) + " " + std::to_string(previous) + "->" +
        std::to_string(current));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LauncherVisibilityChange(BOOL visible) override {
    Add(visible ? "launcher shown" : "launcher hidden");
    return S_OK;
  }

  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }
  size_t Count() { return Notes().size(); }
  ULONG References() const { return references_; }

 private:
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back({std::move(what), GetCurrentThreadId(), t_pumping});
  }
  std::mutex mutex_;
  std::vector<Note> notes_;
  std::atomic<ULONG> references_{0};
};

class AppVisibilityTest : public ::testing::Test {
 protected:
  void SetUp() override { app_visibility::Reset(); }
  void TearDown() override {
    EXPECT_EQ(app_visibility::AdvisedSinkCount(), 0u);
    EXPECT_TRUE(WaitUntil([] { return app_visibility::PendingNotifications() == 0; }));
    EXPECT_EQ(platform::win32::com::LiveApartmentCount(), 0u);
    app_visibility::Reset();
  }

  static IAppVisibility* CreateService() {
    IAppVisibility* service = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER, IID_IAppVisibility,
                               reinterpret_cast<void**>(&service)),
              S_OK);
    return service;
  }
};

TEST_F(AppVisibilityTest, AnswersWhatTheShellShowsAndRecordsTheCalls) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IAppVisibility* service = CreateService();
  ASSERT_NE(service, nullptr);
  BOOL visible = TRUE;
  EXPECT_EQ(service->IsLauncherVisible(&visible), S_OK);
  EXPECT_FALSE(visible);
  MONITOR_APP_VISIBILITY mode = MAV_UNKNOWN;
  EXPECT_EQ(service->GetAppVisibilityOnMonitor(kMonitor, &mode), S_OK);
  EXPECT_EQ(mode, MAV_NO_APP_VISIBLE);

  app_visibility::SetLauncherVisible(true);
  app_visibility::SetMonitorAppVisibility(kMonitor, MAV_APP_VISIBLE);
  EXPECT_EQ(service->IsLauncherVisible(&visible), S_OK);
  EXPECT_TRUE(visible);
  EXPECT_EQ(service->GetAppVisibilityOnMonitor(kMonitor, &mode), S_OK);
  EXPECT_EQ(mode, MAV_APP_VISIBLE);

  EXPECT_EQ(service->IsLauncherVisible(nullptr), E_POINTER);
  EXPECT_EQ(service->GetAppVisibilityOnMonitor(nullptr, &mode), E_INVALIDARG);
  DWORD cookie = 0;
  EXPECT_EQ(service->Advise(nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(service->Unadvise(77), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(app_visibility::Calls(),
            (std::vector<std::string>{"IsLauncherVisible", "GetAppVisibilityOnMonitor 10001", "IsLauncherVisible",
                                      "GetAppVisibilityOnMonitor 10001", "IsLauncherVisible",
                                      "GetAppVisibilityOnMonitor 0", "Unadvise 77"}));
  service->Release();
  CoUninitialize();
}

TEST_F(AppVisibilityTest, AnStaSinkIsToldOnItsOwnThreadOnlyWhenItsLoopRuns) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IAppVisibility* service = CreateService();
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(service->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  app_visibility::SetLauncherVisible(true);
  app_visibility::SetLauncherVisible(true);  // no change, no news
  EXPECT_EQ(app_visibility::PendingNotifications(), 1u) << "waiting for this thread's loop";
  EXPECT_EQ(sink.Count(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
  app_visibility::SetMonitorAppVisibility(kMonitor, MAV_APP_VISIBLE);
  app_visibility::SetLauncherVisible(false);
  ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 3; }));
  for (const RecordingSink::Note& note : sink.Notes()) {
    EXPECT_EQ(note.thread, GetCurrentThreadId()) << note.what;
    EXPECT_TRUE(note.whilePumping) << note.what;
  }
  EXPECT_EQ(sink.Notes()[0].what, "launcher shown");
  EXPECT_EQ(sink.Notes()[1].what, "monitor 65537 1->2");
  EXPECT_EQ(sink.Notes()[2].what, "launcher hidden");

  EXPECT_EQ(service->Unadvise(cookie), S_OK);
  EXPECT_EQ(service->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  // The service thread may still hold the sink from its last call; its release comes to this
  // thread's loop as well.
  EXPECT_TRUE(PumpUntil([&] { return sink.References() == 0; })) << "the service let go of the sink";
  app_visibility::SetLauncherVisible(true);
  EXPECT_TRUE(PumpUntil([] { return app_visibility::PendingNotifications() == 0; })) << "nobody to tell";
  EXPECT_EQ(sink.Count(), 3u);
  service->Release();
  CoUninitialize();
}

TEST_F(AppVisibilityTest, AnStaThatNeverServesItsMessagesHoldsTheServiceOnlyUntilItEnds) {
  // The watcher's pattern: a thread that waits on events instead of a message loop. Its
  // notifications wait; once it takes its sink back and leaves its apartment they are dropped.
  RecordingSink sink;
  std::promise<void> advised;
  std::promise<void> changed;
  std::thread watcher([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAppVisibility* service = CreateService();
    DWORD cookie = 0;
    EXPECT_EQ(service->Advise(&sink, &cookie), S_OK);
    advised.set_value();
    changed.get_future().wait();
    EXPECT_EQ(service->Unadvise(cookie), S_OK);
    service->Release();
    CoUninitialize();
  });
  advised.get_future().wait();
  app_visibility::SetLauncherVisible(true);
  EXPECT_EQ(app_visibility::PendingNotifications(), 1u);
  changed.set_value();
  watcher.join();
  EXPECT_TRUE(WaitUntil([] { return app_visibility::PendingNotifications() == 0; })) << "the service goes on";
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return sink.References() == 0; }));
}

TEST_F(AppVisibilityTest, SinksCalledDirectlyReachAnStaThatNeverServesItsMessages) {
  app_visibility::SetCallsSinksDirectly(true);
  RecordingSink sink;
  std::promise<void> advised;
  std::promise<void> told;
  std::thread watcher([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAppVisibility* service = CreateService();
    DWORD cookie = 0;
    EXPECT_EQ(service->Advise(&sink, &cookie), S_OK);
    advised.set_value();
    told.get_future().wait();  // no message loop
    EXPECT_EQ(service->Unadvise(cookie), S_OK);
    service->Release();
    CoUninitialize();
  });
  advised.get_future().wait();
  app_visibility::SetLauncherVisible(true);
  EXPECT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
  EXPECT_NE(sink.Notes()[0].thread, GetCurrentThreadId());
  told.set_value();
  watcher.join();
  EXPECT_TRUE(WaitUntil([&] { return sink.References() == 0; }));
}

TEST_F(AppVisibilityTest, AMultithreadedSinkIsToldDirectlyFromTheServicesThread) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IAppVisibility* service = CreateService();
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(service->Advise(&sink, &cookie), S_OK);
  app_visibility::SetMonitorAppVisibility(kMonitor, MAV_APP_VISIBLE);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; })) << "nothing pumps here";
  EXPECT_NE(sink.Notes()[0].thread, GetCurrentThreadId());
  EXPECT_EQ(sink.Notes()[0].what, "monitor 65537 1->2");
  // A sink still advised when its object goes is let go.
  service->Release();
  EXPECT_EQ(app_visibility::AdvisedSinkCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return sink.References() == 0; }));
  CoUninitialize();
}

TEST_F(AppVisibilityTest, ASystemWithoutTheServiceHasNoSuchClass) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  app_visibility::SetServiceInstalled(false);
  IAppVisibility* service = reinterpret_cast<IAppVisibility*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_AppVisibility, nullptr, CLSCTX_INPROC_SERVER, IID_IAppVisibility,
                             reinterpret_cast<void**>(&service)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(service, nullptr);
  app_visibility::SetServiceInstalled(true);
  service = CreateService();
  ASSERT_NE(service, nullptr);
  service->Release();
  CoUninitialize();
}

}  // namespace
