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

TEST(WinApp, AByteBlockIsReadFromTheRegistryOnlyWhenItIsBinary) {
  CTestApp app;
  LPBYTE block = nullptr;
  UINT bytes = 7;
  EXPECT_FALSE(app.GetProfileBinary(u"Lists", u"1007", &block, &bytes)) << "an INI profile holds no byte blocks";
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(bytes, 0u);
  app.SetRegistryKey(u"Tandor Test");
  HKEY section = app.GetSectionKey(u"Lists");
  ASSERT_NE(section, nullptr);
  const BYTE stored[] = {1, 2, 0, 250};
  ASSERT_EQ(RegSetValueExW(section, u"1007", 0, REG_BINARY, stored, sizeof(stored)), ERROR_SUCCESS);
  RegCloseKey(section);
  ASSERT_TRUE(app.WriteProfileString(u"Lists", u"Text", u"12"));

  ASSERT_TRUE(app.GetProfileBinary(u"Lists", u"1007", &block, &bytes));
  EXPECT_EQ(std::vector<BYTE>(block, block + bytes), std::vector<BYTE>(stored, stored + sizeof(stored)));
  delete[] block;
  EXPECT_FALSE(app.GetProfileBinary(u"Lists", u"Text", &block, &bytes)) << "a text is no byte block";
  EXPECT_FALSE(app.GetProfileBinary(u"Lists", u"Missing", &block, &bytes));
  EXPECT_EQ(block, nullptr);
  EXPECT_TRUE(app.WriteProfileString(u"Lists", nullptr, nullptr));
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
    HANDLE release;
    DWORD threadId;
  } work{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  CWinThread* thread = AfxBeginThread(
      [](LPVOID parameter) -> UINT {
        auto* w = static_cast<Work*>(parameter);
        w->threadId = GetCurrentThreadId();
        WaitForSingleObject(w->release, INFINITE);
        return 0;
      },
      &work);
  ASSERT_NE(thread, nullptr);
  // The object lives until its procedure returns; keep a handle of the thread to wait for its end,
  // by which time the object has deleted itself and closed its own handle.
  HANDLE ending = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &ending, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  SetEvent(work.release);
  ASSERT_EQ(WaitForSingleObject(ending, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(work.threadId, 0u);
  EXPECT_NE(work.threadId, GetCurrentThreadId());
  CloseHandle(ending);
  CloseHandle(work.release);
  EXPECT_EQ(AfxBeginThread(static_cast<AFX_THREADPROC>(nullptr), nullptr), nullptr);
}
}  // namespace
