// The list box and the combo box: their items, selection and notifications, by message, by the
// scripted user's mouse and keys in a dialog, and as they draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/user32/combo_box.h"
#include "platform/win32/user32/control_painting.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/list_box.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/dialog_test_support.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"
#include "testkit/scripted_user.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/tests/test_bitmaps.h"

namespace {

using user32_test::Pixel;
using user32_test::Send;

using platform::machine::CaptureScreen;
using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;
using tdlink::testing::ScriptedUser;
using user32_test::DialogScript;
using user32_test::DialogTemplateBuilder;
using user32_test::ModalDialog;
using user32_test::OnDialogThread;

LPARAM Text(const char16_t* text) { return reinterpret_cast<LPARAM>(text); }

std::u16string ItemOf(HWND list, WPARAM index, UINT getText = LB_GETTEXT) {
  WCHAR buffer[64] = {};
  Send(list, getText, index, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}


// A parent of the test's thread recording notifications (id, code).
class ListsPanel {
 public:
  ListsPanel() {
    hwnd_ = user32_test::MakeWindow(&handler_, u"Lists", nullptr, WS_POPUP | WS_VISIBLE);
    SetWindowPos(hwnd_, nullptr, 20, 20, 300, 220, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ~ListsPanel() { DestroyWindow(hwnd_); }
  HWND Add(const WCHAR* className, DWORD style, INT id, RECT r) {
    return CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  }
  HWND Hwnd() const { return hwnd_; }
  std::vector<WORD> codes;

 private:
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_COMMAND) return std::nullopt;
    codes.push_back(HIWORD(wParam));
    return 0;
  };
  HWND hwnd_ = nullptr;
};

TEST(ListBoxTest, ItemsKeepTheirOrderDataAndPlaces) {
  ListsPanel panel;
  HWND sorted = panel.Add(u"ListBox", LBS_SORT | LBS_NOTIFY, 1, RECT{10, 10, 150, 110});
  for (const char16_t* name : {u"delta", u"Alpha", u"charlie", u"bravo"}) Send(sorted, LB_ADDSTRING, 0, Text(name));
  ASSERT_EQ(Send(sorted, LB_GETCOUNT), 4);
  EXPECT_EQ(ItemOf(sorted, 0), u"Alpha");
  EXPECT_EQ(ItemOf(sorted, 1), u"bravo");
  EXPECT_EQ(ItemOf(sorted, 3), u"delta");
  EXPECT_EQ(Send(sorted, LB_GETTEXTLEN, 2), 7);
  EXPECT_EQ(Send(sorted, LB_INSERTSTRING, 1, Text(u"zulu")), 1) << "inserting keeps the index it is given";
  EXPECT_EQ(Send(sorted, LB_INSERTSTRING, 9, Text(u"x")), LB_ERR);
  EXPECT_EQ(Send(sorted, LB_INSERTSTRING, static_cast<WPARAM>(-1), Text(u"last")), 5);
  EXPECT_EQ(Send(sorted, LB_DELETESTRING, 1), 5);
  EXPECT_EQ(Send(sorted, LB_DELETESTRING, 7), LB_ERR);
  EXPECT_EQ(Send(sorted, LB_SETITEMDATA, 2, 0x1234), LB_OKAY);
  EXPECT_EQ(Send(sorted, LB_GETITEMDATA, 2), 0x1234);
  EXPECT_EQ(Send(sorted, LB_GETITEMDATA, 9), LB_ERR);
  // Searching after an index wraps round; case does not matter.
  EXPECT_EQ(Send(sorted, LB_FINDSTRING, static_cast<WPARAM>(-1), Text(u"CH")), 2);
  EXPECT_EQ(Send(sorted, LB_FINDSTRING, 2, Text(u"a")), 0) << "wrapped to the start";
  EXPECT_EQ(Send(sorted, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Text(u"DELTA")), 3);
  EXPECT_EQ(Send(sorted, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Text(u"del")), LB_ERR);
  // The program's selection tells nothing.
  panel.codes.clear();
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(sorted, LB_SETCURSEL, 1), 1);
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), 1);
  EXPECT_EQ(Send(sorted, LB_SELECTSTRING, static_cast<WPARAM>(-1), Text(u"del")), 3);
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), 3);
  EXPECT_EQ(Send(sorted, LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), LB_ERR);
  EXPECT_TRUE(panel.codes.empty());
  // The user's: a press on the third item, the keys, a double click.
  RECT third{};
  ASSERT_EQ(Send(sorted, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third)), LB_OKAY);
  Send(sorted, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, third.top + 2));
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), 2);
  Send(sorted, WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), 3);
  Send(sorted, WM_KEYDOWN, VK_HOME);
  Send(sorted, WM_CHAR, 'd');
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), 3) << "a character finds the next item starting with it";
  Send(sorted, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, third.top + 2));
  EXPECT_EQ(panel.codes, (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                                            LBN_SELCHANGE, LBN_DBLCLK}));
  EXPECT_EQ(Send(sorted, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, third.top + 2)), MAKELONG(2, 0));
  Send(sorted, LB_RESETCONTENT);
  EXPECT_EQ(Send(sorted, LB_GETCOUNT), 0);
  EXPECT_EQ(Send(sorted, LB_GETCURSEL), LB_ERR);
}

TEST(ListBoxTest, AMultipleSelectionBoxTogglesItems) {
  ListsPanel panel;
  HWND list = panel.Add(u"ListBox", LBS_MULTIPLESEL | LBS_NOTIFY, 2, RECT{10, 10, 150, 110});
  for (const char16_t* name : {u"one", u"two", u"three", u"four"}) Send(list, LB_ADDSTRING, 0, Text(name));
  EXPECT_EQ(Send(list, LB_SETCURSEL, 1), LB_ERR) << "only for single selection";
  EXPECT_EQ(Send(list, LB_SETSEL, TRUE, 3), LB_OKAY);
  RECT second{};
  Send(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  Send(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, second.top + 1));
  EXPECT_EQ(Send(list, LB_GETSELCOUNT), 2);
  INT chosen[4] = {};
  EXPECT_EQ(Send(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(chosen)), 2);
  EXPECT_EQ(chosen[0], 1);
  EXPECT_EQ(chosen[1], 3);
  Send(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, second.top + 1));
  EXPECT_EQ(Send(list, LB_GETSEL, 1), 0) << "a second press clears it";
  Send(list, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(Send(list, LB_GETSELCOUNT), 4);
}

TEST(ListBoxTest, TheSelectedItemShowsInTheHighlightColour) {
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
  SetCursorPos(639, 479);
  ListsPanel panel;
  HWND list = panel.Add(u"ListBox", WS_BORDER, 3, RECT{10, 10, 150, 110});
  for (const char16_t* name : {u"Documents", u"Pictures", u"Music"}) Send(list, LB_ADDSTRING, 0, Text(name));
  Send(list, LB_SETCURSEL, 1);
  UpdateWindow(panel.Hwnd());
  ScreenImage shot;
  ASSERT_TRUE(CaptureWindow(panel.Hwnd(), &shot));
  tdlink::testing::SaveForViewing(shot, "list_box.png");
  RECT second{};
  Send(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  POINT at{second.right - 3, second.top + 1};
  MapWindowPoints(list, panel.Hwnd(), &at, 1);
  EXPECT_EQ(shot.At(at.x, at.y), Pixel(GetSysColor(COLOR_HIGHLIGHT)));
  POINT first{second.right - 3, 2};
  MapWindowPoints(list, panel.Hwnd(), &first, 1);
  EXPECT_EQ(shot.At(first.x, first.y), Pixel(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(shot.At(10, 50), Pixel(platform::win32::user32::theme::kFieldBorder)) << "its border";
}

TEST(ComboBoxTest, ADropDownListShowsItsSelectionAndMovesWithTheKeys) {
  ListsPanel panel;
  HWND combo = panel.Add(u"ComboBox", CBS_DROPDOWNLIST | CBS_SORT, 4, RECT{10, 10, 160, 150});
  RECT placed{};
  GetWindowRect(combo, &placed);
  EXPECT_LT(placed.bottom - placed.top, 40) << "as high as its field, not as its list";
  for (const char16_t* name : {u"USB 3.0", u"Network", u"Cable"}) Send(combo, CB_ADDSTRING, 0, Text(name));
  EXPECT_EQ(Send(combo, CB_GETCOUNT), 3);
  EXPECT_EQ(ItemOf(combo, 0, CB_GETLBTEXT), u"Cable");
  EXPECT_EQ(Send(combo, CB_GETLBTEXTLEN, 2), 7);
  EXPECT_EQ(Send(combo, CB_SETITEMDATA, 1, 77), CB_OKAY);
  EXPECT_EQ(Send(combo, CB_GETITEMDATA, 1), 77);
  EXPECT_EQ(Send(combo, CB_GETCURSEL), CB_ERR);
  EXPECT_EQ(Send(combo, CB_SETCURSEL, 1), 1);
  WCHAR shown[32] = {};
  GetWindowTextW(combo, shown, 32);
  EXPECT_EQ(std::u16string(shown), u"Network");
  EXPECT_EQ(Send(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), Text(u"us")), 2);
  EXPECT_EQ(Send(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Text(u"cable")), 0);
  EXPECT_TRUE(panel.codes.empty()) << "the program's choices tell nothing";
  Send(combo, WM_KEYDOWN, VK_UP);
  EXPECT_EQ(Send(combo, CB_GETCURSEL), 1);
  Send(combo, WM_CHAR, 'c');
  EXPECT_EQ(Send(combo, CB_GETCURSEL), 0);
  EXPECT_EQ(panel.codes, (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}));
  EXPECT_EQ(Send(combo, CB_DELETESTRING, 0), 2);
  EXPECT_EQ(Send(combo, CB_GETCURSEL), CB_ERR) << "the selected item went";
  Send(combo, CB_RESETCONTENT);
  EXPECT_EQ(Send(combo, CB_GETCOUNT), 0);
  EXPECT_EQ(GetWindowTextLengthW(combo), 0);
}

TEST(ComboBoxTest, ADropDownBoxHasAnEditOfItsOwn) {
  ListsPanel panel;
  HWND combo = panel.Add(u"ComboBox", CBS_DROPDOWN, 5, RECT{10, 10, 160, 150});
  HWND edit = GetDlgItem(combo, 1001);
  ASSERT_NE(edit, nullptr);
  Send(combo, CB_ADDSTRING, 0, Text(u"first"));
  Send(combo, CB_ADDSTRING, 0, Text(u"second"));
  Send(combo, CB_SETCURSEL, 1);
  WCHAR text[32] = {};
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"second");
  panel.codes.clear();
  Send(edit, EM_SETSEL, 0, -1);
  Send(edit, WM_CHAR, 'x');
  Send(combo, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"x");
  EXPECT_EQ(panel.codes, (std::vector<WORD>{CBN_EDITUPDATE, CBN_EDITCHANGE}));
  EXPECT_EQ(Send(combo, CB_LIMITTEXT, 4), 0);
  EXPECT_EQ(Send(edit, EM_GETLIMITTEXT), 4);
}

// In a dialog: the scripted user drops the list with a click, picks an item, and leaves it with Esc.
TEST(ComboBoxTest, TheMouseDropsTheListAndChoosesAnItem) {
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
  constexpr WORD kLink = 300;
  DialogTemplateBuilder b(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{10, 10, 160, 100},
                          u"Connection");
  b.Add({0x0085, {}, u"", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, {7, 7, 120, 80}, kLink, {}})
      .Add({user32_test::kButtonOrdinal, {}, u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, {100, 80, 50, 14}, IDOK,
            {}});
  DialogScript script;
  script.answer = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
    if (message != WM_INITDIALOG) return std::nullopt;
    HWND combo = GetDlgItem(hwnd, kLink);
    for (const char16_t* name : {u"Cable", u"Network", u"Wireless"}) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    return std::nullopt;
  };
  ScriptedUser user;
  ModalDialog modal(b, script);
  HWND dialog = user.WaitForWindow(u"Connection");
  ASSERT_NE(dialog, nullptr) << user.LastError();
  HWND combo = GetDlgItem(dialog, kLink);
  ASSERT_TRUE(user.Click(u"Connection", kLink)) << user.LastError();
  EXPECT_EQ(OnDialogThread(dialog, [combo] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0); }), TRUE);
  ScreenImage screen = CaptureScreen();
  tdlink::testing::SaveForViewing(screen, "combo_dropped.png");
  RECT field{};
  GetWindowRect(combo, &field);
  auto itemHeight = static_cast<LONG>(OnDialogThread(dialog, [combo] { return SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0); }));
  EXPECT_EQ(screen.At(field.left + 20, field.bottom + 1 + itemHeight / 2 - 3) & 0xFFFFFF,
            Pixel(GetSysColor(COLOR_HIGHLIGHT)))
      << "the dropped list below the field shows the selected item";
  POINT third{field.left + 20, field.bottom + 1 + 2 * itemHeight + itemHeight / 2};
  ASSERT_TRUE(user.Click(third)) << user.LastError();
  EXPECT_EQ(OnDialogThread(dialog, [combo] { return SendMessageW(combo, CB_GETCURSEL, 0, 0); }), 2);
  EXPECT_EQ(OnDialogThread(dialog, [combo] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0); }), FALSE);
  std::vector<WORD> codes;
  for (const auto& [id, code] : script.Commands()) {
    if (id == kLink) codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  // F4 drops it again; Esc leaves it as it was.
  script.ClearCommands();
  ASSERT_TRUE(user.KeyChord("F4")) << user.LastError();
  ASSERT_TRUE(user.KeyChord("Up")) << user.LastError();
  ASSERT_TRUE(user.KeyChord("Esc")) << user.LastError();
  EXPECT_EQ(OnDialogThread(dialog, [combo] { return SendMessageW(combo, CB_GETCURSEL, 0, 0); }), 2);
  codes.clear();
  for (const auto& [id, code] : script.Commands()) {
    if (id == kLink) codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  ASSERT_TRUE(user.KeyChord("Enter")) << user.LastError();
  EXPECT_EQ(modal.Result(), IDOK);
}

}  // namespace
