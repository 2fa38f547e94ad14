// Input through the computer's system input queue, as the scripted user makes it: where mouse
// messages go (hit testing, HTTRANSPARENT, disabled children, capture, tracking), double clicks,
// click activation, the cursor, and the keyboard's messages, characters and key states. The
// windows live on a pumping thread of their own; each step waits until its input was handled.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/platform_clock.h"
#include "platform/win32/user32/cursors.h"
#include "platform/win32/user32/input_injection.h"
#include "platform/win32/user32/keyboard_input.h"
#include "platform/win32/user32/keyboard_layout.h"
#include "platform/win32/user32/mouse_input.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "testkit/condition_poll.h"
#include "testkit/scripted_user.h"

namespace {

using tdlink::testing::ScriptedUser;
using user32_test::Handler;
using user32_test::HandlerProc;
using user32_test::WindowThread;

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

constexpr UINT kRun = WM_APP + 1;  // lParam: a std::function<LRESULT()> to run on the windows' thread
constexpr POINT kNowhere{1910, 1070};

void TranslatingPump() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Windows on a pumping thread of their own; their procedure records every message of `recorded`
// and lets a test answer.
class Desk {
 public:
  using Answer = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  Desk(std::set<UINT> recorded, std::function<void(Desk&)> setup) : recorded_(std::move(recorded)) {
    thread_ = std::make_unique<WindowThread>(
        [this, setup] {
          setup(*this);
          return first_;
        },
        TranslatingPump);
    thread_->Release();
  }
  ~Desk() { thread_->Quit(); }

  // On the desk's thread, in `setup`.
  HWND Make(DWORD style, RECT r, HWND parent = nullptr, UINT classStyle = 0, HCURSOR cursor = nullptr, LONG id = 0) {
    std::u16string name = u"InputTest" + std::u16string(1, static_cast<char16_t>(u'A' + (classStyle != 0 ? 1 : 0))) +
                          (cursor != nullptr ? u"C" : u"");
    WNDCLASSW wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = HandlerProc;
    wc.lpszClassName = name.c_str();
    wc.hCursor = cursor;
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, name.c_str(), u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, &handler_);
    if (first_ == nullptr) first_ = hwnd;
    return hwnd;
  }

  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = std::move(answer);
  }
  std::vector<Seen> Log() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  std::vector<Seen> Log(UINT message) {
    std::vector<Seen> some;
    for (const Seen& s : Log()) {
      if (s.message == message) some.push_back(s);
    }
    return some;
  }
  std::vector<UINT> Messages() {
    std::vector<UINT> messages;
    for (const Seen& s : Log()) messages.push_back(s.message);
    return messages;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
  }
  LRESULT Run(std::function<LRESULT()> work) {
    return SendMessageW(first_, kRun, 0, reinterpret_cast<LPARAM>(&work));
  }
  HWND First() const { return first_; }

 private:
  std::optional<LRESULT> Take(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRun) return (*reinterpret_cast<std::function<LRESULT()>*>(lParam))();
    Answer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (recorded_.count(message) != 0) seen_.push_back(Seen{hwnd, message, wParam, lParam});
      answer = answer_;
    }
    return answer ? answer(hwnd, message, wParam, lParam) : std::nullopt;
  }

  std::set<UINT> recorded_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  Answer answer_;
  HWND first_ = nullptr;
  Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Take(hwnd, message, wParam, lParam);
  };
  std::unique_ptr<WindowThread> thread_;
};

LONG X(LPARAM lParam) { return static_cast<SHORT>(LOWORD(lParam)); }
LONG Y(LPARAM lParam) { return static_cast<SHORT>(HIWORD(lParam)); }

INPUT Button(DWORD flags, DWORD time) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.time = time;
  return in;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(user.MoveTo(kNowhere)) << user.LastError(); }
  ScriptedUser user;
};

const std::set<UINT> kMouse{WM_NCHITTEST,    WM_LBUTTONDOWN, WM_LBUTTONUP,      WM_LBUTTONDBLCLK, WM_MOUSEMOVE,
                            WM_NCLBUTTONDOWN, WM_NCMOUSEMOVE, WM_CAPTURECHANGED, WM_MOUSELEAVE,    WM_SETCURSOR,
                            WM_MOUSEACTIVATE, WM_ACTIVATE,    WM_RBUTTONDOWN,    WM_MOUSEWHEEL,    WM_MOUSEHOVER};

// A popup at (100, 100)-(400, 300) with children A over B (A answers HTTRANSPARENT) and a disabled
// child C, all in the popup's client coordinates:  A (10,10)-(110,110)  B (50,50)-(150,150)
// C (200,10)-(260,70).
TEST_F(InputTest, AClickReachesTheWindowHitTestingChooses) {
  HWND a = nullptr, b = nullptr, c = nullptr;
  Desk desk(kMouse, [&](Desk& d) {
    HWND top = d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300});
    a = d.Make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 110}, top);
    b = d.Make(WS_CHILD | WS_VISIBLE, RECT{50, 50, 150, 150}, top);
    c = d.Make(WS_CHILD | WS_VISIBLE | WS_DISABLED, RECT{200, 10, 260, 70}, top);
  });
  HWND top = desk.First();
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == a && message == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  });
  struct Case {
    POINT screen;
    HWND* geometric;  // WindowFromPoint's answer
    HWND* receiver;   // who gets WM_LBUTTONDOWN
    POINT client;
  } cases[] = {
      {{220, 220}, &b, &b, {120, 120}},  // B alone
      {{170, 170}, &a, &b, {70, 70}},    // A over B: A passes it through
      {{320, 130}, &c, nullptr, {220, 30}},  // the disabled child: its parent (WindowFromPoint too)
      {{380, 280}, nullptr, nullptr, {280, 180}},  // the popup's own client area
  };
  for (const Case& k : cases) {
    desk.Clear();
    ASSERT_TRUE(user.Click(k.screen)) << user.LastError();
    HWND receiver = k.receiver != nullptr ? *k.receiver : top;
    HWND geometric = k.geometric != nullptr && *k.geometric != c ? *k.geometric : top;
    EXPECT_EQ(WindowFromPoint(k.screen), geometric);
    std::vector<Seen> downs = desk.Log(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u) << k.screen.x << "," << k.screen.y;
    EXPECT_EQ(downs[0].hwnd, receiver) << k.screen.x << "," << k.screen.y;
    EXPECT_EQ(X(downs[0].lParam), k.client.x - (receiver == b ? 50 : receiver == a ? 10 : 0));
    EXPECT_EQ(Y(downs[0].lParam), k.client.y - (receiver == b ? 50 : receiver == a ? 10 : 0));
    EXPECT_EQ(downs[0].wParam, MK_LBUTTON);
    EXPECT_EQ(desk.Log(WM_LBUTTONUP).size(), 1u);
    EXPECT_EQ(desk.Log(WM_LBUTTONUP)[0].wParam, 0u);
  }
  // ChildWindowFromPointEx sees the disabled child unless asked to skip it; points are the
  // parent's client coordinates.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{220, 30}), c);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{220, 30}, CWP_SKIPDISABLED), top);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{70, 70}, CWP_ALL), a);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{500, 30}), nullptr);
}

// DefWindowProcW's WM_NCHITTEST of an overlapped window at (100, 100)-(500, 400): frame 8, caption
// 23 below it, buttons 36 wide from the right.
TEST_F(InputTest, DefaultHitTestCodesOfTheFrame) {
  Desk desk(kMouse, [](Desk& d) { d.Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400}); });
  HWND hwnd = desk.First();
  struct Case {
    POINT p;
    LRESULT hit;
  } cases[] = {
      {{300, 250}, HTCLIENT},      {{300, 115}, HTCAPTION},    {{480, 115}, HTCLOSE},
      {{445, 115}, HTMAXBUTTON},   {{410, 115}, HTMINBUTTON},  {{115, 115}, HTSYSMENU},
      {{102, 250}, HTLEFT},        {{497, 250}, HTRIGHT},      {{300, 102}, HTTOP},
      {{300, 397}, HTBOTTOM},      {{102, 102}, HTTOPLEFT},    {{498, 398}, HTBOTTOMRIGHT},
      {{102, 390}, HTBOTTOMLEFT},  {{490, 102}, HTTOPRIGHT},   {{50, 50}, HTNOWHERE},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DefWindowProcW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(k.p.x, k.p.y)), k.hit) << k.p.x << "," << k.p.y;
  }
  // A press in the caption is a non-client message with the code and screen coordinates.
  ASSERT_TRUE(user.Click(POINT{300, 115})) << user.LastError();
  std::vector<Seen> nc = desk.Log(WM_NCLBUTTONDOWN);
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(X(nc[0].lParam), 300);
  EXPECT_EQ(Y(nc[0].lParam), 115);
  EXPECT_TRUE(desk.Log(WM_LBUTTONDOWN).empty());
}

TEST_F(InputTest, ACaptureKeepsTheMouseOutsideTheWindow) {
  Desk desk(kMouse, [](Desk& d) {
    d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 200, 200});
    d.Make(WS_POPUP | WS_VISIBLE, RECT{300, 100, 400, 200});
  });
  HWND first = desk.First();
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == first && message == WM_LBUTTONDOWN) SetCapture(hwnd);
    if (hwnd == first && message == WM_LBUTTONUP) ReleaseCapture();
    return std::nullopt;
  });
  ASSERT_TRUE(user.Drag(POINT{150, 150}, POINT{350, 150})) << user.LastError();
  // Over the other window and back at nowhere: still the first window's, in its client coordinates.
  std::vector<Seen> moves = desk.Log(WM_MOUSEMOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().hwnd, first);
  EXPECT_EQ(X(moves.back().lParam), 250);
  EXPECT_EQ(moves.back().wParam, MK_LBUTTON);
  std::vector<Seen> ups = desk.Log(WM_LBUTTONUP);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].hwnd, first);
  EXPECT_EQ(X(ups[0].lParam), 250);
  std::vector<Seen> changed = desk.Log(WM_CAPTURECHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, first);
  EXPECT_EQ(changed[0].lParam, 0);
  // Captured messages are neither hit-tested nor set the cursor.
  bool captured = false;
  for (const Seen& s : desk.Log()) {
    if (captured && (s.message == WM_NCHITTEST || s.message == WM_SETCURSOR)) ADD_FAILURE() << "after the capture";
    captured = captured || s.message == WM_LBUTTONDOWN;
  }
  // Released: the other window hears the mouse again.
  desk.Clear();
  ASSERT_TRUE(user.MoveTo(POINT{360, 160})) << user.LastError();
  ASSERT_EQ(desk.Log(WM_MOUSEMOVE).size(), 1u);
  EXPECT_NE(desk.Log(WM_MOUSEMOVE)[0].hwnd, first);
}

TEST_F(InputTest, TrackMouseEventLeaveArrivesOnce) {
  HWND child = nullptr;
  Desk desk(kMouse, [&](Desk& d) {
    HWND top = d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
    child = d.Make(WS_CHILD | WS_VISIBLE, RECT{150, 150, 190, 190}, top);
  });
  HWND top = desk.First();
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == top && message == WM_MOUSEMOVE) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
      TrackMouseEvent(&track);
    }
    return std::nullopt;
  });
  ASSERT_TRUE(user.MoveTo(POINT{120, 120}));
  ASSERT_TRUE(user.MoveTo(POINT{130, 130}));
  EXPECT_TRUE(desk.Log(WM_MOUSELEAVE).empty());
  desk.SetAnswer(nullptr);
  ASSERT_TRUE(user.MoveTo(POINT{600, 600}));
  ASSERT_TRUE(user.MoveTo(POINT{700, 600}));
  ASSERT_TRUE(user.MoveTo(POINT{120, 120}));
  ASSERT_TRUE(user.MoveTo(POINT{600, 600}));
  std::vector<Seen> leaves = desk.Log(WM_MOUSELEAVE);
  ASSERT_EQ(leaves.size(), 1u) << "tracking ends with its leave";
  EXPECT_EQ(leaves[0].hwnd, top);
  // Moving onto a child leaves the parent.
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == top && message == WM_MOUSEMOVE) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
      TrackMouseEvent(&track);
    }
    return std::nullopt;
  });
  desk.Clear();
  ASSERT_TRUE(user.MoveTo(POINT{120, 120}));
  ASSERT_TRUE(user.MoveTo(POINT{260, 260}));
  EXPECT_EQ(desk.Log(WM_MOUSELEAVE).size(), 1u);
  (void)child;
}

TEST_F(InputTest, HoverArrivesOnceWhenThePointerStaysItsTime) {
  Desk desk(kMouse, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}); });
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_MOUSEMOVE) {
      TRACKMOUSEEVENT track{sizeof track, TME_HOVER, hwnd, 1};
      TrackMouseEvent(&track);
    }
    return std::nullopt;
  });
  ASSERT_TRUE(user.MoveTo(POINT{150, 160}));
  desk.SetAnswer(nullptr);
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return !desk.Log(WM_MOUSEHOVER).empty(); }, std::chrono::seconds(60)));
  std::vector<Seen> hovers = desk.Log(WM_MOUSEHOVER);
  EXPECT_EQ(X(hovers[0].lParam), 50);
  EXPECT_EQ(Y(hovers[0].lParam), 60);
  ASSERT_TRUE(user.MoveTo(POINT{151, 160}));
  EXPECT_EQ(desk.Log(WM_MOUSEHOVER).size(), 1u) << "hover tracking ends with its message";
}

// The wheel turns for the focus window, not for the window under the pointer.
TEST_F(InputTest, TheWheelGoesToTheFocusWindow) {
  Desk under(kMouse, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}); });
  Desk focused(kMouse, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{400, 100, 600, 300}); });
  ASSERT_TRUE(user.MoveTo(POINT{150, 150}));
  ASSERT_TRUE(user.Wheel(-2));
  EXPECT_TRUE(under.Log(WM_MOUSEWHEEL).empty());
  std::vector<Seen> wheel = focused.Log(WM_MOUSEWHEEL);
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(wheel[0].wParam)), -240);
  EXPECT_EQ(X(wheel[0].lParam), 150) << "screen coordinates";
}

TEST_F(InputTest, DoubleClicksNeedTheClassStyleTheTimeAndTheRectangle) {
  struct Case {
    UINT classStyle;
    DWORD apartMs;
    LONG apartX;
    UINT second;
  } cases[] = {
      {CS_DBLCLKS, 100, 0, WM_LBUTTONDBLCLK},
      {CS_DBLCLKS, 500, 2, WM_LBUTTONDBLCLK},
      {CS_DBLCLKS, 501, 0, WM_LBUTTONDOWN},
      {CS_DBLCLKS, 100, 3, WM_LBUTTONDOWN},
      {0, 100, 0, WM_LBUTTONDOWN},
  };
  for (const Case& k : cases) {
    Desk desk(kMouse, [&](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, nullptr, k.classStyle); });
    ASSERT_TRUE(user.MoveTo(POINT{150, 150}));
    DWORD t = static_cast<DWORD>(platform::PlatformClock::MonotonicMilliseconds());
    INPUT shift{};
    shift.type = INPUT_MOUSE;
    shift.mi.dwFlags = MOUSEEVENTF_MOVE;
    shift.mi.dx = k.apartX;
    ULONGLONG last = platform::win32::user32::InjectInput(
        {Button(MOUSEEVENTF_LEFTDOWN, t), Button(MOUSEEVENTF_LEFTUP, t), shift,
         Button(MOUSEEVENTF_LEFTDOWN, t + k.apartMs), Button(MOUSEEVENTF_LEFTUP, t + k.apartMs),
         Button(MOUSEEVENTF_LEFTDOWN, t + k.apartMs + 1)});
    ASSERT_TRUE(platform::win32::user32::WaitInputFinished(last, 60000));
    std::vector<UINT> presses;
    for (UINT m : desk.Messages()) {
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) presses.push_back(m);
    }
    // The press after a double click starts again.
    UINT third = k.second == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN
                 : k.classStyle != 0          ? WM_LBUTTONDBLCLK
                                              : WM_LBUTTONDOWN;
    EXPECT_EQ(presses, (std::vector<UINT>{WM_LBUTTONDOWN, k.second, third}))
        << "apart " << k.apartMs << " ms, " << k.apartX << " px";
    ASSERT_TRUE(user.Click(kNowhere));
    platform::win32::user32::InjectInput({Button(MOUSEEVENTF_LEFTUP, 0)});
  }
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  EXPECT_EQ(GetSystemMetrics(SM_CXDOUBLECLK), 4);
}

TEST_F(InputTest, AClickActivatesAsWmMouseActivateAnswers) {
  struct Case {
    LRESULT answer;
    bool activated;
    bool pressDelivered;
  } cases[] = {
      {MA_ACTIVATE, true, true},
      {MA_ACTIVATEANDEAT, true, false},
      {MA_NOACTIVATE, false, true},
      {MA_NOACTIVATEANDEAT, false, false},
  };
  for (const Case& k : cases) {
    Desk back(kMouse, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}); });
    Desk front(kMouse, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{400, 100, 600, 300}); });
    ASSERT_EQ(GetForegroundWindow(), front.First());
    back.SetAnswer([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_MOUSEACTIVATE) return k.answer;
      return std::nullopt;
    });
    ASSERT_TRUE(user.MoveTo(POINT{200, 200}));
    back.Clear();
    ASSERT_TRUE(user.Click(POINT{200, 200})) << user.LastError();
    std::vector<UINT> order;
    for (UINT m : back.Messages()) {
      if (order.empty() && m != WM_MOUSEACTIVATE) continue;  // the click's move
      if (m == WM_MOUSEACTIVATE || m == WM_ACTIVATE || m == WM_SETCURSOR || m == WM_LBUTTONDOWN) order.push_back(m);
    }
    std::vector<UINT> expected{WM_MOUSEACTIVATE};
    if (k.activated) expected.push_back(WM_ACTIVATE);
    expected.push_back(WM_SETCURSOR);
    if (k.pressDelivered) expected.push_back(WM_LBUTTONDOWN);
    EXPECT_EQ(order, expected) << "answer " << k.answer;
    EXPECT_EQ(GetForegroundWindow() == back.First(), k.activated) << "answer " << k.answer;
    if (k.activated) {
      EXPECT_EQ(LOWORD(back.Log(WM_ACTIVATE)[0].wParam), WA_CLICKACTIVE);
    }
    std::vector<Seen> mouseActivate = back.Log(WM_MOUSEACTIVATE);
    ASSERT_EQ(mouseActivate.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(mouseActivate[0].wParam), back.First());
    EXPECT_EQ(mouseActivate[0].lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  }
}

TEST_F(InputTest, TheCursorFollowsWmSetCursorAndShowCursor) {
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  ASSERT_NE(hand, nullptr);
  ASSERT_NE(hand, cross);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  HWND plainChild = nullptr;
  HWND parent = nullptr;
  Desk desk(kMouse, [&](Desk& d) {
    d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, nullptr, 0, hand);
    parent = d.Make(WS_POPUP | WS_VISIBLE, RECT{400, 100, 600, 300});
    plainChild = d.Make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 100}, parent);
  });
  ASSERT_TRUE(user.MoveTo(POINT{150, 150}));
  std::vector<Seen> set = desk.Log(WM_SETCURSOR);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(platform::win32::user32::ShownCursor().cursor, hand) << "the class cursor";
  EXPECT_TRUE(platform::win32::user32::ShownCursor().visible);
  // A child asks its parent first; the parent that sets a cursor and answers TRUE decides.
  desk.Clear();
  desk.SetAnswer([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd != parent || message != WM_SETCURSOR) return std::nullopt;
    SetCursor(cross);
    return TRUE;
  });
  ASSERT_TRUE(user.MoveTo(POINT{450, 150}));
  std::vector<Seen> asked = desk.Log(WM_SETCURSOR);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].hwnd, plainChild);
  EXPECT_EQ(asked[1].hwnd, parent);
  EXPECT_EQ(reinterpret_cast<HWND>(asked[1].wParam), plainChild);
  EXPECT_EQ(platform::win32::user32::ShownCursor().cursor, cross);
  // The display count is the thread's.
  EXPECT_EQ(desk.Run([] { return ShowCursor(FALSE); }), -1);
  EXPECT_FALSE(platform::win32::user32::ShownCursor().visible);
  EXPECT_EQ(ShowCursor(FALSE), -1) << "another thread's count";
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(desk.Run([] { return ShowCursor(TRUE); }), 0);
  EXPECT_TRUE(platform::win32::user32::ShownCursor().visible);
  CURSORINFO info{sizeof info, 0, nullptr, {}};
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_EQ(info.flags, CURSOR_SHOWING);
  EXPECT_EQ(info.hCursor, cross);
  EXPECT_EQ(info.ptScreenPos.x, 450);
}

TEST_F(InputTest, PointerPositionClippingAndAbsoluteCoordinates) {
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, kNowhere.x);
  EXPECT_EQ(p.y, kNowhere.y);
  INPUT far{};
  far.type = INPUT_MOUSE;
  far.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  far.mi.dx = 65535;
  far.mi.dy = 0;
  ASSERT_EQ(SendInput(1, &far, sizeof far), 1u);
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 1919);
  EXPECT_EQ(p.y, 0);
  RECT clip{100, 100, 200, 150};
  ASSERT_TRUE(ClipCursor(&clip));
  RECT got{};
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.right, 200);
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 199) << "the pointer moves into the clipping rectangle";
  ASSERT_TRUE(SetCursorPos(0, 0));
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 100);
  ASSERT_TRUE(ClipCursor(nullptr));
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.right, 1920);
  EXPECT_EQ(SendInput(1, &far, 12), 0u) << "a record of the wrong size";
}

const std::set<UINT> kKeys{WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

std::u16string Typed(Desk& desk, UINT message = WM_CHAR) {
  std::u16string text;
  for (const Seen& s : desk.Log(message)) text += static_cast<char16_t>(s.wParam);
  return text;
}

TEST_F(InputTest, TypedTextArrivesAsCharactersWithShiftAsTheLayoutNeeds) {
  Desk desk(kKeys, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}); });
  ASSERT_TRUE(user.Type(u"Hello, World!")) << user.LastError();
  EXPECT_EQ(Typed(desk), u"Hello, World!");
  std::vector<Seen> log = desk.Log();
  // "H": Shift down, H down, WM_CHAR 'H', H up, Shift up.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].message, WM_KEYDOWN);
  EXPECT_EQ(log[0].wParam, VK_SHIFT);
  EXPECT_EQ(log[0].lParam, static_cast<LPARAM>(0x002A0001));
  EXPECT_EQ(log[1].message, WM_KEYDOWN);
  EXPECT_EQ(log[1].wParam, static_cast<WPARAM>('H'));
  EXPECT_EQ(log[1].lParam, static_cast<LPARAM>(0x00230001));
  EXPECT_EQ(log[2].message, WM_CHAR);
  EXPECT_EQ(log[2].lParam, log[1].lParam);
  EXPECT_EQ(log[3].message, WM_KEYUP);
  EXPECT_EQ(log[3].lParam, static_cast<LPARAM>(0xC0230001u));
  EXPECT_EQ(log[4].wParam, VK_SHIFT);
  for (const Seen& s : log) EXPECT_EQ(s.hwnd, desk.First());
  // Control characters, caps lock, and Alt's system keys.
  struct Case {
    const char* chord;
    std::u16string chars;
    UINT charMessage;
  } cases[] = {
      {"Ctrl+A", u"\x01", WM_CHAR},  {"Ctrl+[", u"\x1b", WM_CHAR}, {"Shift+1", u"!", WM_CHAR},
      {"Enter", u"\r", WM_CHAR},     {"Alt+F", u"f", WM_SYSCHAR},  {"Ctrl+Alt+F", u"", WM_CHAR},
  };
  for (const Case& k : cases) {
    desk.Clear();
    ASSERT_TRUE(user.KeyChord(k.chord)) << user.LastError();
    EXPECT_EQ(Typed(desk, k.charMessage), k.chars) << k.chord;
  }
  desk.Clear();
  ASSERT_TRUE(user.KeyChord("Alt+F"));
  std::vector<Seen> sys = desk.Log(WM_SYSKEYDOWN);
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[1].wParam, static_cast<WPARAM>('F'));
  EXPECT_NE(sys[1].lParam & KF_ALTDOWN_BIT, 0) << "the context bit";
  desk.Clear();
  ASSERT_TRUE(user.KeyChord("CapsLock"));
  ASSERT_TRUE(user.Type(u"aB"));
  EXPECT_EQ(Typed(desk), u"Ab") << "caps lock turns letters, shift turns them back";
  ASSERT_TRUE(user.KeyChord("CapsLock"));
}

TEST_F(InputTest, KeyStateOfTheThreadFollowsItsMessagesTheKeyboardsDoesNot) {
  struct States {
    SHORT thread;
    SHORT keyboard;
  };
  std::vector<States> atKeyDown;
  std::mutex lock;
  Desk desk(kKeys, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}); });
  desk.SetAnswer([&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_KEYDOWN && wParam == 'A') {
      std::lock_guard<std::mutex> guard(lock);
      atKeyDown.push_back(States{GetKeyState(VK_SHIFT), GetAsyncKeyState(VK_SHIFT)});
    }
    return std::nullopt;
  });
  auto key = [](BYTE vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  // All four are routed at once: by the time the thread handles A, the keyboard has let go of Shift.
  ULONGLONG last = platform::win32::user32::InjectInput(
      {key(VK_SHIFT, false), key('A', false), key('A', true), key(VK_SHIFT, true)});
  ASSERT_TRUE(platform::win32::user32::WaitInputFinished(last, 60000));
  ASSERT_EQ(atKeyDown.size(), 1u);
  EXPECT_LT(atKeyDown[0].thread, 0) << "the thread saw Shift go down";
  EXPECT_EQ(atKeyDown[0].keyboard & 0x8000, 0) << "the keyboard has it up already";
  EXPECT_EQ(Typed(desk), u"A");
  // The low bit of GetAsyncKeyState: pressed since the last ask, once.
  EXPECT_EQ(GetAsyncKeyState('A'), 1);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  // A thread sets its own state only.
  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_EQ(desk.Run([] { return static_cast<LRESULT>(GetKeyState(VK_CONTROL)); }), 0);
  // Attached, the two threads share one key state; detached, each has its own again.
  DWORD deskThread = GetWindowThreadProcessId(desk.First(), nullptr);
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), deskThread, TRUE));
  EXPECT_EQ(desk.Run([] { return static_cast<LRESULT>(GetKeyState(VK_CONTROL)); }), 0) << "it takes the other's";
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_LT(desk.Run([] { return static_cast<LRESULT>(GetKeyState(VK_CONTROL)); }), 0);
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), deskThread, FALSE));
  keys[VK_CONTROL] = 0;
  ASSERT_TRUE(SetKeyboardState(keys));
  EXPECT_LT(desk.Run([] { return static_cast<LRESULT>(GetKeyState(VK_CONTROL)); }), 0) << "no longer shared";
  ASSERT_TRUE(desk.Run([&] { return SetKeyboardState(keys); }));
  EXPECT_EQ(MapVirtualKeyW('A', MAPVK_VK_TO_CHAR), static_cast<UINT>('A'));
  EXPECT_EQ(MapVirtualKeyW(0x2A, MAPVK_VSC_TO_VK), VK_SHIFT);
  EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK_EX), VK_RSHIFT);
}

const std::set<UINT> kCommands{WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE, WM_CLOSE};

// A borderless window moved by a press on its body, as skinned windows move: WM_SYSCOMMAND
// SC_MOVE | HTCAPTION from the press, then the window follows the pointer until the release, or
// goes back where it was on Esc.
TEST_F(InputTest, ASystemMoveFollowsThePointerUntilTheReleaseAndEscPutsItBack) {
  Desk desk(kCommands, [](Desk& d) { d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}); });
  desk.SetAnswer([](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_LBUTTONDOWN) return std::nullopt;
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    return 0;
  });
  ASSERT_TRUE(user.Drag(POINT{150, 150}, POINT{250, 180})) << user.LastError();
  RECT moved{};
  GetWindowRect(desk.First(), &moved);
  EXPECT_EQ(moved.left, 200);
  EXPECT_EQ(moved.top, 130);
  EXPECT_EQ(moved.right, 400);
  EXPECT_EQ(desk.Messages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));

  INPUT shift{};
  shift.type = INPUT_MOUSE;
  shift.mi.dwFlags = MOUSEEVENTF_MOVE;
  shift.mi.dx = 40;
  INPUT escape{};
  escape.type = INPUT_KEYBOARD;
  escape.ki.wVk = VK_ESCAPE;
  INPUT escapeUp = escape;
  escapeUp.ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_TRUE(user.MoveTo(POINT{250, 180}));
  ULONGLONG last = platform::win32::user32::InjectInput(
      {Button(MOUSEEVENTF_LEFTDOWN, 0), shift, escape, escapeUp, Button(MOUSEEVENTF_LEFTUP, 0)});
  ASSERT_TRUE(platform::win32::user32::WaitInputFinished(last, 60000));
  RECT back{};
  GetWindowRect(desk.First(), &back);
  EXPECT_EQ(back.left, 200);
  EXPECT_EQ(back.top, 130);
}

TEST_F(InputTest, AltF4AsksTheTopLevelWindowToClose) {
  Desk desk(kCommands, [](Desk& d) {
    HWND top = d.Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
    d.Make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, top);
  });
  desk.SetAnswer([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_CLOSE) return 0;  // kept open: the test reads what it was told
    return std::nullopt;
  });
  ASSERT_TRUE(user.Click(POINT{130, 130})) << user.LastError();  // activates the window, focus on the child
  desk.Run([&] { SetFocus(FindWindowExW(desk.First(), nullptr, nullptr, nullptr)); return LRESULT{0}; });
  ASSERT_TRUE(user.KeyChord("Alt+F4")) << user.LastError();
  std::vector<Seen> commands = desk.Log(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].hwnd, desk.First());
  EXPECT_EQ(commands[0].wParam & 0xFFF0, SC_CLOSE);
  ASSERT_EQ(desk.Log(WM_CLOSE).size(), 1u);
  EXPECT_EQ(desk.Log(WM_CLOSE)[0].hwnd, desk.First());
}

}  // namespace
