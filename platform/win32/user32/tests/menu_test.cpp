// Menus as objects (items, states, item information, templates, a window's menu) and the popup
// menu tracked for the scripted user: its loop's messages in order, the chosen command returned or
// posted, grayed items refused, dismissal.
#include "platform/win32/user32/menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/menu_tracking.h"
#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"
#include "testkit/shell_user.h"

namespace {

using tdlink::testing::ChooseMenuItem;
using tdlink::testing::ScriptedUser;
using tdlink::testing::DismissMenu;
using tdlink::testing::MenuDismissal;
using tdlink::testing::MenuView;
using tdlink::testing::WaitForMenu;
using user32_test::kDeadline;

constexpr UINT kOpen = 101, kSave = 102, kCopy = 201, kPaste = 202, kDrawn = 301, kExit = 401;

// Close to the list popup menu of a file window: a File submenu, two edit items (Paste grayed)
// and an owner-drawn one.
HMENU MakeContextMenu() {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kOpen, u"&Open\tCtrl+O");
  AppendMenuW(file, MF_STRING, kSave, u"&Save");
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
  AppendMenuW(menu, MF_STRING, kCopy, u"&Copy");
  AppendMenuW(menu, MF_STRING | MF_GRAYED, kPaste, u"&Paste");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_OWNERDRAW, kDrawn, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0xD0D0)));
  AppendMenuW(menu, MF_STRING, kExit, u"E&xit");
  return menu;
}

TEST(MenuTest, ItemsAreAddedFoundAndChangedByCommandOrPosition) {
  HMENU menu = MakeContextMenu();
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 6);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1));  // opens a submenu
  EXPECT_EQ(GetMenuItemID(menu, 1), kCopy);
  EXPECT_EQ(GetMenuItemID(menu, 9), static_cast<UINT>(-1));
  // By command, searching the submenus; by position before the one given.
  ASSERT_TRUE(InsertMenuW(menu, kSave, MF_BYCOMMAND | MF_STRING, 103, u"Save &As"));
  EXPECT_EQ(GetMenuItemID(file, 1), 103u);
  ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION | MF_STRING, 200, u"Cu&t"));
  EXPECT_EQ(GetMenuItemID(menu, 1), 200u);

  struct StateCase {
    std::function<DWORD()> change;
    DWORD previous;
    UINT item;
    UINT state;
  };
  const StateCase cases[] = {
      {[&] { return CheckMenuItem(menu, kCopy, MF_BYCOMMAND | MF_CHECKED); }, MF_UNCHECKED, kCopy, MF_CHECKED},
      {[&] { return CheckMenuItem(menu, kCopy, MF_BYCOMMAND | MF_UNCHECKED); }, MF_CHECKED, kCopy, 0},
      {[&] { return static_cast<DWORD>(EnableMenuItem(menu, kPaste, MF_BYCOMMAND | MF_ENABLED)); }, MF_GRAYED, kPaste, 0},
      {[&] { return static_cast<DWORD>(EnableMenuItem(menu, kOpen, MF_BYCOMMAND | MF_GRAYED)); }, MF_ENABLED, kOpen,
       MF_GRAYED},
      {[&] { return CheckMenuItem(menu, 999, MF_BYCOMMAND | MF_CHECKED); }, static_cast<DWORD>(-1), 999, static_cast<UINT>(-1)},
  };
  for (const StateCase& c : cases) {
    EXPECT_EQ(c.change(), c.previous) << "item " << c.item;
    EXPECT_EQ(GetMenuState(menu, c.item, MF_BYCOMMAND), c.state) << "item " << c.item;
  }
  // A submenu item's state carries the submenu's item count; by command it answers to the
  // submenu's handle.
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), (3u << 8) | MF_POPUP);
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(reinterpret_cast<UINT_PTR>(file)), MF_BYCOMMAND),
            (3u << 8) | MF_POPUP);
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYCOMMAND), MF_SEPARATOR) << "the separator's id is 0";

  ASSERT_TRUE(CheckMenuRadioItem(file, kOpen, 103, kSave, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(file, kSave, MF_BYCOMMAND), MFT_RADIOCHECK | MFS_CHECKED);
  ASSERT_TRUE(CheckMenuRadioItem(file, 0, 2, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuState(file, kSave, MF_BYCOMMAND) & MFS_CHECKED, 0u);

  EXPECT_FALSE(ModifyMenuW(menu, 77, MF_BYCOMMAND | MF_STRING, 78, u"x"));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  ASSERT_TRUE(ModifyMenuW(menu, kExit, MF_BYCOMMAND | MF_STRING, 402, u"&Quit"));
  WCHAR text[16];
  EXPECT_EQ(GetMenuStringW(menu, 402, text, 16, MF_BYCOMMAND), 5);
  EXPECT_EQ(std::u16string(text), u"&Quit");
  ASSERT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST(MenuTest, RemoveKeepsTheSubmenuAndDeleteDestroysIt) {
  HMENU menu = MakeContextMenu();
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_TRUE(RemoveMenu(menu, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file));
  ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File"));
  ASSERT_TRUE(DeleteMenu(menu, GetMenuItemCount(menu) - 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(DeleteMenu(menu, 40, MF_BYPOSITION));
  EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"itself"));
  DestroyMenu(menu);
}

TEST(MenuTest, ItemInformationReadsAndWritesTheFieldsTheMaskNames) {
  HMENU menu = MakeContextMenu();
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU;
  WCHAR text[4];
  info.dwTypeData = text;
  info.cch = 4;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 2, TRUE, &info));
  EXPECT_EQ(std::u16string(text), u"&Pa");  // cut to cch - 1
  EXPECT_EQ(info.cch, 3u);
  EXPECT_EQ(info.wID, kPaste);
  EXPECT_EQ(info.fState, MF_GRAYED);  // the bits as AppendMenuW set them
  EXPECT_EQ(info.fType, MFT_STRING);
  EXPECT_EQ(info.hSubMenu, nullptr);
  info.dwTypeData = nullptr;
  ASSERT_TRUE(GetMenuItemInfoW(menu, kOpen, FALSE, &info));
  EXPECT_EQ(info.cch, 12u);  // the whole length when no buffer is given

  MENUITEMINFOW change{};
  change.cbSize = offsetof(MENUITEMINFOW, hbmpItem);  // the older layout
  change.fMask = MIIM_STATE | MIIM_DATA;
  change.fState = MFS_CHECKED | MFS_DEFAULT;
  change.dwItemData = 0xABC;
  ASSERT_TRUE(SetMenuItemInfoW(menu, kCopy, FALSE, &change));
  MENUITEMINFOW read{};
  read.cbSize = sizeof(read);
  read.fMask = MIIM_STATE | MIIM_DATA | MIIM_ID;
  ASSERT_TRUE(GetMenuItemInfoW(menu, kCopy, FALSE, &read));
  EXPECT_EQ(read.fState, MFS_CHECKED | MFS_DEFAULT);
  EXPECT_EQ(read.dwItemData, 0xABCu);
  EXPECT_EQ(read.wID, kCopy);  // untouched by the change
  read.cbSize = 12;
  EXPECT_FALSE(GetMenuItemInfoW(menu, kCopy, FALSE, &read));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DestroyMenu(menu);
}

// Builds a template the way a resource compiler lays it out.
class TemplateWriter {
 public:
  template <typename T>
  TemplateWriter& Put(T value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof(T));
    return *this;
  }
  TemplateWriter& Text(std::u16string_view text) {
    for (char16_t c : text) Put<WCHAR>(c);
    return Put<WCHAR>(0);
  }
  TemplateWriter& Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return *this;
  }
  const void* Data() const { return bytes_.data(); }

 private:
  std::vector<BYTE> bytes_;
};

TEST(MenuTest, MenusLoadFromStandardAndExtendedTemplates) {
  TemplateWriter standard;
  standard.Put<WORD>(0).Put<WORD>(0);
  standard.Put<WORD>(MF_POPUP).Text(u"&File");
  standard.Put<WORD>(0).Put<WORD>(kOpen).Text(u"&Open");
  standard.Put<WORD>(0).Put<WORD>(0).Text(u"");  // a separator
  standard.Put<WORD>(MF_END | MF_GRAYED).Put<WORD>(kSave).Text(u"&Save");
  standard.Put<WORD>(MF_END | MF_CHECKED).Put<WORD>(kExit).Text(u"E&xit");
  HMENU menu = LoadMenuIndirectW(standard.Data());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(menu, kSave, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(menu, kExit, MF_BYCOMMAND), MF_CHECKED);
  DestroyMenu(menu);

  TemplateWriter extended;
  extended.Put<WORD>(1).Put<WORD>(4).Put<DWORD>(0);
  extended.Put<DWORD>(MFT_STRING).Put<DWORD>(0).Put<DWORD>(0).Put<WORD>(0x01).Text(u"&Edit").Align().Put<DWORD>(0);
  extended.Put<DWORD>(MFT_STRING).Put<DWORD>(MFS_DEFAULT).Put<DWORD>(kCopy).Put<WORD>(0).Text(u"&Copy").Align();
  extended.Put<DWORD>(MFT_RADIOCHECK).Put<DWORD>(MFS_CHECKED).Put<DWORD>(kPaste).Put<WORD>(0x80).Text(u"&Paste").Align();
  extended.Put<DWORD>(MFT_STRING).Put<DWORD>(0).Put<DWORD>(kExit).Put<WORD>(0x80).Text(u"E&xit").Align();
  menu = LoadMenuIndirectW(extended.Data());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU edit = GetSubMenu(menu, 0);
  ASSERT_EQ(GetMenuItemCount(edit), 2);
  EXPECT_EQ(GetMenuState(edit, kCopy, MF_BYCOMMAND), MFS_DEFAULT);
  EXPECT_EQ(GetMenuState(edit, kPaste, MF_BYCOMMAND), MFT_RADIOCHECK | MFS_CHECKED);
  EXPECT_EQ(GetMenuItemID(menu, 1), kExit);
  DestroyMenu(menu);
  EXPECT_EQ(LoadMenuW(nullptr, u"NodeMenu"), nullptr);
}

TEST(MenuTest, AWindowHasTheMenuSetForIt) {
  user32_test::Handler none;
  HWND top = user32_test::MakeWindow(&none, u"top", nullptr, WS_OVERLAPPEDWINDOW);
  HWND child = user32_test::MakeWindow(&none, u"child", top, WS_CHILD);
  HMENU bar = CreateMenu();
  EXPECT_EQ(GetMenu(top), nullptr);
  ASSERT_TRUE(SetMenu(top, bar));
  EXPECT_EQ(GetMenu(top), bar);
  EXPECT_FALSE(SetMenu(child, bar));
  ASSERT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenu(top), nullptr);
  DestroyWindow(top);
}

// An owner window on a thread of its own that tracks a menu and records the loop's messages.
class MenuOwnerThread {
 public:
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen&) const = default;
  };
  MenuOwnerThread(HMENU menu, UINT flags) : menu_(menu) {
    thread_ = std::thread([this, flags] {
      HWND owner = user32_test::MakeWindow(&handler_, u"menu owner", nullptr, WS_OVERLAPPEDWINDOW);
      ownerPromise_.set_value(owner);
      BOOL result = TrackPopupMenu(menu_, flags, 300, 400, 0, owner, nullptr);
      // WM_COMMAND, when posted, waits in the queue by now.
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      DestroyWindow(owner);
      result_.set_value(result);
    });
    owner_ = ownerPromise_.get_future().get();
  }
  ~MenuOwnerThread() {
    if (thread_.joinable()) thread_.join();
  }
  HWND Owner() const { return owner_; }
  BOOL Result() {
    BOOL result = resultFuture_.get();
    thread_.join();
    return result;
  }
  std::vector<Seen> SeenMessages() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  std::vector<UINT> Commands() {
    std::vector<UINT> ids;
    for (const Seen& s : SeenMessages()) {
      if (s.message == WM_COMMAND) ids.push_back(LOWORD(s.wParam));
    }
    return ids;
  }

 private:
  std::optional<LRESULT> Record(UINT message, WPARAM wParam, LPARAM lParam) {
    static const std::set<UINT> kRecorded{WM_ENTERMENULOOP, WM_INITMENU,     WM_INITMENUPOPUP, WM_MENUSELECT,
                                          WM_UNINITMENUPOPUP, WM_EXITMENULOOP, WM_MEASUREITEM,   WM_DRAWITEM,
                                          WM_COMMAND};
    if (kRecorded.count(message) == 0) return std::nullopt;
    if (message == WM_MEASUREITEM) {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      measure->itemWidth = 120;
      measure->itemHeight = 18;
      lParam = static_cast<LPARAM>(measure->itemData);
    }
    if (message == WM_DRAWITEM) {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      lParam = static_cast<LPARAM>(draw->itemID) | static_cast<LPARAM>(draw->rcItem.right) << 32;
    }
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back(Seen{message, wParam, lParam});
    return message == WM_MEASUREITEM || message == WM_DRAWITEM ? std::optional<LRESULT>(TRUE) : std::nullopt;
  }

  HMENU menu_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  user32_test::Handler handler_ = [this](HWND, UINT m, WPARAM w, LPARAM l) { return Record(m, w, l); };
  std::promise<HWND> ownerPromise_;
  HWND owner_ = nullptr;
  std::promise<BOOL> result_;
  std::future<BOOL> resultFuture_ = result_.get_future();
  std::thread thread_;
};

MenuView WaitForTheMenu() {
  std::optional<MenuView> menu = WaitForMenu(kDeadline);
  EXPECT_TRUE(menu);
  return menu.value_or(MenuView{});
}

TEST(MenuTrackingTest, TheLoopTellsTheOwnerInWindowsOrder) {
  HMENU menu = MakeContextMenu();
  HMENU file = GetSubMenu(menu, 0);
  MenuOwnerThread owner(menu, TPM_RIGHTBUTTON);
  MenuView open = WaitForTheMenu();
  ASSERT_EQ(ChooseMenuItem(open.menuWindow, std::u16string(u"File/Open")), "");
  EXPECT_EQ(owner.Result(), TRUE);
  using Seen = MenuOwnerThread::Seen;
  const auto m = reinterpret_cast<LPARAM>(menu);
  const auto f = reinterpret_cast<LPARAM>(file);
  const std::vector<Seen> expected{
      {WM_ENTERMENULOOP, TRUE, 0},
      {WM_INITMENU, static_cast<WPARAM>(m), 0},
      {WM_INITMENUPOPUP, static_cast<WPARAM>(m), MAKELPARAM(0, FALSE)},
      {WM_MEASUREITEM, 0, 0xD0D0},
      {WM_DRAWITEM, 0, static_cast<LPARAM>(kDrawn) | static_cast<LPARAM>(120) << 32},
      {WM_MENUSELECT, MAKEWPARAM(0, MF_POPUP | MF_MOUSESELECT), m},
      {WM_INITMENUPOPUP, static_cast<WPARAM>(f), MAKELPARAM(0, FALSE)},
      {WM_MENUSELECT, MAKEWPARAM(kOpen, MF_MOUSESELECT), f},
      {WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0},
      {WM_UNINITMENUPOPUP, static_cast<WPARAM>(f), 0},
      {WM_UNINITMENUPOPUP, static_cast<WPARAM>(m), 0},
      {WM_EXITMENULOOP, TRUE, 0},
      {WM_COMMAND, MAKEWPARAM(kOpen, 0), 0},
  };
  EXPECT_EQ(owner.SeenMessages(), expected);
  DestroyMenu(menu);
}

TEST(MenuTrackingTest, TheChoiceIsReturnedOrPostedAsTheFlagsSay) {
  using Choice = std::function<std::string(HWND)>;
  struct Case {
    const char* name;
    UINT flags;
    Choice choose;
    BOOL result;
    std::vector<UINT> commands;
  };
  const Case cases[] = {
      {"returned", TPM_RETURNCMD, [](HWND w) { return ChooseMenuItem(w, std::u16string(u"copy")); }, kCopy, {}},
      {"posted", TPM_LEFTBUTTON, [](HWND w) { return ChooseMenuItem(w, kExit); }, TRUE, {kExit}},
      {"by id in a submenu", TPM_RETURNCMD, [](HWND w) { return ChooseMenuItem(w, kSave); }, kSave, {}},
      {"escaped", TPM_RETURNCMD, [](HWND w) { return DismissMenu(w, MenuDismissal::Escape); }, 0, {}},
      {"clicked away", 0, [](HWND w) { return DismissMenu(w, MenuDismissal::ClickOutside); }, TRUE, {}},
      {"no notify", TPM_NONOTIFY | TPM_RIGHTBUTTON, [](HWND w) { return ChooseMenuItem(w, kCopy); }, TRUE, {}},
  };
  for (const Case& c : cases) {
    HMENU menu = MakeContextMenu();
    MenuOwnerThread owner(menu, c.flags);
    MenuView open = WaitForTheMenu();
    ASSERT_EQ(c.choose(open.menuWindow), "") << c.name;
    EXPECT_EQ(owner.Result(), c.result) << c.name;
    EXPECT_EQ(owner.Commands(), c.commands) << c.name;
    if ((c.flags & TPM_NONOTIFY) != 0) {
      EXPECT_EQ(owner.SeenMessages().size(), 2u) << "only the owner-drawn item's measure and draw";
    }
    DestroyMenu(menu);
  }
}

// The scripted user chooses from a menu and answers a box through one API, waiting for each to
// open, and says what it waited for when nothing came.
TEST(MenuTrackingTest, TheScriptedUserChoosesItemsAndAnswersBoxesAsTheyOpen) {
  ScriptedUser user;
  HMENU menu = MakeContextMenu();
  {
    MenuOwnerThread owner(menu, TPM_RETURNCMD);
    ASSERT_TRUE(user.ChooseMenuItem(u"File/Open")) << user.LastError();
    EXPECT_EQ(owner.Result(), static_cast<BOOL>(kOpen));
  }
  {
    MenuOwnerThread owner(menu, TPM_RETURNCMD);
    EXPECT_FALSE(user.ChooseMenuItem(kPaste));
    EXPECT_NE(user.LastError().find("\"Paste\" is grayed"), std::string::npos) << user.LastError();
    ASSERT_TRUE(user.DismissMenu()) << user.LastError();
    EXPECT_EQ(owner.Result(), 0);
  }
  std::thread asker([] { EXPECT_EQ(MessageBoxW(nullptr, u"Go on?", u"Link", MB_YESNO), IDNO); });
  std::optional<tdlink::testing::MessageBoxView> box = user.WaitForMessageBox();
  ASSERT_TRUE(box) << user.LastError();
  EXPECT_EQ(box->text, u"Go on?");
  ASSERT_TRUE(user.AnswerMessageBox(u"no")) << user.LastError();
  asker.join();

  ScriptedUser hurried(std::chrono::milliseconds(1));
  EXPECT_FALSE(hurried.ChooseMenuItem(u"Copy"));
  EXPECT_NE(hurried.LastError().find("no popup menu was tracked"), std::string::npos) << hurried.LastError();
  EXPECT_NE(hurried.LastError().find("choose \"Copy\""), std::string::npos) << hurried.LastError();
  EXPECT_FALSE(hurried.AnswerMessageBox(IDOK));
  EXPECT_NE(hurried.LastError().find("no message box opened"), std::string::npos) << hurried.LastError();
  DestroyMenu(menu);
}

TEST(MenuTrackingTest, TheHarnessListsTheItemsAndRefusesWhatCannotBeChosen) {
  HMENU menu = MakeContextMenu();
  MenuOwnerThread owner(menu, TPM_RETURNCMD);
  MenuView open = WaitForTheMenu();
  EXPECT_EQ(open.owner, owner.Owner());
  std::vector<std::u16string> paths;
  for (const auto& item : open.items) paths.push_back(item.path);
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"File", u"File/Open", u"File/Save", u"Copy", u"Paste", u"", u"", u"Exit"}));
  EXPECT_EQ(open.items[1].text, u"&Open\tCtrl+O");
  EXPECT_TRUE(open.items[4].Grayed());
  EXPECT_TRUE(open.items[5].Separator());
  EXPECT_EQ(GetWindowLongPtrW(open.menuWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);

  EXPECT_EQ(ChooseMenuItem(open.menuWindow, std::u16string(u"Paste")), "\"Paste\" is grayed");
  EXPECT_EQ(ChooseMenuItem(open.menuWindow, kPaste), "\"Paste\" is grayed");
  EXPECT_EQ(ChooseMenuItem(open.menuWindow, std::u16string(u"File")), "\"File\" opens a submenu");
  EXPECT_NE(ChooseMenuItem(open.menuWindow, std::u16string(u"Edit/Undo")), "");
  // Grayed after the menu opened: the loop refuses the choice and records the tree again, where the
  // harness then sees it grayed.
  EnableMenuItem(menu, 0, MF_BYPOSITION | MF_GRAYED);
  ASSERT_EQ(ChooseMenuItem(open.menuWindow, std::u16string(u"File/Open")), "");
  ASSERT_TRUE(tdlink::testing::PollUntil(
      [&] {
        std::optional<MenuView> now = WaitForMenu(kDeadline);
        return now && now->items[0].Grayed();
      },
      kDeadline));
  EXPECT_EQ(ChooseMenuItem(open.menuWindow, std::u16string(u"File/Open")), "\"File\" is grayed");
  ASSERT_EQ(DismissMenu(open.menuWindow, MenuDismissal::Escape), "");
  EXPECT_EQ(owner.Result(), 0);
  EXPECT_NE(DismissMenu(open.menuWindow, MenuDismissal::Escape), "");
  DestroyMenu(menu);
}

TEST(MenuTrackingTest, TrackingNeedsAMenuAndAnOwnerOfTheThread) {
  user32_test::Handler none;
  HWND owner = user32_test::MakeWindow(&none, u"owner");
  EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(0x9999)), 0, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  HMENU menu = MakeContextMenu();
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

}  // namespace
