// Dialogs from templates: both template layouts, dialog units, creation and WM_INITDIALOG's focus
// rule, the dialog procedure's answers through DefDlgProcW, the calls on controls by id, and a
// modal dialog over its owner driven by the scripted user's keys (Tab order, arrows in groups,
// mnemonics, Enter and the default button, Esc, WM_CLOSE, WM_QUIT).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/dialog_navigation.h"
#include "platform/win32/user32/dialog_units.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/static_control.h"
#include "platform/win32/user32/tests/dialog_test_support.h"
#include "platform/win32/user32/window_geometry.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"

namespace {

using namespace user32_test;
using platform::win32::user32::DialogTemplate;
using platform::win32::user32::ReadDialogTemplate;
using tdlink::testing::ScriptedUser;

constexpr DWORD kVisibleTab = WS_VISIBLE | WS_TABSTOP;
constexpr WORD kName = 100, kPath = 101, kFast = 102, kSafe = 103, kLog = 104, kOff = 105, kApply = 106;
constexpr DWORD kDialogStyle = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

// "Link Settings": a label and its edit box, a group of two radio buttons, a check box, a disabled
// button, then OK (the default), Cancel and Apply.
DialogTemplateBuilder SettingsTemplate(const std::u16string& title = u"Link Settings", bool extended = false) {
  DialogTemplateBuilder b(kDialogStyle, RECT{10, 10, 220, 120}, title, extended);
  b.Add({kStaticOrdinal, {}, u"&Name:", WS_VISIBLE | SS_LEFT, {7, 7, 40, 8}, kName, {}})
      .Add({kEditOrdinal, {}, u"", kVisibleTab | WS_BORDER | ES_AUTOHSCROLL, {50, 5, 100, 14}, kPath, {}})
      .Add({kButtonOrdinal, {}, u"&Fast", kVisibleTab | WS_GROUP | BS_AUTORADIOBUTTON, {7, 25, 50, 10}, kFast, {}})
      .Add({kButtonOrdinal, {}, u"&Safe", WS_VISIBLE | BS_AUTORADIOBUTTON, {7, 37, 50, 10}, kSafe, {}})
      .Add({kButtonOrdinal, {}, u"&Log", kVisibleTab | WS_GROUP | BS_AUTOCHECKBOX, {7, 50, 50, 10}, kLog, {}})
      .Add({kButtonOrdinal, {}, u"Off", kVisibleTab | WS_GROUP | WS_DISABLED, {7, 64, 50, 14}, kOff, {}})
      .Add({kButtonOrdinal, {}, u"OK", kVisibleTab | WS_GROUP | BS_DEFPUSHBUTTON, {60, 95, 50, 14}, IDOK, {}})
      .Add({kButtonOrdinal, {}, u"Cancel", kVisibleTab, {115, 95, 50, 14}, IDCANCEL, {}})
      .Add({kButtonOrdinal, {}, u"&Apply", kVisibleTab, {170, 95, 45, 14}, kApply, {}});
  return b;
}

INT FocusId(HWND dialog) {
  return static_cast<INT>(OnDialogThread(dialog, [] { return GetDlgCtrlID(GetFocus()); }));
}

bool LooksDefault(HWND dialog, INT id) {
  return (GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

class ModalDialogTest : public ::testing::Test {
 protected:
  HWND WaitForDialog(const std::u16string& title) {
    HWND dialog = user.WaitForWindow(title);
    EXPECT_NE(dialog, nullptr) << user.LastError();
    return dialog;
  }
  void Key(const char* chord) { ASSERT_TRUE(user.KeyChord(chord)) << user.LastError(); }
  ScriptedUser user;
};

TEST(DialogTemplateTest, BothLayoutsReadTheSameDialog) {
  for (bool extended : {false, true}) {
    DialogTemplateBuilder b(DS_SETFONT | WS_POPUP, RECT{1, 2, 30, 40}, u"Both", extended);
    b.Font(9, u"Segoe UI", 700, 1).ClassName(u"MyDialog");
    b.Add({kButtonOrdinal, {}, u"Go", WS_TABSTOP, {3, 4, 5, 6}, 0x1234, {0xAA, 0xBB}});
    b.Add({0, u"Custom", u"x", 0, {7, 8, 9, 10}, 7, {}});
    DialogTemplate t = ReadDialogTemplate(b.Bytes());
    SCOPED_TRACE(extended ? "extended" : "standard");
    EXPECT_EQ(t.extended, extended);
    EXPECT_EQ(t.style, DS_SETFONT | WS_POPUP);
    EXPECT_EQ(t.units.left, 1);
    EXPECT_EQ(t.units.bottom, 42);
    EXPECT_EQ(t.className.text, u"MyDialog");
    EXPECT_EQ(t.title, u"Both");
    EXPECT_EQ(t.font.pointSize, 9);
    EXPECT_EQ(t.font.face, u"Segoe UI");
    EXPECT_EQ(t.font.weight, extended ? 700 : 0);
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].className, u"Button");
    EXPECT_EQ(t.items[0].title.text, u"Go");
    EXPECT_EQ(t.items[0].id, 0x1234u);
    EXPECT_EQ(t.items[0].units.right, 8);
    ASSERT_NE(t.items[0].creationData, nullptr);
    const auto* data = static_cast<const BYTE*>(t.items[0].creationData);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(data[2], 0xAA);
    EXPECT_EQ(data[3], 0xBB);
    EXPECT_EQ(t.items[1].className, u"Custom") << "the second item starts on its DWORD boundary";
    EXPECT_EQ(t.items[1].id, 7u);
    EXPECT_EQ(t.items[1].creationData, nullptr);
  }
}

TEST(DialogTest, DialogUnitsComeFromTheTemplateFont) {
  struct Case {
    DWORD fontStyle;
    WORD points;
    LONG cx, cy;  // base units
  } cases[] = {{DS_SETFONT, 8, 6, 13}, {DS_SHELLFONT, 8, 6, 13}, {DS_SETFONT, 12, 9, 20}, {0, 0, 8, 16}};
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  for (const Case& c : cases) {
    DialogTemplateBuilder b(c.fontStyle | WS_POPUP, RECT{0, 0, 100, 50}, u"Units");
    b.Font(c.points, u"MS Shell Dlg");
    b.Add({kButtonOrdinal, {}, u"B", WS_VISIBLE, {4, 8, 40, 16}, 1, {}});
    HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    RECT units{4, 8, 44, 24};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, c.cx) << c.points;
    EXPECT_EQ(units.top, c.cy);
    RECT button{};
    GetWindowRect(GetDlgItem(dialog, 1), &button);
    POINT topLeft{button.left, button.top};
    ScreenToClient(dialog, &topLeft);
    EXPECT_EQ(topLeft.x, units.left);
    EXPECT_EQ(button.right - button.left, units.right - units.left);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 100 * c.cx / 4) << "the template's size is the client area";
    EXPECT_EQ(client.bottom, 50 * c.cy / 8);
    DestroyWindow(dialog);
  }
  RECT r{};
  HWND plain = user32_test::MakeWindow(nullptr);
  EXPECT_FALSE(MapDialogRect(plain, &r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "not a dialog";
  DestroyWindow(plain);
}

TEST(DialogTest, CreationMakesTheControlsThenInitialisesWithTheFirstTabStop) {
  for (bool extended : {false, true}) {
    DialogScript script;
    DialogTemplateBuilder b = SettingsTemplate(u"Modeless", extended);
    HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, ScriptedDialogProc,
                                             reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(dialog, nullptr);
    WCHAR name[16] = {};
    GetClassNameW(dialog, name, 16);
    EXPECT_EQ(std::u16string(name), u"#32770");
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(script.initFocus, GetDlgItem(dialog, kPath));
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kPath) << "WM_INITDIALOG said TRUE";
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), reinterpret_cast<LONG_PTR>(&script));
    EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ScriptedDialogProc));
    HWND ok = GetDlgItem(dialog, IDOK);
    EXPECT_EQ(GetParent(ok), dialog);
    EXPECT_EQ(GetDlgCtrlID(ok), IDOK);
    GetClassNameW(ok, name, 16);
    EXPECT_EQ(std::u16string(name), u"Button");
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    DestroyWindow(dialog);
  }
}

TEST(DialogTest, FalseFromInitDialogLeavesTheFocusWhereTheProcedurePutIt) {
  struct Case {
    INT_PTR answer;
    INT setsFocusTo;  // 0: none
    INT focused;      // 0: no control
  } cases[] = {{TRUE, 0, kPath}, {TRUE, IDCANCEL, kPath}, {FALSE, 0, 0}, {FALSE, IDCANCEL, IDCANCEL}};
  for (const Case& c : cases) {
    DialogScript script;
    script.initAnswer = c.answer;
    script.answer = [&c](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
      if (message == WM_INITDIALOG && c.setsFocusTo != 0) SetFocus(GetDlgItem(hwnd, c.setsFocusTo));
      return std::nullopt;
    };
    DialogTemplateBuilder b = SettingsTemplate(u"Focus");
    HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, ScriptedDialogProc,
                                             reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(dialog, nullptr);
    HWND focus = GetFocus();
    EXPECT_EQ(focus != nullptr && GetParent(focus) == dialog ? GetDlgCtrlID(focus) : 0, c.focused)
        << "answer " << c.answer << ", set " << c.setsFocusTo;
    DestroyWindow(dialog);
  }
}

TEST(DialogTest, DefDlgProcAnswersWithMsgResultOnlyWhenTheProcedureHandled) {
  constexpr UINT kAsk = WM_APP + 20;
  DialogScript script;
  script.answer = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
    if (message != kAsk) return std::nullopt;
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 42);
    return wParam != 0 ? TRUE : FALSE;
  };
  DialogTemplateBuilder b = SettingsTemplate(u"Answers");
  HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, ScriptedDialogProc,
                                           reinterpret_cast<LPARAM>(&script));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(SendMessageW(dialog, kAsk, 1, 0), 42);
  EXPECT_EQ(SendMessageW(dialog, kAsk, 0, 0), 0) << "not handled: DefWindowProcW's answer";
  // WM_CLOSE is posted on as Cancel; a disabled Cancel button keeps the dialog from closing.
  script.endsWith.clear();
  auto pump = [] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  pump();
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(script.Clicks(), std::vector<WORD>{IDCANCEL});
  EXPECT_TRUE(IsWindow(dialog)) << "a modeless dialog stays until it is destroyed";
  DestroyWindow(dialog);
}

TEST(DialogTest, ControlsByIdTheirTextsNumbersAndChecks) {
  DialogTemplateBuilder b = SettingsTemplate(u"Items");
  HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(SetDlgItemTextW(dialog, kPath, u"C:\\Link"));
  WCHAR text[8] = {};
  EXPECT_EQ(GetDlgItemTextW(dialog, kPath, text, 5), 4u);
  EXPECT_EQ(std::u16string(text), u"C:\\L");
  struct IntCase {
    const char16_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  } ints[] = {
      {u"42", FALSE, TRUE, 42},          {u"  -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
      {u"-17", FALSE, FALSE, 0},         {u"4294967295", FALSE, TRUE, 4294967295u},
      {u"4294967296", FALSE, FALSE, 0},  {u"2147483648", TRUE, FALSE, 0},
      {u"-2147483648", TRUE, TRUE, 0x80000000u}, {u"12ab", FALSE, FALSE, 0},
      {u"", FALSE, FALSE, 0},            {u"+", TRUE, FALSE, 0},
  };
  for (const IntCase& c : ints) {
    SetDlgItemTextW(dialog, kPath, c.text);
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(dialog, kPath, &translated, c.isSigned), c.value) << platform::NarrowUtf16(c.text);
    EXPECT_EQ(translated, c.translated) << platform::NarrowUtf16(c.text);
  }
  EXPECT_TRUE(SetDlgItemInt(dialog, kPath, static_cast<UINT>(-5), TRUE));
  EXPECT_EQ(GetDlgItemTextW(dialog, kPath, text, 8), 2u);
  EXPECT_EQ(std::u16string(text), u"-5");
  SetDlgItemInt(dialog, kPath, static_cast<UINT>(-5), FALSE);
  EXPECT_EQ(GetDlgItemInt(dialog, kPath, nullptr, FALSE), 4294967291u);

  EXPECT_TRUE(CheckDlgButton(dialog, kLog, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog, kLog), BST_CHECKED);
  EXPECT_TRUE(CheckRadioButton(dialog, kFast, kSafe, kSafe));
  EXPECT_EQ(IsDlgButtonChecked(dialog, kSafe), BST_CHECKED);
  EXPECT_TRUE(CheckRadioButton(dialog, kFast, kSafe, kFast));
  EXPECT_EQ(IsDlgButtonChecked(dialog, kFast), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kSafe), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kLog), BST_CHECKED) << "outside the range";
  EXPECT_EQ(SendDlgItemMessageW(dialog, kLog, BM_GETCHECK, 0, 0), BST_CHECKED);

  SetLastError(0);
  EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
  EXPECT_FALSE(SetDlgItemTextW(dialog, 999, u"x"));
  BOOL translated = TRUE;
  EXPECT_EQ(GetDlgItemInt(dialog, 999, &translated, FALSE), 0u);
  EXPECT_FALSE(translated);
  DestroyWindow(dialog);
}

TEST(DialogTest, AControlThatCannotBeMadeFailsTheDialogUnlessItSaysNot) {
  for (DWORD noFail : {DWORD{0}, DS_NOFAILCREATE}) {
    DialogTemplateBuilder b(WS_POPUP | noFail, RECT{0, 0, 50, 50}, u"Broken");
    b.Add({kButtonOrdinal, {}, u"A", WS_VISIBLE, {0, 0, 10, 10}, 1, {}});
    b.Add({0, u"NoSuchClass", u"", WS_VISIBLE, {0, 0, 10, 10}, 2, {}});
    HWND dialog = CreateDialogIndirectParamW(nullptr, b.Bytes(), nullptr, nullptr, 0);
    EXPECT_EQ(dialog != nullptr, noFail != 0);
    if (dialog != nullptr) {
      EXPECT_NE(GetDlgItem(dialog, 1), nullptr);
      DestroyWindow(dialog);
    }
  }
  DialogTemplateBuilder broken(WS_POPUP, RECT{0, 0, 50, 50}, u"Broken");
  broken.Add({0, u"NoSuchClass", u"", WS_VISIBLE, {0, 0, 10, 10}, 2, {}});
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, broken.Bytes(), nullptr, nullptr, 0), -1);
  HWND gone = user32_test::MakeWindow(nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, broken.Bytes(), gone, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The show: Tab order over the tab stops (the disabled button and the label skipped), the focused
// push button looking like the default, Enter pressing it or else the default button, the owner
// disabled until the dialog ends with its code.
TEST_F(ModalDialogTest, TabOrderEnterAndTheDefaultButtonEndWithTheCode) {
  DialogScript script;
  std::atomic<int> ownerEnabledAtShow{-1};
  script.answer = [&ownerEnabledAtShow](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<INT_PTR> {
    if (message == WM_SHOWWINDOW && wParam != FALSE) ownerEnabledAtShow = IsWindowEnabled(GetWindow(hwnd, GW_OWNER));
    return std::nullopt;
  };
  DialogTemplateBuilder b = SettingsTemplate();
  ModalDialog modal(b, script);
  HWND dialog = WaitForDialog(u"Link Settings");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ownerEnabledAtShow, FALSE) << "the owner is disabled before the dialog shows";
  EXPECT_FALSE(IsWindowEnabled(modal.Owner()));
  // The dialog is found once it is visible; its activation follows on its own thread.
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return GetForegroundWindow() == dialog && FocusId(dialog) == kPath; },
                                         std::chrono::seconds(30)))
      << "the dialog comes to the foreground with the first tab stop focused";
  ASSERT_TRUE(user.Type(u"disk")) << user.LastError();
  WCHAR text[16] = {};
  GetDlgItemTextW(dialog, kPath, text, 16);
  EXPECT_EQ(std::u16string(text), u"disk");

  const INT forward[] = {kFast, kLog, IDOK, IDCANCEL, kApply, kPath};
  for (INT id : forward) {
    Key("Tab");
    EXPECT_EQ(FocusId(dialog), id);
  }
  Key("Shift+Tab");
  EXPECT_EQ(FocusId(dialog), kApply);
  EXPECT_TRUE(LooksDefault(dialog, kApply));
  EXPECT_FALSE(LooksDefault(dialog, IDOK));
  Key("Enter");
  EXPECT_EQ(script.Clicks(), std::vector<WORD>{kApply});
  Key("Tab");
  EXPECT_EQ(FocusId(dialog), kPath);
  EXPECT_EQ(OnDialogThread(dialog, [dialog] { return SendDlgItemMessageW(dialog, kPath, EM_GETSEL, 0, 0); }),
            MAKELONG(0, 4))
      << "Tab selects an edit box's text";
  EXPECT_TRUE(LooksDefault(dialog, IDOK));
  EXPECT_FALSE(LooksDefault(dialog, kApply));
  EXPECT_FALSE(IsWindowEnabled(modal.Owner()));
  Key("Enter");
  EXPECT_EQ(modal.Result(), IDOK);
  EXPECT_TRUE(modal.OwnerEnabledAfter());
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(ModalDialogTest, ArrowsMoveInTheGroupAndMnemonicsReachTheirControls) {
  DialogScript script;
  DialogTemplateBuilder b = SettingsTemplate(u"Groups");
  ModalDialog modal(b, script);
  HWND dialog = WaitForDialog(u"Groups");
  ASSERT_NE(dialog, nullptr);
  Key("Tab");
  ASSERT_EQ(FocusId(dialog), kFast);
  struct Step {
    const char* chord;
    INT focus;
    UINT fast, safe;
  } steps[] = {
      {"Down", kSafe, BST_UNCHECKED, BST_CHECKED},
      {"Down", kFast, BST_CHECKED, BST_UNCHECKED},  // wraps within the group
      {"Up", kSafe, BST_UNCHECKED, BST_CHECKED},
      {"Right", kFast, BST_CHECKED, BST_UNCHECKED},
  };
  for (const Step& s : steps) {
    Key(s.chord);
    EXPECT_EQ(FocusId(dialog), s.focus) << s.chord;
    EXPECT_EQ(IsDlgButtonChecked(dialog, kFast), s.fast) << s.chord;
    EXPECT_EQ(IsDlgButtonChecked(dialog, kSafe), s.safe) << s.chord;
  }
  script.ClearCommands();
  Key("Alt+L");
  EXPECT_EQ(FocusId(dialog), kLog);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kLog), BST_CHECKED);
  ASSERT_TRUE(user.Type(u"s")) << user.LastError();  // a check box takes no characters: the mnemonic of "&Safe"
  EXPECT_EQ(FocusId(dialog), kSafe);
  EXPECT_EQ(IsDlgButtonChecked(dialog, kSafe), BST_CHECKED);
  Key("Alt+A");
  EXPECT_EQ(FocusId(dialog), kSafe) << "a push button's mnemonic clicks it where the focus is";
  Key("Alt+N");
  EXPECT_EQ(FocusId(dialog), kPath) << "a label's mnemonic goes to the control after it";
  ASSERT_TRUE(user.Type(u"n")) << user.LastError();
  WCHAR text[8] = {};
  GetDlgItemTextW(dialog, kPath, text, 8);
  EXPECT_EQ(std::u16string(text), u"n") << "the edit box takes its characters";
  EXPECT_EQ(script.Clicks(), (std::vector<WORD>{kLog, kSafe, kApply}));
  Key("Esc");
  EXPECT_EQ(modal.Result(), IDCANCEL);
}

TEST_F(ModalDialogTest, SetDefIdMovesTheDefaultButtonThatEnterPresses) {
  DialogScript script;
  script.endsWith = {kApply};
  DialogTemplateBuilder b = SettingsTemplate(u"Default");
  ModalDialog modal(b, script);
  HWND dialog = WaitForDialog(u"Default");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(SendMessageW(dialog, DM_SETDEFID, kApply, 0), TRUE);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(kApply, DC_HASDEFID));
  EXPECT_TRUE(LooksDefault(dialog, kApply));
  EXPECT_FALSE(LooksDefault(dialog, IDOK));
  Key("Enter");
  EXPECT_EQ(modal.Result(), kApply);
}

TEST_F(ModalDialogTest, CloseEscapeAndQuitEndTheModalLoop) {
  enum class How { Close, Escape, Quit, EndInInit, Destroyed, EndedInASentMessage };
  struct Case {
    How how;
    INT_PTR result;
    bool quitAfter;
  } cases[] = {{How::Close, IDCANCEL, false}, {How::Escape, IDCANCEL, false}, {How::Quit, 0, true},
               {How::EndInInit, 77, false}, {How::Destroyed, 0, false},
               {How::EndedInASentMessage, 55, false}};
  for (const Case& c : cases) {
    DialogScript script;
    bool shown = false;
    if (c.how == How::EndInInit) {
      script.answer = [&shown](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<INT_PTR> {
        if (message == WM_INITDIALOG) EndDialog(hwnd, 77);
        if (message == WM_SHOWWINDOW) shown = true;
        return std::nullopt;
      };
    }
    DialogTemplateBuilder b = SettingsTemplate(u"Ending");
    ModalDialog modal(b, script);
    if (c.how != How::EndInInit) {
      HWND dialog = WaitForDialog(u"Ending");
      ASSERT_NE(dialog, nullptr);
      if (c.how == How::Close) PostMessageW(dialog, WM_CLOSE, 0, 0);
      if (c.how == How::Escape) Key("Esc");
      if (c.how == How::Quit) OnDialogThread(dialog, [] { PostQuitMessage(3); return 0; });
      if (c.how == How::Destroyed) OnDialogThread(dialog, [dialog] { return DestroyWindow(dialog); });
      if (c.how == How::EndedInASentMessage) OnDialogThread(dialog, [dialog] { return EndDialog(dialog, 55); });
    }
    EXPECT_EQ(modal.Result(), c.result);
    EXPECT_TRUE(modal.OwnerEnabledAfter()) << static_cast<int>(c.how);
    EXPECT_EQ(modal.QuitAfter(), c.quitAfter);
    EXPECT_FALSE(shown) << "a dialog ended in WM_INITDIALOG never shows";
  }
}

}  // namespace
