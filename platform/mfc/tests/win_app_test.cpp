// The application object: its settings in the registry, its message loop's idle processing, and
// worker threads.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/win_app.h"

namespace {

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp(u"Profile Test") {}
  std::vector<LONG> idleCalls;
  BOOL OnIdle(LONG count) override {
    idleCalls.push_back(count);
    BOOL more = CWinApp::OnIdle(count);
    if (!more) PostQuitMessage(7);  // the first time idle work runs out, the program ends
    return more;
  }
};

TEST(WinApp, ProfileSettingsRoundTripThroughTheRegistry) {
  CTestApp app;
  app.SetRegistryKey(u"Tandor Test");
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Left", -5), static_cast<UINT>(-5)) << "missing: the default";
  EXPECT_TRUE(app.WriteProfileInt(u"Window", u"Left", 120));
  EXPECT_TRUE(app.WriteProfileString(u"Window", u"Title", u"Files on PEER"));
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Left", 0), 120u);
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title"), CString(u"Files on PEER"));
  EXPECT_EQ(app.GetProfileString(u"Window", u"Missing", u"none"), CString(u"none"));
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Title", 3), 3u) << "a text is no number";

  HKEY section = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tandor Test\\Profile Test\\Window", 0, KEY_READ, &section),
            ERROR_SUCCESS)
      << "kept under HKCU\\Software\\<key>\\<application>\\<section>";
  RegCloseKey(section);

  EXPECT_TRUE(app.WriteProfileString(u"Window", u"Title", nullptr));
  EXPECT_EQ(app.GetProfileString(u"Window", u"Title", u"gone"), CString(u"gone"));
  EXPECT_TRUE(app.WriteProfileString(u"Window", nullptr, nullptr)) << "no entry: the section goes";
  EXPECT_EQ(app.GetProfileInt(u"Window", u"Left", 9), 9u);
}

TEST(WinApp, RunCallsOnIdleWithARisingCountUntilItHasNoMoreToDo) {
  CTestApp app;
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  app.m_pMainWnd = &main;
  EXPECT_EQ(app.Run(), 7) << "ExitInstance answers WM_QUIT's code";
  EXPECT_EQ(app.idleCalls, (std::vector<LONG>{0, 1}));
  main.DestroyWindow();
}

TEST(WinApp, AWorkerThreadRunsItsProcedureAndGoes) {
  struct Work {
    HANDLE done;
    DWORD threadId;
  } work{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  CWinThread* thread = AfxBeginThread(
      [](LPVOID parameter) -> UINT {
        auto* w = static_cast<Work*>(parameter);
        w->threadId = GetCurrentThreadId();
        SetEvent(w->done);
        return 0;
      },
      &work);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(work.done, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(work.threadId, GetCurrentThreadId());
  CloseHandle(work.done);
  EXPECT_EQ(AfxBeginThread(static_cast<AFX_THREADPROC>(nullptr), nullptr), nullptr);
}

}  // namespace
