// The built-in controls' behaviour: what WM_GETDLGCODE answers, how each kind of button takes a
// click (by message, Space and the mouse), radio groups, and the edit box's typing, selection,
// limit and notifications.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/user32/button_control.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/dialog_items.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/input_types.h"
#include "platform/win32/user32/static_control.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "testkit/scripted_user.h"

namespace {

using tdlink::testing::ScriptedUser;

// A parent window that records the WM_COMMAND notifications of its controls.
class Panel {
 public:
  explicit Panel(DWORD style = WS_POPUP) { hwnd_ = user32_test::MakeWindow(&handler_, u"Panel", nullptr, style); }
  ~Panel() { DestroyWindow(hwnd_); }
  HWND Add(const WCHAR* className, DWORD style, INT id, const WCHAR* text = u"", RECT r = {0, 0, 80, 20}) {
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  }
  std::vector<std::pair<WORD, WORD>> Notes() {
    std::lock_guard<std::mutex> guard(lock_);
    return notes_;
  }
  std::vector<WORD> Codes(WORD id) {
    std::vector<WORD> codes;
    for (const auto& [from, code] : Notes()) {
      if (from == id) codes.push_back(code);
    }
    return codes;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    notes_.clear();
  }
  HWND Hwnd() const { return hwnd_; }

 private:
  std::mutex lock_;
  std::vector<std::pair<WORD, WORD>> notes_;
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_COMMAND) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    notes_.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return 0;
  };
  HWND hwnd_ = nullptr;
};

TEST(ControlTest, EachKindAnswersItsDialogCode) {
  Panel panel;
  struct Case {
    const WCHAR* className;
    DWORD style;
    LRESULT code;
  } cases[] = {
      {u"Button", BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {u"Button", BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {u"Button", BS_AUTOCHECKBOX, DLGC_BUTTON},
      {u"Button", BS_OWNERDRAW, DLGC_BUTTON},
      {u"Button", BS_3STATE, DLGC_BUTTON},
      {u"Button", BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {u"Button", BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {u"Button", BS_GROUPBOX, DLGC_STATIC},
      {u"Static", SS_LEFT, DLGC_STATIC},
      {u"edit", ES_AUTOHSCROLL, DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS},
  };
  for (const Case& c : cases) {
    HWND control = panel.Add(c.className, c.style, 1);
    ASSERT_NE(control, nullptr) << "style " << c.style;
    EXPECT_EQ(SendMessageW(control, WM_GETDLGCODE, 0, 0), c.code) << "style " << c.style;
    DestroyWindow(control);
  }
  // The built-in classes are global: any module's instance makes windows of them.
  auto* module = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x70000000));
  HWND ofModule = CreateWindowExW(0, u"Button", u"", WS_CHILD, 0, 0, 10, 10, panel.Hwnd(), nullptr, module, nullptr);
  ASSERT_NE(ofModule, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(ofModule, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(module));
  HWND button = panel.Add(u"Button", BS_PUSHBUTTON, 2);
  SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageW(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE)
      << "BM_SETSTYLE changes the kind alone";
}

TEST(ControlTest, ClicksCheckAsEachKindOfButtonDoes) {
  Panel panel;
  struct Case {
    DWORD style;
    std::vector<LRESULT> checksAfterClicks;
  } cases[] = {
      {BS_PUSHBUTTON, {0, 0}},
      {BS_CHECKBOX, {0, 0}},  // the program checks it
      {BS_AUTOCHECKBOX, {BST_CHECKED, BST_UNCHECKED}},
      {BS_AUTO3STATE, {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}},
      {BS_AUTORADIOBUTTON, {BST_CHECKED, BST_CHECKED}},
  };
  for (const Case& c : cases) {
    HWND button = panel.Add(u"Button", c.style, 7);
    panel.Clear();
    for (LRESULT check : c.checksAfterClicks) {
      SendMessageW(button, BM_CLICK, 0, 0);
      EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), check) << "style " << c.style;
    }
    EXPECT_EQ(panel.Codes(7), std::vector<WORD>(c.checksAfterClicks.size(), BN_CLICKED)) << "style " << c.style;
    DestroyWindow(button);
  }
  // BM_SETCHECK: a push button has no check, a two-state box takes indeterminate as checked.
  HWND push = panel.Add(u"Button", BS_PUSHBUTTON, 8);
  SendMessageW(push, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  HWND box = panel.Add(u"Button", BS_CHECKBOX, 9);
  SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Space pushes and clicks; a disabled button takes no click.
  panel.Clear();
  SendMessageW(push, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  SendMessageW(push, WM_KEYUP, VK_SPACE, 0);
  EnableWindow(push, FALSE);
  SendMessageW(push, BM_CLICK, 0, 0);
  EXPECT_EQ(panel.Codes(8), std::vector<WORD>{BN_CLICKED});
}

TEST(ControlTest, AnAutomaticRadioButtonClearsOnlyItsOwnGroup) {
  Panel panel;
  HWND a = panel.Add(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND b = panel.Add(u"Button", BS_AUTORADIOBUTTON, 2);
  HWND plain = panel.Add(u"Button", BS_RADIOBUTTON, 3);
  HWND other = panel.Add(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 4);
  SendMessageW(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(plain, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_CHECKED) << "a plain radio button is the program's";
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), BST_CHECKED) << "another group";
}

// The mouse, on a pumping thread: a click, a press released outside, a double click, and a group
// box the click goes through to the panel.
TEST(ControlTest, TheMouseClicksAButtonWhenReleasedOverIt) {
  ScriptedUser user;
  std::unique_ptr<Panel> panel;
  HWND button = nullptr;
  HWND group = nullptr;
  user32_test::WindowThread thread(
      [&] {
        panel = std::make_unique<Panel>(WS_POPUP | WS_VISIBLE);
        SetWindowPos(panel->Hwnd(), nullptr, 100, 100, 400, 300, SWP_NOZORDER);
        button = panel->Add(u"Button", BS_PUSHBUTTON, 5, u"Go", RECT{10, 10, 110, 40});
        group = panel->Add(u"Button", BS_GROUPBOX, 6, u"Group", RECT{200, 10, 300, 100});
        return panel->Hwnd();
      },
      [&] {
        user32_test::Pump();
        panel.reset();
      });
  thread.Release();
  ASSERT_TRUE(user.Click(POINT{160, 125})) << user.LastError();
  ASSERT_TRUE(user.Drag(POINT{160, 125}, POINT{350, 250})) << user.LastError();
  ASSERT_TRUE(user.DoubleClick(POINT{160, 125})) << user.LastError();
  ASSERT_TRUE(user.Click(POINT{350, 150})) << user.LastError();
  EXPECT_EQ(panel->Codes(5), (std::vector<WORD>{BN_CLICKED, BN_CLICKED, BN_CLICKED}));
  EXPECT_TRUE(panel->Codes(6).empty());
  thread.Quit();
}

TEST(ControlTest, AnEditBoxTakesTypingWithinItsLimitAndStyle) {
  Panel panel;
  struct Case {
    DWORD style;
    std::u16string typed;
    std::u16string text;
  } cases[] = {
      {0, u"ab\bc", u"ac"},
      {ES_NUMBER, u"1a2", u"12"},
      {ES_UPPERCASE, u"Link", u"LINK"},
      {ES_LOWERCASE, u"Link", u"link"},
      {ES_READONLY, u"x", u""},
      {0, u"\b\r\t", u""},
  };
  for (const Case& c : cases) {
    HWND edit = panel.Add(u"Edit", c.style, 3);
    for (char16_t ch : c.typed) SendMessageW(edit, WM_CHAR, ch, 0);
    WCHAR text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), c.text) << "style " << c.style;
    DestroyWindow(edit);
  }

  HWND edit = panel.Add(u"Edit", 0, 4);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767);
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  panel.Clear();
  for (char16_t ch : std::u16string(u"abcd")) SendMessageW(edit, WM_CHAR, ch, 0);
  EXPECT_EQ(panel.Codes(4), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE,
                                               EN_MAXTEXT}));
  SetWindowTextW(edit, u"hello");
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(0, 0)) << "WM_SETTEXT puts the caret at the start";
  EXPECT_EQ(panel.Codes(4).back(), EN_CHANGE);
  struct Selection {
    INT start, end;
    LRESULT selected;
  } selections[] = {{1, 3, MAKELONG(1, 3)}, {3, 1, MAKELONG(1, 3)}, {0, -1, MAKELONG(0, 5)},
                    {2, 99, MAKELONG(2, 5)}, {-1, 0, MAKELONG(5, 5)}};
  for (const Selection& s : selections) {
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(s.start), s.end);
    DWORD start = 9, end = 9;
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)),
              s.selected)
        << s.start << "," << s.end;
    EXPECT_EQ(MAKELONG(start, end), s.selected);
  }
  SendMessageW(edit, EM_LIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
  SendMessageW(edit, EM_SETSEL, 1, 4);
  SendMessageW(edit, WM_CHAR, 'E', 0);  // replaces "ell"
  SendMessageW(edit, WM_KEYDOWN, VK_HOME, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_END, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
  SendMessageW(edit, WM_CHAR, '!', 0);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"?"));
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"E!?o");
}

}  // namespace
