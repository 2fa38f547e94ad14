// The tooltip control: its tools and their bookkeeping messages; tips shown by the scripted
// user's resting pointer after the initial delay (platform time run fast, never slept), with the
// text the tool's window gives through TTN_GETDISPINFOW, and hidden when the pointer leaves or
// clicks; tracking tips; and a screenshot of a window with a status bar, a progress bar and a tip.
#include "platform/win32/comctl32/tooltip.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/machine/screenshot.h"
#include "platform/win32/comctl32/common_controls.h"
#include "platform/win32/comctl32/progress_bar.h"
#include "platform/win32/comctl32/status_bar.h"
#include "platform/win32/comctl32/tests/control_test_window.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/stock_objects.h"
#include "platform/win32/gdi32/text_metrics.h"
#include "platform/win32/user32/window_dc.h"
#include "platform/win32/user32/input_types.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_position.h"
#include "testkit/condition_poll.h"
#include "testkit/image_compare.h"
#include "testkit/scripted_user.h"

namespace {

using comctl32_test::TestParent;
using platform::PlatformClock;
using platform::machine::ScreenImage;

constexpr POINT kNowhere{1900, 1060};

void RegisterBars() {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
}

TTTOOLINFOW ToolInfo(HWND hwnd, UINT_PTR id, UINT flags, const WCHAR* text = nullptr, RECT rect = {}) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = flags;
  info.hwnd = hwnd;
  info.uId = id;
  info.rect = rect;
  info.lpszText = const_cast<LPWSTR>(text);
  return info;
}

LRESULT Send(HWND tip, UINT message, WPARAM wParam, const TTTOOLINFOW& info) {
  return SendMessageW(tip, message, wParam, reinterpret_cast<LPARAM>(&info));
}

HWND MakeTooltip(HWND owner, DWORD style) {
  return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
}

// Whether `image` has dark (text) pixels.
bool HasInk(const ScreenImage& image) {
  for (uint32_t p : image.pixels) {
    if ((p >> 16 & 0xFF) < 90 && (p >> 8 & 0xFF) < 90 && (p & 0xFF) < 90) return true;
  }
  return false;
}

// The width of `text` in the font tips draw with until told another.
LONG ExtentOf(const std::u16string& text) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(screen, text.c_str(), static_cast<INT>(text.size()), &size);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return size.cx;
}

// ---- bookkeeping, on the test's thread ----

// Takes what the thread's queue holds now: the mouse moves SetCursorPos makes must be taken by the
// thread whose window they reach before the next input counts as handled.
void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBars();
    tip = MakeTooltip(parent.Hwnd(), TTS_ALWAYSTIP);
    ASSERT_NE(tip, nullptr);
  }
  void TearDown() override { DestroyWindow(tip); }
  TestParent parent{RECT{100, 100, 500, 400}};
  HWND tip = nullptr;
};

TEST_F(TooltipTest, ToolsAreAddedFoundChangedAndDeletedByWindowAndId) {
  HWND owner = parent.Hwnd();
  EXPECT_TRUE(Send(tip, TTM_ADDTOOLW, 0, ToolInfo(owner, 1, 0, u"First", RECT{0, 0, 50, 50})));
  EXPECT_TRUE(Send(tip, TTM_ADDTOOLW, 0, ToolInfo(owner, 2, 0, LPSTR_TEXTCALLBACKW, RECT{50, 0, 90, 50})));
  TTTOOLINFOW tooOld = ToolInfo(owner, 3, 0, u"x");
  tooOld.cbSize = TTTOOLINFOW_V1_SIZE - 1;
  EXPECT_FALSE(Send(tip, TTM_ADDTOOLW, 0, tooOld));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

  WCHAR buffer[128] = {};
  TTTOOLINFOW found = ToolInfo(owner, 1, 0, buffer);
  ASSERT_TRUE(Send(tip, TTM_GETTOOLINFOW, 0, found));
  EXPECT_EQ(std::u16string(buffer), u"First");
  EXPECT_EQ(found.rect.right, 50);
  TTTOOLINFOW second = ToolInfo(nullptr, 0, 0, buffer);
  ASSERT_TRUE(Send(tip, TTM_ENUMTOOLSW, 1, second));
  EXPECT_EQ(second.uId, 2u);
  EXPECT_EQ(second.lpszText, LPSTR_TEXTCALLBACKW);
  EXPECT_FALSE(Send(tip, TTM_ENUMTOOLSW, 2, second));
  TTTOOLINFOW missing = ToolInfo(owner, 9, 0, buffer);
  EXPECT_FALSE(Send(tip, TTM_GETTOOLINFOW, 0, missing));

  // New text, new rectangle, and the text read back no longer than the buffer says.
  Send(tip, TTM_UPDATETIPTEXTW, 0, ToolInfo(owner, 1, 0, u"A longer first text"));
  Send(tip, TTM_NEWTOOLRECTW, 0, ToolInfo(owner, 1, 0, nullptr, RECT{5, 5, 25, 25}));
  WCHAR small[8] = {};
  Send(tip, TTM_GETTEXTW, 8, ToolInfo(owner, 1, 0, small));
  EXPECT_EQ(std::u16string(small), u"A longe");
  found = ToolInfo(owner, 1, 0, buffer);
  ASSERT_TRUE(Send(tip, TTM_GETTOOLINFOW, 0, found));
  EXPECT_EQ(std::u16string(buffer), u"A longer first text");
  EXPECT_EQ(found.rect.left, 5);
  EXPECT_EQ(found.rect.bottom, 25);

  // A text longer than the 80 characters the structure's buffer is assumed to hold is cut there.
  std::u16string longText(200, u'x');
  Send(tip, TTM_UPDATETIPTEXTW, 0, ToolInfo(owner, 2, 0, longText.c_str()));
  std::vector<WCHAR> guarded(200, u'#');
  TTTOOLINFOW bounded = ToolInfo(owner, 2, 0, guarded.data());
  ASSERT_TRUE(Send(tip, TTM_GETTOOLINFOW, 0, bounded));
  EXPECT_EQ(std::u16string(guarded.data()), std::u16string(79, u'x'));
  EXPECT_EQ(guarded[80], u'#') << "nothing written past the 80 characters";

  // SETTOOLINFO replaces what the tool was.
  Send(tip, TTM_SETTOOLINFOW, 0, ToolInfo(owner, 1, TTF_CENTERTIP, u"Replaced", RECT{1, 2, 3, 4}));
  found = ToolInfo(owner, 1, 0, buffer);
  ASSERT_TRUE(Send(tip, TTM_GETTOOLINFOW, 0, found));
  EXPECT_EQ(found.uFlags, TTF_CENTERTIP);
  EXPECT_EQ(std::u16string(buffer), u"Replaced");

  Send(tip, TTM_DELTOOLW, 0, ToolInfo(owner, 1, 0));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_FALSE(Send(tip, TTM_GETTOOLINFOW, 0, ToolInfo(owner, 1, 0, buffer)));
  EXPECT_FALSE(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, 0)) << "no tip is shown";
}

TEST_F(TooltipTest, DelayTimesFollowTheAutomaticOneUnlessSetApart) {
  UINT doubleClick = GetDoubleClickTime();
  auto delay = [&](WPARAM which) { return static_cast<UINT>(SendMessageW(tip, TTM_GETDELAYTIME, which, 0)); };
  EXPECT_EQ(delay(TTDT_INITIAL), doubleClick);
  EXPECT_EQ(delay(TTDT_AUTOPOP), doubleClick * 10);
  EXPECT_EQ(delay(TTDT_RESHOW), doubleClick / 5);
  struct Step {
    WPARAM which;
    LPARAM ms;
    UINT initial, autopop, reshow;
  } steps[] = {
      {TTDT_AUTOMATIC, 2000, 2000, 20000, 400},
      {TTDT_INITIAL, 300, 300, 20000, 400},
      {TTDT_AUTOPOP, 7000, 300, 7000, 400},
      {TTDT_RESHOW, 50, 300, 7000, 50},
      {TTDT_INITIAL, -1, doubleClick, 7000, 50},  // -1: that delay's default again
      {TTDT_AUTOMATIC, -1, doubleClick, doubleClick * 10, doubleClick / 5},
  };
  for (const Step& s : steps) {
    SendMessageW(tip, TTM_SETDELAYTIME, s.which, s.ms);
    EXPECT_EQ(delay(TTDT_INITIAL), s.initial) << s.which << " " << s.ms;
    EXPECT_EQ(delay(TTDT_AUTOPOP), s.autopop) << s.which << " " << s.ms;
    EXPECT_EQ(delay(TTDT_RESHOW), s.reshow) << s.which << " " << s.ms;
  }
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 120), -1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 120);
}

TEST_F(TooltipTest, ATrackingTipShowsWhereItIsToldAndTellsItsWindow) {
  std::vector<UINT> codes;
  parent.SetHandler([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_NOTIFY) codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return std::nullopt;
  });
  TTTOOLINFOW tool = ToolInfo(parent.Hwnd(), 5, TTF_TRACK | TTF_ABSOLUTE, u"Tracking");
  ASSERT_TRUE(Send(tip, TTM_ADDTOOLW, 0, tool));
  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
  Send(tip, TTM_TRACKACTIVATE, TRUE, tool);
  ASSERT_TRUE(IsWindowVisible(tip));
  RECT at{};
  GetWindowRect(tip, &at);
  EXPECT_EQ(at.left, 300);
  EXPECT_EQ(at.top, 200);
  EXPECT_GT(at.right - at.left, 20);
  EXPECT_TRUE(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, 0));
  EXPECT_NE(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(320, 230));
  GetWindowRect(tip, &at);
  EXPECT_EQ(at.left, 320);
  EXPECT_EQ(at.top, 230);
  UpdateWindow(tip);
  ScreenImage drawn;
  ASSERT_TRUE(platform::machine::CaptureWindow(tip, &drawn));
  EXPECT_TRUE(HasInk(drawn)) << "the text is drawn";
  EXPECT_EQ(drawn.At(0, 0), comctl32_test::PixelOf(GetSysColor(COLOR_WINDOWFRAME))) << "in a thin frame";
  EXPECT_EQ(drawn.At(2, 2), comctl32_test::PixelOf(GetSysColor(COLOR_WINDOW))) << "on the themed white";

  // A narrow maximum width wraps the text onto more lines.
  LONG oneLineHeight = at.bottom - at.top;
  SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 40);
  Send(tip, TTM_UPDATETIPTEXTW, 0, ToolInfo(parent.Hwnd(), 5, 0, u"Three short words"));
  GetWindowRect(tip, &at);
  EXPECT_GE(at.bottom - at.top, 2 * oneLineHeight - 8);

  Send(tip, TTM_TRACKACTIVATE, FALSE, tool);
  EXPECT_FALSE(IsWindowVisible(tip));
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], TTN_SHOW);
  EXPECT_EQ(codes[1], TTN_POP);
  parent.SetHandler(nullptr);
}

// Without TTS_NOPREFIX a tip strips ampersands and ends at a tab; with it, both are text.
TEST_F(TooltipTest, AmpersandsAndTabsUnlessTheTipTakesThemAsText) {
  auto widthOf = [&](HWND which, const WCHAR* text) {
    TTTOOLINFOW tool = ToolInfo(parent.Hwnd(), 8, TTF_TRACK | TTF_ABSOLUTE, text);
    Send(which, TTM_ADDTOOLW, 0, tool);
    Send(which, TTM_TRACKACTIVATE, TRUE, tool);
    RECT r{};
    GetWindowRect(which, &r);
    Send(which, TTM_TRACKACTIVATE, FALSE, tool);
    Send(which, TTM_DELTOOLW, 0, tool);
    return r.right - r.left;
  };
  LONG plain = widthOf(tip, u"Save");
  EXPECT_EQ(widthOf(tip, u"&Save"), plain);
  EXPECT_EQ(widthOf(tip, u"Save\tCtrl+S"), plain);
  EXPECT_GT(widthOf(tip, u"Save && quit"), plain);
  HWND literal = MakeTooltip(parent.Hwnd(), TTS_ALWAYSTIP | TTS_NOPREFIX);
  EXPECT_GT(widthOf(literal, u"&Save"), plain);
  EXPECT_GT(widthOf(literal, u"Save\tCtrl+S"), plain);
  DestroyWindow(literal);
}

TEST_F(TooltipTest, ASubclassedWindowGetsItsProcedureBackWhenTheLastToolGoes) {
  user32_test::EnsureClass();
  HWND button = parent.Child(user32_test::kClass, 0, RECT{10, 10, 60, 40}, 3);
  ASSERT_NE(button, nullptr);
  LONG_PTR own = GetWindowLongPtrW(button, GWLP_WNDPROC);
  auto tool = [&](UINT_PTR id) { return ToolInfo(parent.Hwnd(), id, TTF_SUBCLASS, u"t", RECT{0, 0, 5, 5}); };
  TTTOOLINFOW whole = ToolInfo(parent.Hwnd(), reinterpret_cast<UINT_PTR>(button), TTF_IDISHWND | TTF_SUBCLASS, u"b");
  Send(tip, TTM_ADDTOOLW, 0, whole);
  EXPECT_NE(GetWindowLongPtrW(button, GWLP_WNDPROC), own);
  Send(tip, TTM_DELTOOLW, 0, whole);
  EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), own);

  // Two tools on the parent's own client area: it is watched until both are gone, and a
  // destroyed tooltip lets go of what it watched.
  LONG_PTR parentOwn = GetWindowLongPtrW(parent.Hwnd(), GWLP_WNDPROC);
  Send(tip, TTM_ADDTOOLW, 0, tool(1));
  Send(tip, TTM_ADDTOOLW, 0, tool(2));
  Send(tip, TTM_DELTOOLW, 0, tool(1));
  EXPECT_NE(GetWindowLongPtrW(parent.Hwnd(), GWLP_WNDPROC), parentOwn);
  Send(tip, TTM_DELTOOLW, 0, tool(2));
  EXPECT_EQ(GetWindowLongPtrW(parent.Hwnd(), GWLP_WNDPROC), parentOwn);
  Send(tip, TTM_ADDTOOLW, 0, whole);
  DestroyWindow(tip);
  tip = nullptr;
  EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), own);
}

// As the programs' image buttons make theirs: a tip owned by the button, style 0, one tool of the
// button's client rectangle in the oldest structure size, popped up at once under the pointer.
TEST_F(TooltipTest, AButtonsOwnTipPopsUpAtOnceUnderThePointer) {
  user32_test::EnsureClass();
  HWND button = parent.Child(user32_test::kClass, 0, RECT{40, 40, 140, 80}, 7);
  HWND own = MakeTooltip(button, 0);
  ASSERT_NE(own, nullptr);
  SendMessageW(own, TTM_ACTIVATE, TRUE, 0);
  EXPECT_EQ(SendMessageW(own, TTM_GETTOOLCOUNT, 0, 0), 0);
  TTTOOLINFOW tool = ToolInfo(button, 1, 0, u"Minimise", RECT{0, 0, 100, 40});
  tool.cbSize = TTTOOLINFOW_V1_SIZE;
  ASSERT_TRUE(Send(own, TTM_ADDTOOLW, 0, tool));
  SendMessageW(own, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 2000);
  EXPECT_EQ(SendMessageW(own, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 2000);

  SetCursorPos(100 + 90, 100 + 60);  // over the button
  PumpPending();
  SendMessageW(own, TTM_POPUP, 0, 0);
  ASSERT_TRUE(IsWindowVisible(own));
  RECT shown{};
  GetWindowRect(own, &shown);
  EXPECT_EQ(shown.left, 190);
  EXPECT_EQ(shown.top, 180);
  LONG width = shown.right - shown.left;
  Send(own, TTM_UPDATETIPTEXTW, 0, ToolInfo(button, 1, 0, u"Minimise the window"));
  SendMessageW(own, TTM_UPDATE, 0, 0);
  GetWindowRect(own, &shown);
  EXPECT_GT(shown.right - shown.left, width) << "sized to the new text";
  SendMessageW(own, TTM_ACTIVATE, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(own));

  // Away from every tool, with no mouse message seen, there is nothing to pop up.
  SetCursorPos(100 + 300, 100 + 250);
  PumpPending();
  SendMessageW(own, TTM_ACTIVATE, TRUE, 0);
  HWND fresh = MakeTooltip(button, 0);
  Send(fresh, TTM_ADDTOOLW, 0, tool);
  SendMessageW(fresh, TTM_POPUP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(fresh));
  DestroyWindow(fresh);
  DestroyWindow(own);
  SetCursorPos(kNowhere.x, kNowhere.y);
  PumpPending();
}

TEST_F(TooltipTest, ACentredTipSitsCentredBelowItsTool) {
  TTTOOLINFOW tool = ToolInfo(parent.Hwnd(), 4, TTF_CENTERTIP, u"Centred", RECT{100, 50, 200, 90});
  ASSERT_TRUE(Send(tip, TTM_ADDTOOLW, 0, tool));
  SetCursorPos(100 + 110, 100 + 60);  // near the tool's left end
  PumpPending();
  SendMessageW(tip, TTM_POPUP, 0, 0);
  ASSERT_TRUE(IsWindowVisible(tip));
  RECT shown{};
  GetWindowRect(tip, &shown);
  EXPECT_NEAR((shown.left + shown.right) / 2, 100 + 150, 1) << "centred on the tool, not the pointer";
  EXPECT_EQ(shown.top, 100 + 90 + 2);
  SendMessageW(tip, TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tip));
  SetCursorPos(kNowhere.x, kNowhere.y);
  PumpPending();
}

// ---- tips shown by the scripted user's pointer, the windows on a pumping thread ----

struct Notice {
  UINT code;
  HWND from;
  UINT_PTR id;
  ULONGLONG atMs;  // platform time
};

// What the tip looked like just after TTN_SHOW: the posted probe runs before any timer can.
struct ShownTip {
  bool visible = false;
  RECT rect{};
  ScreenImage tip;
  ScreenImage screen;
};

// A window at (100, 100)-(500, 400) with a "button" child at (20, 20)-(140, 60) of its client
// area, a rectangle tool at (200, 20)-(300, 60), a status bar and a progress bar, and a tooltip;
// all on a pumping thread of their own.
class TipDesk {
 public:
  static constexpr UINT kProbe = WM_APP + 7;
  static constexpr UINT_PTR kRectToolId = 2;

  explicit TipDesk(bool relayOnly) : relayOnly_(relayOnly) {
    thread_ = user32_test::WindowThread::Pumping([this] { return Build(); });
  }
  ~TipDesk() {
    // Closed on their own thread, so that the controls see WM_NCDESTROY and free their state.
    SendMessageW(top_, WM_CLOSE, 0, 0);
    if (IsWindow(tip_)) SendMessageW(tip_, WM_CLOSE, 0, 0);
    thread_->Quit();
  }

  HWND Tip() const { return tip_; }
  HWND Button() const { return button_; }
  HWND Top() const { return top_; }
  std::vector<Notice> Notices(UINT code) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Notice> some;
    for (const Notice& n : notices_) {
      if (n.code == code) some.push_back(n);
    }
    return some;
  }
  std::vector<ShownTip> Shown() {
    std::lock_guard<std::mutex> hold(lock_);
    return shown_;
  }
  ULONGLONG FirstMoveInButtonMs() {
    std::lock_guard<std::mutex> hold(lock_);
    return firstMoveMs_;
  }
  void ForgetMoves() {
    std::lock_guard<std::mutex> hold(lock_);
    firstMoveMs_ = 0;
  }
  // Waits until `count` notices of `code` came.
  bool AwaitNotices(UINT code, size_t count) {
    return tdlink::testing::PollUntil([&] { return Notices(code).size() >= count; }, std::chrono::seconds(30));
  }
  // Waits until the probe after the `count`th TTN_SHOW has looked at the tip.
  bool AwaitShown(size_t count) {
    return tdlink::testing::PollUntil([&] { return Shown().size() >= count; }, std::chrono::seconds(30));
  }
  void SetCaptureScreen(bool capture) { captureScreen_ = capture; }
  // The platform clock runs fast until a tip shows; then at real speed, so that the pop delay
  // leaves the test all the time it needs.
  void RunFastUntilShown() { PlatformClock::SetTimeScale(1000.0); }

 private:
  HWND Build() {
    user32_test::EnsureClass();
    top_ = CreateWindowExW(0, user32_test::kClass, u"Tips", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 400, 300,
                           nullptr, nullptr, nullptr, &parentHandler_);
    button_ = CreateWindowExW(0, user32_test::kClass, u"", WS_CHILD | WS_VISIBLE, 20, 20, 120, 40, top_, nullptr,
                              nullptr, &buttonHandler_);
    HWND status = CreateStatusWindowW(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, u"Connected", top_, 0xE801);
    INT rights[] = {120, -1};
    SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rights));
    SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"Copying report.txt"));
    HWND progress = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE, 20, 200, 350, 15, top_, nullptr,
                                    nullptr, nullptr);
    SendMessageW(progress, PBM_SETPOS, 45, 0);
    tip_ = MakeTooltip(top_, TTS_ALWAYSTIP);
    UINT subclass = relayOnly_ ? 0 : TTF_SUBCLASS;
    TTTOOLINFOW whole = ToolInfo(top_, reinterpret_cast<UINT_PTR>(button_), TTF_IDISHWND | subclass, LPSTR_TEXTCALLBACKW);
    whole.lParam = 0x5150;
    Send(tip_, TTM_ADDTOOLW, 0, whole);
    Send(tip_, TTM_ADDTOOLW, 0, ToolInfo(top_, kRectToolId, subclass, u"Rectangle tool", RECT{200, 20, 300, 60}));
    SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    return top_;
  }

  std::optional<LRESULT> OnParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    if (message == kProbe) {
      Probe();
      return 0;
    }
    if (message != WM_NOTIFY) return std::nullopt;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    {
      std::lock_guard<std::mutex> hold(lock_);
      notices_.push_back(Notice{header->code, header->hwndFrom, header->idFrom, PlatformClock::MonotonicMilliseconds()});
    }
    if (header->code == TTN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      const std::u16string text = info->lParam == 0x5150 ? u"Text from the callback" : u"?";
      std::copy(text.c_str(), text.c_str() + text.size() + 1, info->szText);
      info->lpszText = info->szText;
    }
    if (header->code == TTN_SHOW) {
      PlatformClock::SetTimeScale(1.0);
      PostMessageW(hwnd, kProbe, 0, 0);
    }
    return 0;
  }

  std::optional<LRESULT> OnButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_3DLIGHT));
      FrameRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_3DSHADOW));
      return 1;
    }
    if (message == WM_MOUSEMOVE) {
      std::lock_guard<std::mutex> hold(lock_);
      if (firstMoveMs_ == 0) firstMoveMs_ = PlatformClock::MonotonicMilliseconds();
    }
    if (relayOnly_ && message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
      MSG msg{};
      msg.hwnd = hwnd;
      msg.message = message;
      msg.wParam = wParam;
      msg.lParam = lParam;
      SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    return std::nullopt;
  }

  void Probe() {
    UpdateWindow(tip_);
    UpdateWindow(top_);
    ShownTip shown;
    shown.visible = IsWindowVisible(tip_) != FALSE;
    GetWindowRect(tip_, &shown.rect);
    platform::machine::CaptureWindow(tip_, &shown.tip);
    if (captureScreen_) shown.screen = platform::machine::CaptureScreen();
    std::lock_guard<std::mutex> hold(lock_);
    shown_.push_back(shown);
  }

  bool relayOnly_;
  bool captureScreen_ = false;
  HWND top_ = nullptr, button_ = nullptr, tip_ = nullptr;
  std::mutex lock_;
  std::vector<Notice> notices_;
  std::vector<ShownTip> shown_;
  ULONGLONG firstMoveMs_ = 0;
  user32_test::Handler parentHandler_ = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnParent(h, m, w, l); };
  user32_test::Handler buttonHandler_ = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnButton(h, m, w, l); };
  std::unique_ptr<user32_test::WindowThread> thread_;
};

class TooltipPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBars();
    ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError();
  }
  void TearDown() override { PlatformClock::SetTimeScale(1.0); }
  tdlink::testing::ScriptedUser user;
};

constexpr POINT kOnButton{180, 140};      // the button's centre on the screen
constexpr POINT kOnRectTool{350, 140};    // inside the rectangle tool
constexpr POINT kOnNoTool{180, 250};      // the window, no tool

TEST_F(TooltipPointerTest, ARestingPointerShowsTheCallbacksTextAfterTheDelayAndLeavingHidesIt) {
  TipDesk desk(false);
  struct Case {
    const char* what;
    LPARAM initialMs;  // -1: the default
  } cases[] = {{"the default delay", -1}, {"a longer initial delay", 1500}};
  size_t round = 0;
  for (const Case& c : cases) {
    ++round;
    SendMessageW(desk.Tip(), TTM_SETDELAYTIME, TTDT_INITIAL, c.initialMs);
    auto expectedDelay = static_cast<ULONGLONG>(SendMessageW(desk.Tip(), TTM_GETDELAYTIME, TTDT_INITIAL, 0));
    desk.ForgetMoves();
    desk.RunFastUntilShown();
    ASSERT_TRUE(user.MoveTo(kOnButton)) << user.LastError();
    ASSERT_TRUE(desk.AwaitShown(round)) << c.what;

    std::vector<ShownTip> shown = desk.Shown();
    ASSERT_EQ(shown.size(), round) << c.what;
    const ShownTip& now = shown.back();
    EXPECT_TRUE(now.visible) << c.what;
    EXPECT_EQ(now.rect.left, kOnButton.x) << c.what << ": at the pointer";
    EXPECT_EQ(now.rect.top, kOnButton.y + 20) << c.what << ": below the arrow";
    EXPECT_EQ(now.rect.right - now.rect.left, ExtentOf(u"Text from the callback") + 12)
        << c.what << ": as wide as the callback's text and its margins";
    EXPECT_TRUE(HasInk(now.tip)) << c.what;

    Notice asked = desk.Notices(TTN_GETDISPINFOW).back();
    EXPECT_EQ(asked.from, desk.Tip());
    EXPECT_EQ(asked.id, reinterpret_cast<UINT_PTR>(desk.Button())) << "idFrom is the tool's id";
    Notice show = desk.Notices(TTN_SHOW).back();
    EXPECT_GE(show.atMs - desk.FirstMoveInButtonMs(), expectedDelay) << c.what << ": not before the initial delay";
    TTTOOLINFOW current = ToolInfo(nullptr, 0, 0);
    EXPECT_TRUE(Send(desk.Tip(), TTM_GETCURRENTTOOLW, 0, current));
    EXPECT_EQ(current.uId, reinterpret_cast<UINT_PTR>(desk.Button()));

    ASSERT_TRUE(user.MoveTo(kOnNoTool)) << user.LastError();
    ASSERT_TRUE(desk.AwaitNotices(TTN_POP, round)) << c.what;
    EXPECT_FALSE(IsWindowVisible(desk.Tip())) << c.what;
    // Past the reshow delay before the next round, so that it waits the initial delay again.
    PlatformClock::SetTimeScale(1000.0);
    ULONGLONG until = PlatformClock::MonotonicMilliseconds() + 1000;
    ASSERT_TRUE(tdlink::testing::PollUntil([&] { return PlatformClock::MonotonicMilliseconds() > until; },
                                           std::chrono::seconds(30)));
    PlatformClock::SetTimeScale(1.0);
  }
}

TEST_F(TooltipPointerTest, FromOneToolToAnotherTheFirstTipGoesAndTheSecondComes) {
  TipDesk desk(false);
  desk.RunFastUntilShown();
  ASSERT_TRUE(user.MoveTo(kOnButton)) << user.LastError();
  ASSERT_TRUE(desk.AwaitShown(1));
  desk.RunFastUntilShown();
  ASSERT_TRUE(user.MoveTo(kOnRectTool)) << user.LastError();
  ASSERT_TRUE(desk.AwaitShown(2));
  std::vector<Notice> pops = desk.Notices(TTN_POP);
  ASSERT_EQ(pops.size(), 1u);
  EXPECT_EQ(pops[0].id, reinterpret_cast<UINT_PTR>(desk.Button()));
  Notice second = desk.Notices(TTN_SHOW).back();
  EXPECT_EQ(second.id, TipDesk::kRectToolId);
  EXPECT_LE(pops[0].atMs, second.atMs);
  EXPECT_EQ(desk.Notices(TTN_GETDISPINFOW).size(), 1u) << "the rectangle tool has a text of its own";
  EXPECT_TRUE(desk.Shown().back().visible);
}

TEST_F(TooltipPointerTest, RelayedMessagesShowTheTipAndAClickHidesItUntilPoppedUpAgain) {
  TipDesk desk(true);
  desk.RunFastUntilShown();
  ASSERT_TRUE(user.MoveTo(kOnButton)) << user.LastError();
  ASSERT_TRUE(desk.AwaitShown(1));
  EXPECT_TRUE(desk.Shown().back().visible);
  ASSERT_TRUE(user.Click(kOnButton)) << user.LastError();
  ASSERT_TRUE(desk.AwaitNotices(TTN_POP, 1));
  EXPECT_FALSE(IsWindowVisible(desk.Tip()));
  // TTM_POPUP shows it at once for the tool under the pointer.
  SendMessageW(desk.Tip(), TTM_POPUP, 0, 0);
  EXPECT_TRUE(IsWindowVisible(desk.Tip()));
  EXPECT_EQ(desk.Notices(TTN_SHOW).size(), 2u);
  SendMessageW(desk.Tip(), TTM_POP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(desk.Tip()));
  // Deactivated, it shows nothing.
  SendMessageW(desk.Tip(), TTM_ACTIVATE, FALSE, 0);
  SendMessageW(desk.Tip(), TTM_POPUP, 0, 0);
  EXPECT_FALSE(IsWindowVisible(desk.Tip()));
}

TEST_F(TooltipPointerTest, ScreenshotOfAWindowWithAStatusBarAProgressBarAndATip) {
  TipDesk desk(false);
  desk.SetCaptureScreen(true);
  desk.RunFastUntilShown();
  ASSERT_TRUE(user.MoveTo(kOnButton)) << user.LastError();
  ASSERT_TRUE(desk.AwaitShown(1));
  ShownTip shown = desk.Shown().back();
  ASSERT_TRUE(shown.visible);
  ASSERT_GT(shown.screen.width, 0);
  // The window and the tip, cut out of the screen.
  RECT window{};
  GetWindowRect(desk.Top(), &window);
  RECT area{std::min(window.left, shown.rect.left) - 10, std::min(window.top, shown.rect.top) - 10,
            std::max(window.right, shown.rect.right) + 10, std::max(window.bottom, shown.rect.bottom) + 10};
  ScreenImage cut(area.right - area.left, area.bottom - area.top);
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) cut.At(x - area.left, y - area.top) = shown.screen.At(x, y);
  }
  tdlink::testing::SaveForViewing(cut, "status_progress_tooltip.png");
  // The tip is above the window on the screen: its frame where the tip's own picture has it.
  EXPECT_EQ(shown.screen.At(shown.rect.left + 1, shown.rect.top), shown.tip.At(1, 0));
  EXPECT_EQ(shown.screen.At(shown.rect.right - 3, shown.rect.top + 3), shown.tip.At(shown.rect.right - shown.rect.left - 3, 3));
}

}  // namespace
