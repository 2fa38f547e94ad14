// The edit box: its lines (hard and wrapped), selection and replacement within the limit, undo,
// margins and the character places, scrolling, the password look, and the scripted user's keys
// and mouse on a box in a dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/screenshot.h"
#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/text_metrics.h"
#include "platform/win32/user32/control_painting.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/dialog_test_support.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_station.h"
#include "testkit/image_compare.h"
#include "testkit/scripted_user.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace {

using user32_test::Send;

using platform::machine::CaptureWindow;
using platform::machine::ScreenImage;
using tdlink::testing::ScriptedUser;
using user32_test::DialogScript;
using user32_test::DialogTemplateBuilder;
using user32_test::ModalDialog;
using user32_test::OnDialogThread;

std::u16string TextOf(HWND hwnd) {
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<INT>(text.size()))));
  return text;
}


std::pair<DWORD, DWORD> SelectionOf(HWND edit) {
  DWORD start = 0, end = 0;
  Send(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

// A parent window of the test's thread recording its edit boxes' notifications.
class Panel {
 public:
  Panel() { hwnd_ = user32_test::MakeWindow(&handler_, u"Panel", nullptr, WS_POPUP | WS_VISIBLE); }
  ~Panel() { DestroyWindow(hwnd_); }
  HWND Add(DWORD style, RECT r, const WCHAR* text = u"", INT id = 1) {
    return CreateWindowExW(0, u"Edit", text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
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

// The width of `text` in the edit box's font.
LONG ExtentIn(HWND edit, const std::u16string& text) {
  HDC dc = GetDC(edit);
  HGDIOBJ old = SelectObject(dc, platform::win32::user32::ControlFont(edit));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<INT>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(edit, dc);
  return size.cx;
}

TEST(EditControlTest, LinesEndAtBreaksAndWrapAtWords) {
  Panel panel;
  HWND edit = panel.Add(ES_MULTILINE | ES_AUTOHSCROLL, RECT{0, 0, 300, 100}, u"one\r\ntwo lines\r\n\r\nlast");
  EXPECT_EQ(Send(edit, EM_GETLINECOUNT), 4);
  struct Line {
    INT line;
    LRESULT index;
    LRESULT length;
    std::u16string text;
  } lines[] = {{0, 0, 3, u"one"}, {1, 5, 9, u"two lines"}, {2, 16, 0, u""}, {3, 18, 4, u"last"}};
  for (const Line& l : lines) {
    EXPECT_EQ(Send(edit, EM_LINEINDEX, static_cast<WPARAM>(l.line)), l.index) << l.line;
    EXPECT_EQ(Send(edit, EM_LINELENGTH, static_cast<WPARAM>(l.index)), l.length) << l.line;
    EXPECT_EQ(Send(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(l.index)), l.line);
    WCHAR buffer[16] = {};
    buffer[0] = 16;
    LRESULT copied = Send(edit, EM_GETLINE, static_cast<WPARAM>(l.line), reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(std::u16string(buffer, static_cast<size_t>(copied)), l.text);
  }
  EXPECT_EQ(Send(edit, EM_LINEINDEX, 4), -1);
  EXPECT_EQ(Send(edit, EM_LINEFROMCHAR, 15), 1) << "a line's break belongs to it";
  // A short buffer gets what fits and no terminator.
  WCHAR small[4] = {4, u'x', u'x', u'x'};
  EXPECT_EQ(Send(edit, EM_GETLINE, 1, reinterpret_cast<LPARAM>(small)), 4);
  EXPECT_EQ(std::u16string(small, 4), u"two ");
  // The selection's lines: what is not selected of them.
  Send(edit, EM_SETSEL, 7, 19);
  EXPECT_EQ(Send(edit, EM_LINELENGTH, static_cast<WPARAM>(-1)), 2 + 3);
  EXPECT_EQ(Send(edit, EM_LINEINDEX, static_cast<WPARAM>(-1)), 18) << "the caret's line";

  // Without ES_AUTOHSCROLL the lines wrap after the last word that fits.
  HWND wrapping = panel.Add(ES_MULTILINE, RECT{0, 0, 10, 100});
  LONG fits = ExtentIn(wrapping, u"alpha beta ");
  SetWindowPos(wrapping, nullptr, 0, 0, fits + 2 + 3, 100, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowTextW(wrapping, u"alpha beta gamma\r\nx");
  EXPECT_EQ(Send(wrapping, EM_GETLINECOUNT), 3);
  EXPECT_EQ(Send(wrapping, EM_LINEINDEX, 1), 11);
  EXPECT_EQ(Send(wrapping, EM_LINELENGTH, 11), 5);
  EXPECT_EQ(Send(wrapping, EM_LINEINDEX, 2), 18);
  // A word longer than the line is cut where it stops fitting.
  SetWindowTextW(wrapping, u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  EXPECT_GT(Send(wrapping, EM_GETLINECOUNT), 1);
  // A single line is one line whatever it holds.
  HWND single = panel.Add(ES_AUTOHSCROLL, RECT{0, 0, 100, 20}, u"a\r\nb");
  EXPECT_EQ(Send(single, EM_GETLINECOUNT), 1);
  EXPECT_EQ(Send(single, EM_LINELENGTH, 0), 4);
}

TEST(EditControlTest, ReplacingKeepsToTheLimitAndMarksTheTextModified) {
  Panel panel;
  HWND edit = panel.Add(ES_AUTOHSCROLL, RECT{0, 0, 200, 20}, u"abc");
  EXPECT_FALSE(Send(edit, EM_GETMODIFY));
  Send(edit, EM_LIMITTEXT, 6);
  Send(edit, EM_SETSEL, 1, 2);
  panel.codes.clear();
  Send(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"123456"));
  EXPECT_EQ(TextOf(edit), u"a1234c") << "cut to the limit";
  EXPECT_EQ(panel.codes, (std::vector<WORD>{EN_MAXTEXT, EN_UPDATE, EN_CHANGE}));
  EXPECT_EQ(SelectionOf(edit), (std::pair<DWORD, DWORD>{5, 5})) << "the caret after what went in";
  EXPECT_TRUE(Send(edit, EM_GETMODIFY));
  EXPECT_TRUE(Send(edit, EM_CANUNDO));
  Send(edit, EM_UNDO);
  EXPECT_EQ(TextOf(edit), u"abc");
  Send(edit, EM_UNDO);
  EXPECT_EQ(TextOf(edit), u"a1234c") << "one level: undoing again redoes";
  Send(edit, EM_SETMODIFY, FALSE);
  EXPECT_FALSE(Send(edit, EM_GETMODIFY));
  SetWindowTextW(edit, u"fresh");
  EXPECT_FALSE(Send(edit, EM_CANUNDO)) << "new text starts a new history";
  // WM_CLEAR deletes the selection; a read-only box keeps its text.
  Send(edit, EM_SETSEL, 0, 2);
  Send(edit, WM_CLEAR);
  EXPECT_EQ(TextOf(edit), u"esh");
  EXPECT_TRUE(Send(edit, EM_SETREADONLY, TRUE));
  EXPECT_NE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY, 0);
  Send(edit, EM_SETSEL, 0, -1);
  Send(edit, WM_CHAR, 'x');
  Send(edit, WM_CLEAR);
  Send(edit, WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(TextOf(edit), u"esh");
  Send(edit, EM_SETREADONLY, FALSE);
  EXPECT_EQ(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY, 0);
  // A multi-line box takes WM_SETTEXT without EN_CHANGE.
  HWND many = panel.Add(ES_MULTILINE, RECT{0, 30, 200, 90}, u"", 2);
  panel.codes.clear();
  SetWindowTextW(many, u"x");
  EXPECT_EQ(panel.codes, (std::vector<WORD>{EN_UPDATE}));
}

TEST(EditControlTest, TypingStopsAtTheWidthOfABoxThatDoesNotScroll) {
  Panel panel;
  HWND fixed = panel.Add(0, RECT{0, 0, 40, 20});
  HWND scrolling = panel.Add(ES_AUTOHSCROLL, RECT{0, 30, 40, 50}, u"", 2);
  for (int i = 0; i < 30; ++i) Send(fixed, WM_CHAR, 'w');
  EXPECT_EQ(panel.codes.back(), EN_MAXTEXT);
  for (int i = 0; i < 30; ++i) Send(scrolling, WM_CHAR, 'w');
  LONG typed = static_cast<LONG>(TextOf(fixed).size());
  EXPECT_LT(typed, 30);
  EXPECT_LE(ExtentIn(fixed, TextOf(fixed)), 38);
  EXPECT_GT(ExtentIn(fixed, TextOf(fixed) + u"w"), 38);
  EXPECT_EQ(TextOf(scrolling).size(), 30u);
  EXPECT_GT(Send(scrolling, EM_GETFIRSTVISIBLELINE), 0) << "the start scrolled away to show the caret";
  Send(scrolling, WM_KEYDOWN, VK_HOME);
  EXPECT_EQ(Send(scrolling, EM_GETFIRSTVISIBLELINE), 0);
}

TEST(EditControlTest, MarginsPlaceTheTextAndPointsMapToCharacters) {
  Panel panel;
  HWND edit = panel.Add(ES_MULTILINE | ES_AUTOHSCROLL, RECT{0, 0, 200, 80}, u"abcd\r\nefgh");
  Send(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(10, 7));
  EXPECT_EQ(Send(edit, EM_GETMARGINS), MAKELONG(10, 7));
  RECT format{};
  Send(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.left, 10);
  EXPECT_EQ(format.right, 193);
  auto position = static_cast<DWORD>(Send(edit, EM_POSFROMCHAR, 0));
  EXPECT_EQ(LOWORD(position), 10);
  EXPECT_EQ(HIWORD(position), 0);
  auto second = static_cast<DWORD>(Send(edit, EM_POSFROMCHAR, 8));
  EXPECT_EQ(static_cast<LONG>(LOWORD(second)), 10 + ExtentIn(edit, u"ef"));
  EXPECT_GT(HIWORD(second), 0) << "on the second line";
  auto found = static_cast<DWORD>(Send(edit, EM_CHARFROMPOS, 0, MAKELPARAM(LOWORD(second) + 1, HIWORD(second) + 2)));
  EXPECT_EQ(LOWORD(found), 8);
  EXPECT_EQ(HIWORD(found), 1);
  EXPECT_EQ(Send(edit, EM_POSFROMCHAR, 99), -1);
  Send(edit, EM_SETMARGINS, EC_LEFTMARGIN, MAKELONG(EC_USEFONTINFO, 0));
  EXPECT_LT(LOWORD(Send(edit, EM_GETMARGINS)), 10);
}

TEST(EditControlTest, AManyLineBoxScrollsToItsCaret) {
  Panel panel;
  HWND probe = panel.Add(ES_MULTILINE, RECT{0, 0, 100, 100});
  LONG lineHeight = HIWORD(Send(probe, EM_POSFROMCHAR, 3));  // the second line's top, of "a\r\nb"
  SetWindowTextW(probe, u"a\r\nb");
  lineHeight = HIWORD(Send(probe, EM_POSFROMCHAR, 3));
  ASSERT_GT(lineHeight, 0);
  HWND edit = panel.Add(ES_MULTILINE | ES_AUTOVSCROLL, RECT{0, 0, 100, 3 * lineHeight}, u"", 2);
  std::u16string text;
  for (int i = 0; i < 10; ++i) text += u"line\r\n";
  text += u"end";
  SetWindowTextW(edit, text.c_str());
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 0);
  Send(edit, EM_SETSEL, static_cast<WPARAM>(text.size()), static_cast<LPARAM>(text.size()));
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 8) << "the last line shows at the bottom";
  EXPECT_TRUE(Send(edit, EM_LINESCROLL, 0, -2));
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 6);
  EXPECT_EQ(Send(edit, EM_SCROLL, SB_PAGEUP), MAKELONG(static_cast<WORD>(-3), TRUE));
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 3);
  Send(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA));
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 0) << "a notch up scrolls three lines";
  Send(edit, EM_SCROLLCARET);
  EXPECT_EQ(Send(edit, EM_GETFIRSTVISIBLELINE), 8);
  EXPECT_EQ(HIWORD(Send(edit, EM_POSFROMCHAR, static_cast<WPARAM>(text.size()))), 2 * lineHeight);
  // A box that does not scroll takes no line past its height.
  HWND full = panel.Add(ES_MULTILINE, RECT{0, 0, 100, 2 * lineHeight}, u"", 3);
  for (char16_t ch : std::u16string(u"a\rb\r")) Send(full, WM_CHAR, ch);
  EXPECT_EQ(TextOf(full), u"a\r\nb");
  EXPECT_EQ(panel.codes.back(), EN_MAXTEXT);
}

TEST(EditControlTest, APasswordBoxShowsCirclesAndNotItsText) {
  platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
  SetCursorPos(639, 479);
  Panel panel;
  SetWindowPos(panel.Hwnd(), nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE);
  HWND first = panel.Add(ES_PASSWORD | ES_AUTOHSCROLL, RECT{0, 0, 100, 20}, u"secret");
  HWND second = panel.Add(ES_PASSWORD | ES_AUTOHSCROLL, RECT{0, 30, 100, 50}, u"wxyzab", 2);
  EXPECT_EQ(Send(first, EM_GETPASSWORDCHAR), 0x25CF);
  EXPECT_EQ(TextOf(first), u"secret") << "the program still reads the text";
  auto rows = [&](LONG top) {
    UpdateWindow(panel.Hwnd());
    ScreenImage shot;
    EXPECT_TRUE(CaptureWindow(panel.Hwnd(), &shot));
    std::vector<uint32_t> pixels;
    for (LONG y = top; y < top + 20; ++y) {
      for (LONG x = 0; x < 100; ++x) pixels.push_back(shot.At(x, y));
    }
    return pixels;
  };
  EXPECT_EQ(rows(0), rows(30)) << "six circles either way";
  Send(second, EM_SETPASSWORDCHAR, 0);
  EXPECT_EQ(GetWindowLongPtrW(second, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_NE(rows(0), rows(30)) << "its text shows";
  Send(second, EM_SETPASSWORDCHAR, '*');
  EXPECT_EQ(Send(second, EM_GETPASSWORDCHAR), '*');
  EXPECT_NE(GetWindowLongPtrW(second, GWL_STYLE) & ES_PASSWORD, 0);
  HWND many = panel.Add(ES_PASSWORD | ES_MULTILINE, RECT{0, 60, 100, 90}, u"x", 3);
  EXPECT_EQ(Send(many, EM_GETPASSWORDCHAR), 0) << "a multi-line box shows its text";
}

TEST(EditControlTest, CopyCutAndPasteGoThroughTheClipboard) {
  Panel panel;
  HWND from = panel.Add(ES_AUTOHSCROLL, RECT{0, 0, 200, 20}, u"hello world");
  HWND to = panel.Add(ES_AUTOHSCROLL, RECT{0, 30, 200, 50}, u"", 2);
  Send(from, EM_SETSEL, 6, 11);
  Send(from, WM_COPY);
  Send(to, WM_PASTE);
  EXPECT_EQ(TextOf(to), u"world");
  Send(from, EM_SETSEL, 0, 6);
  Send(from, WM_CHAR, 0x18);  // Ctrl+X
  EXPECT_EQ(TextOf(from), u"world");
  Send(to, EM_SETSEL, 0, 0);
  Send(to, WM_CHAR, 0x16);  // Ctrl+V
  EXPECT_EQ(TextOf(to), u"hello world");
  // A password box gives nothing away; the clipboard keeps what it had.
  HWND secret = panel.Add(ES_PASSWORD | ES_AUTOHSCROLL, RECT{0, 60, 200, 80}, u"pa55", 3);
  Send(secret, EM_SETSEL, 0, -1);
  Send(secret, WM_COPY);
  Send(secret, WM_CUT);
  EXPECT_EQ(TextOf(secret), u"pa55");
  Send(to, EM_SETSEL, 0, -1);
  Send(to, WM_PASTE);
  EXPECT_EQ(TextOf(to), u"hello ");
  // Many lines pasted into one line stop at the first break; the limit cuts the rest.
  HWND many = panel.Add(ES_MULTILINE, RECT{0, 90, 200, 150}, u"first\r\nsecond", 4);
  Send(many, EM_SETSEL, 0, -1);
  Send(many, WM_COPY);
  Send(to, EM_SETSEL, 0, -1);
  Send(to, EM_LIMITTEXT, 3);
  Send(to, WM_PASTE);
  EXPECT_EQ(TextOf(to), u"fir");
  Send(to, EM_LIMITTEXT, 0);
  Send(to, EM_SETSEL, 0, -1);
  Send(to, WM_PASTE);
  EXPECT_EQ(TextOf(to), u"first");
  Send(many, EM_SETSEL, 0, 0);
  Send(many, WM_PASTE);
  EXPECT_EQ(TextOf(many), u"first\r\nsecondfirst\r\nsecond");
}

// The scripted user on a box of a modal dialog: typing, keys with Shift and Ctrl, the mouse.
class EditDialogTest : public ::testing::Test {
 protected:
  static constexpr WORD kNotes = 200;
  void SetUp() override {
    platform::win32::user32::WindowStation::OfComputer().SetScreenSize(640, 480);
  }
  DialogTemplateBuilder Template(DWORD editStyle) {
    DialogTemplateBuilder b(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{10, 10, 200, 100},
                            u"Notes");
    b.Add({user32_test::kEditOrdinal, {}, u"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | editStyle, {7, 7, 186, 60}, kNotes,
           {}})
        .Add({user32_test::kButtonOrdinal, {}, u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, {140, 80, 50, 14},
              IDOK, {}});
    return b;
  }
  void Key(const char* chord) { ASSERT_TRUE(user.KeyChord(chord)) << user.LastError(); }
  std::pair<DWORD, DWORD> Selection(HWND dialog) {
    auto packed = static_cast<DWORD>(OnDialogThread(dialog, [dialog] {
      return SendMessageW(GetDlgItem(dialog, kNotes), EM_GETSEL, 0, 0);
    }));
    return {LOWORD(packed), HIWORD(packed)};
  }
  ScriptedUser user;
};

TEST_F(EditDialogTest, TheKeyboardEditsAndSelectsAndEnterIsTheDialogsWithoutWantReturn) {
  DialogScript script;
  DialogTemplateBuilder b = Template(ES_MULTILINE | ES_AUTOVSCROLL);
  ModalDialog modal(b, script);
  HWND dialog = user.WaitForWindow(u"Notes");
  ASSERT_NE(dialog, nullptr) << user.LastError();
  HWND edit = GetDlgItem(dialog, kNotes);
  ASSERT_TRUE(user.Type(u"copy files now")) << user.LastError();
  Key("Ctrl+Left");
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{11, 11}));
  Key("Shift+Ctrl+Left");
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{5, 11}));
  ASSERT_TRUE(user.Type(u"links ")) << user.LastError();
  EXPECT_EQ(TextOf(edit), u"copy links now");
  Key("Shift+Home");
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{0, 11}));
  Key("Backspace");
  EXPECT_EQ(TextOf(edit), u"now");
  Key("Ctrl+Z");
  EXPECT_EQ(TextOf(edit), u"copy links now");
  Key("Ctrl+A");
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{0, 14}));
  Key("End");
  Key("Enter");
  EXPECT_EQ(modal.Result(), IDOK) << "Enter pressed the default button";
  EXPECT_EQ(script.Clicks(), (std::vector<WORD>{IDOK}));
}

TEST_F(EditDialogTest, WantReturnTakesEnterAndTheMouseSelects) {
  DialogScript script;
  DialogTemplateBuilder b = Template(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL);
  ModalDialog modal(b, script);
  HWND dialog = user.WaitForWindow(u"Notes");
  ASSERT_NE(dialog, nullptr) << user.LastError();
  HWND edit = GetDlgItem(dialog, kNotes);
  ASSERT_TRUE(user.Type(u"first")) << user.LastError();
  Key("Enter");
  ASSERT_TRUE(user.Type(u"second word")) << user.LastError();
  EXPECT_EQ(TextOf(edit), u"first\r\nsecond word");
  Key("Up");
  EXPECT_EQ(Selection(dialog).second, 5u) << "up to the end of the shorter line above";
  // The pointer: a drag across "second" selects it, a double click selects "word".
  auto screenPointOf = [&](size_t index, LONG dy) {
    auto packed = static_cast<DWORD>(OnDialogThread(dialog, [edit, index] {
      return SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    }));
    POINT p{static_cast<SHORT>(LOWORD(packed)), static_cast<SHORT>(HIWORD(packed)) + dy};
    ClientToScreen(edit, &p);
    return p;
  };
  POINT from = screenPointOf(7, 5), to = screenPointOf(13, 5);
  from.x += 1;
  to.x += 1;
  ASSERT_TRUE(user.Drag(from, to)) << user.LastError();
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{7, 13}));
  POINT word = screenPointOf(15, 5);
  ASSERT_TRUE(user.DoubleClick(word)) << user.LastError();
  EXPECT_EQ(Selection(dialog), (std::pair<DWORD, DWORD>{14, 18}));
  // The selection shows in the highlight colour while the box has the focus.
  OnDialogThread(dialog, [dialog] { return UpdateWindow(dialog); });
  ScreenImage shot;
  ASSERT_TRUE(CaptureWindow(dialog, &shot));
  tdlink::testing::SaveForViewing(shot, "notes_dialog.png");
  POINT marked = screenPointOf(16, 3);
  RECT window{};
  GetWindowRect(dialog, &window);
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  bool shows = false;
  for (LONG dx = -3; dx <= 3 && !shows; ++dx) {
    uint32_t p = shot.At(marked.x - window.left + dx, marked.y - window.top);
    shows = p == (((highlight & 0xFF) << 16) | (highlight & 0xFF00) | ((highlight >> 16) & 0xFF));
  }
  EXPECT_TRUE(shows);
  Key("Esc");
  EXPECT_EQ(modal.Result(), IDCANCEL);
}

}  // namespace
