// Message maps and handle maps: where commands, notifications and registered messages go, and
// how window objects come and go with their windows.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/message_map_entries.h"

namespace {

std::vector<std::string> heard;

UINT ReadyMessage() {
  static const UINT message = RegisterWindowMessageW(u"TdMfcTestReady");
  return message;
}
UINT readyMessage = 0;

constexpr UINT kButtonId = 1001;
constexpr UINT kListId = 1007;
constexpr UINT kMenuCommand = 32790;
constexpr UINT kUnhandledCommand = 32791;
constexpr UINT kCustomNotify = 0xFFF0;  // a code of the control's own (low word of a negative code)

// A child control that handles some notifications about itself before its parent hears them.
class CReflectingControl : public CWnd {
 public:
  bool declineNext = false;

 protected:
  void OnReflectedClick() { heard.push_back("control: reflected click"); }
  BOOL OnReflectedNotify(NMHDR*, LRESULT* result) {
    heard.push_back("control: reflected notify");
    *result = 7;
    return declineNext ? FALSE : TRUE;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectingControl, CWnd)
  ON_CONTROL_REFLECT(BN_DOUBLECLICKED, &CReflectingControl::OnReflectedClick)
  ON_NOTIFY_REFLECT_EX(kCustomNotify, &CReflectingControl::OnReflectedNotify)
END_MESSAGE_MAP()

class CBaseWindow : public CWnd {
 protected:
  void OnCommandInBase() { heard.push_back("base: menu command"); }
  int OnCreate(LPCREATESTRUCTW cs) {
    heard.push_back("base: create");
    return CWnd::OnCreate(cs);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWindow, CWnd)
  ON_WM_CREATE()
  ON_COMMAND(kMenuCommand, &CBaseWindow::OnCommandInBase)
END_MESSAGE_MAP()

class CMainWindow : public CBaseWindow {
 public:
  int deletions = 0;
  bool enableMenuCommand = true;

 protected:
  void OnButton() { heard.push_back("main: button clicked"); }
  void OnButtonDoubleClicked() { heard.push_back("main: button double-clicked"); }
  void OnListNotify(NMHDR* header, LRESULT* result) {
    heard.push_back("main: notify " + std::to_string(header->idFrom));
    *result = 9;
  }
  LRESULT OnReady(WPARAM wParam, LPARAM) {
    heard.push_back("main: ready " + std::to_string(wParam));
    return 42;
  }
  void OnTimer(UINT_PTR id) { heard.push_back("main: timer " + std::to_string(id)); }
  void OnUpdateMenuCommand(CCmdUI* update) { update->Enable(enableMenuCommand); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainWindow, CBaseWindow)
  ON_BN_CLICKED(kButtonId, &CMainWindow::OnButton)
  ON_BN_DOUBLECLICKED(kButtonId, &CMainWindow::OnButtonDoubleClicked)
  ON_NOTIFY(kCustomNotify, kListId, &CMainWindow::OnListNotify)
  ON_REGISTERED_MESSAGE(readyMessage, &CMainWindow::OnReady)
  ON_WM_TIMER()
  ON_UPDATE_COMMAND_UI(kMenuCommand, &CMainWindow::OnUpdateMenuCommand)
END_MESSAGE_MAP()

class MessageMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    heard.clear();
    readyMessage = ReadyMessage();
    ASSERT_TRUE(main_.CreateEx(0, nullptr, u"Main", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(control_.Create(nullptr, u"", WS_CHILD, CRect(0, 0, 20, 20), &main_, kListId));
    heard.clear();
  }
  void TearDown() override {
    control_.DestroyWindow();
    main_.DestroyWindow();
    CWnd::DeleteTempMap();
  }
  LRESULT Notify(UINT code) {
    NMHDR header{control_.m_hWnd, kListId, code};
    return main_.SendMessage(WM_NOTIFY, kListId, reinterpret_cast<LPARAM>(&header));
  }

  CMainWindow main_;
  CReflectingControl control_;
};

TEST_F(MessageMaps, CommandsFromChildrenAndMenusFindTheirHandlers) {
  HWND button = control_.m_hWnd;
  main_.SendMessage(WM_COMMAND, MAKEWPARAM(kButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  main_.SendMessage(WM_COMMAND, MAKEWPARAM(kButtonId, BN_DOUBLECLICKED), reinterpret_cast<LPARAM>(button));
  main_.SendMessage(WM_COMMAND, MAKEWPARAM(kMenuCommand, 0), 0);
  main_.SendMessage(WM_COMMAND, MAKEWPARAM(kMenuCommand, 1), 0);  // the same command from an accelerator
  main_.SendMessage(WM_COMMAND, MAKEWPARAM(kUnhandledCommand, 0), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"main: button clicked", "control: reflected click",
                                             "base: menu command", "base: menu command"}))
      << "the double click is the control's own: its reflected entry takes it before the parent's";
}

TEST_F(MessageMaps, ANotificationIsReflectedToTheControlFirst) {
  EXPECT_EQ(Notify(kCustomNotify), 7);
  control_.declineNext = true;
  EXPECT_EQ(Notify(kCustomNotify), 9) << "an _EX handler that declines leaves the parent its turn";
  EXPECT_EQ(heard, (std::vector<std::string>{"control: reflected notify", "control: reflected notify",
                                             "main: notify 1007"}));
}

TEST_F(MessageMaps, RegisteredAndPlainMessagesReachTheirHandlers) {
  EXPECT_EQ(main_.SendMessage(readyMessage, 3, 0), 42);
  main_.SendMessage(WM_TIMER, 5, 0);
  EXPECT_EQ(main_.SendMessage(RegisterWindowMessageW(u"TdMfcTestOther"), 0, 0), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"main: ready 3", "main: timer 5"}));
}

TEST_F(MessageMaps, UpdateHandlersEnableMenuItems) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kMenuCommand, u"Go");
  AppendMenuW(menu, MF_STRING, kUnhandledCommand, u"Nothing");
  auto update = [&](UINT index) {
    CCmdUI ui;
    ui.m_pMenu = menu;
    ui.m_nIndex = index;
    ui.m_nID = GetMenuItemID(menu, static_cast<INT>(index));
    ui.DoUpdate(&main_, TRUE);
    return (GetMenuState(menu, index, MF_BYPOSITION) & MF_GRAYED) == 0;
  };
  EXPECT_TRUE(update(0));
  main_.enableMenuCommand = false;
  EXPECT_FALSE(update(0));
  EXPECT_FALSE(update(1)) << "a command nothing handles is greyed";
  DestroyMenu(menu);
}

// A window object on the heap that deletes itself once its window has gone.
class CSelfDeleting : public CWnd {
 public:
  explicit CSelfDeleting(int* deletions) : deletions_(deletions) {}

 protected:
  void PostNcDestroy() override {
    ++*deletions_;
    delete this;
  }

 private:
  int* deletions_;
};

TEST(HandleMaps, PermanentObjectsAreFoundAndTemporaryOnesAreMadeAndDropped) {
  int deletions = 0;
  auto* owned = new CSelfDeleting(&deletions);
  ASSERT_TRUE(owned->CreateEx(0, nullptr, u"Owned", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  HWND hwnd = owned->m_hWnd;
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), owned);
  EXPECT_EQ(CWnd::FromHandle(hwnd), owned);

  HWND plain = CreateWindowExW(0, AfxRegisterWndClass(0), u"Plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  CWnd* temporary = CWnd::FromHandle(plain);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(CWnd::FromHandle(plain), temporary) << "one temporary object per window until the map is emptied";
  CWnd::DeleteTempMap();
  EXPECT_TRUE(IsWindow(plain)) << "dropping a temporary object leaves its window alone";
  DestroyWindow(plain);

  EXPECT_TRUE(owned->DestroyWindow());
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST(HandleMaps, SubclassingTakesOverAWindowAndGivesItBack) {
  HWND plain = CreateWindowExW(0, AfxRegisterWndClass(0), u"Plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  auto original = GetWindowLongPtrW(plain, GWLP_WNDPROC);
  {
    CMainWindow object;
    heard.clear();
    readyMessage = ReadyMessage();
    ASSERT_TRUE(object.SubclassWindow(plain));
    EXPECT_FALSE(CWnd().SubclassWindow(plain)) << "a window has one permanent object";
    EXPECT_EQ(SendMessageW(plain, readyMessage, 1, 0), 42);
    EXPECT_EQ(object.UnsubclassWindow(), plain);
    EXPECT_EQ(SendMessageW(plain, readyMessage, 2, 0), 0);
  }
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), original);
  EXPECT_EQ(heard, (std::vector<std::string>{"main: ready 1"}));
  DestroyWindow(plain);
}

}  // namespace
