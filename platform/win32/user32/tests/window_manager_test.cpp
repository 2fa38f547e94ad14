// The window manager's first layer on one thread: the message sequences of creation, showing,
// moving, sizing, minimising and maximising, activation and destruction, as a window procedure
// records them; geometry, z-order and the tree.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/processes.h"
#include "platform/win32/kernel32/processes_control.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_class.h"
#include "platform/win32/user32/window_messages.h"
#include "platform/win32/user32/tests/window_test_support.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT message;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.hwnd << ", 0x" << std::hex << s.message << std::dec << "}";
}

const std::set<UINT> kSequenceMessages{
    WM_GETMINMAXINFO, WM_NCCREATE,     WM_NCCALCSIZE,  WM_CREATE,        WM_SHOWWINDOW,   WM_WINDOWPOSCHANGING,
    WM_WINDOWPOSCHANGED, WM_MOVE,      WM_SIZE,        WM_ACTIVATEAPP,   WM_NCACTIVATE,   WM_ACTIVATE,
    WM_SETFOCUS,      WM_KILLFOCUS,    WM_DESTROY,     WM_NCDESTROY,     WM_PARENTNOTIFY, WM_STYLECHANGING,
    WM_STYLECHANGED,  WM_ENABLE};

// What the windows of the sequence class received, and how a test answers: a test window
// procedure that records from the very first message (WM_GETMINMAXINFO comes before WM_NCCREATE).
struct Log {
  std::vector<Seen> seen;
  std::vector<MSG> full;  // with the parameters
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;
  void Clear() {
    seen.clear();
    full.clear();
  }
  const MSG* Find(HWND hwnd, UINT message) const {
    for (const MSG& m : full) {
      if (m.hwnd == hwnd && m.message == message) return &m;
    }
    return nullptr;
  }
};

Log* g_log = nullptr;

LRESULT CALLBACK SequenceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_log != nullptr && kSequenceMessages.count(message) != 0) {
    g_log->seen.push_back(Seen{hwnd, message});
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    if (message == WM_WINDOWPOSCHANGED) m.time = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
    g_log->full.push_back(m);
  }
  if (g_log != nullptr && g_log->answer) {
    if (std::optional<LRESULT> answer = g_log->answer(hwnd, message, wParam, lParam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

constexpr const WCHAR* kSequenceClass = u"SequenceClass";

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SequenceProc;
    wc.lpszClassName = kSequenceClass;
    RegisterClassW(&wc);
    g_log = &log_;
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (IsWindow(*it)) DestroyWindow(*it);
    }
    g_log = nullptr;
  }
  HWND Make(DWORD style, INT x, INT y, INT cx, INT cy, HWND parent = nullptr, DWORD exStyle = 0, INT id = 0) {
    HWND hwnd = CreateWindowExW(exStyle, kSequenceClass, u"", style, x, y, cx, cy, parent,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    made_.push_back(hwnd);
    return hwnd;
  }
  static RECT WindowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
  }
  static RECT ClientRect(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
  }

  Log log_;
  std::vector<HWND> made_;
};

using user32_test::Same;

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// ---- creation ----

TEST_F(WindowManagerTest, CreationSequences) {
  HWND overlapped = Make(WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{overlapped, WM_GETMINMAXINFO},
                                          {overlapped, WM_NCCREATE},
                                          {overlapped, WM_NCCALCSIZE},
                                          {overlapped, WM_CREATE}}));
  log_.Clear();
  HWND popup = Make(WS_POPUP, 0, 0, 50, 50);
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{popup, WM_NCCREATE}, {popup, WM_NCCALCSIZE}, {popup, WM_CREATE}}));
  log_.Clear();
  HWND child = Make(WS_CHILD, 5, 6, 20, 10, popup, 0, 42);
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{child, WM_NCCREATE},
                                          {child, WM_NCCALCSIZE},
                                          {child, WM_CREATE},
                                          {child, WM_SIZE},
                                          {child, WM_MOVE},
                                          {popup, WM_PARENTNOTIFY}}));
  const MSG* notify = log_.Find(popup, WM_PARENTNOTIFY);
  ASSERT_NE(notify, nullptr);
  EXPECT_EQ(notify->wParam, MAKEWPARAM(WM_CREATE, 42));
  EXPECT_EQ(notify->lParam, reinterpret_cast<LPARAM>(child));
  EXPECT_EQ(log_.Find(child, WM_SIZE)->lParam, MAKELPARAM(20, 10));
  EXPECT_EQ(log_.Find(child, WM_MOVE)->lParam, MAKELPARAM(5, 6));

  log_.Clear();
  HWND quiet = Make(WS_CHILD, 0, 0, 1, 1, popup, WS_EX_NOPARENTNOTIFY);
  EXPECT_EQ(log_.Find(popup, WM_PARENTNOTIFY), nullptr);
  // A grandchild's creation goes up to every ancestor that lets its parent hear.
  log_.Clear();
  HWND grandchild = Make(WS_CHILD, 0, 0, 1, 1, child, 0, 7);
  EXPECT_NE(log_.Find(child, WM_PARENTNOTIFY), nullptr);
  EXPECT_NE(log_.Find(popup, WM_PARENTNOTIFY), nullptr);
  log_.Clear();
  Make(WS_CHILD, 0, 0, 1, 1, quiet);
  EXPECT_EQ(log_.Find(popup, WM_PARENTNOTIFY), nullptr) << "the chain stops at a child with WS_EX_NOPARENTNOTIFY";
  (void)grandchild;
}

TEST_F(WindowManagerTest, VisibleAtCreationShowsWithItsSequence) {
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_GETMINMAXINFO},
                                          {hwnd, WM_NCCREATE},
                                          {hwnd, WM_NCCALCSIZE},
                                          {hwnd, WM_CREATE},
                                          {hwnd, WM_SHOWWINDOW},
                                          {hwnd, WM_WINDOWPOSCHANGING},
                                          {hwnd, WM_ACTIVATEAPP},
                                          {hwnd, WM_NCACTIVATE},
                                          {hwnd, WM_ACTIVATE},
                                          {hwnd, WM_SETFOCUS},
                                          {hwnd, WM_WINDOWPOSCHANGED},
                                          {hwnd, WM_SIZE},
                                          {hwnd, WM_MOVE}}));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_EQ(GetFocus(), hwnd);
}

// ---- geometry ----

TEST_F(WindowManagerTest, NonClientFrameOfEachStyle) {
  struct Case {
    const char* what;
    DWORD style;
    DWORD exStyle;
    BOOL menu;
    RECT expected;  // AdjustWindowRectEx of (0, 0, 100, 100)
  } cases[] = {
      {"overlapped window", WS_OVERLAPPEDWINDOW, 0, FALSE, {-8, -31, 108, 108}},
      {"with a menu bar", WS_OVERLAPPEDWINDOW, 0, TRUE, {-8, -51, 108, 108}},
      {"fixed caption", WS_CAPTION | WS_SYSMENU, 0, FALSE, {-3, -26, 103, 103}},
      {"bordered popup", WS_POPUP | WS_BORDER, 0, FALSE, {-1, -1, 101, 101}},
      {"plain popup", WS_POPUP, 0, FALSE, {0, 0, 100, 100}},
      {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, FALSE, {-2, -2, 102, 102}},
      {"modal frame", WS_POPUP, WS_EX_DLGMODALFRAME, FALSE, {-3, -3, 103, 103}},
      {"thick frame popup", WS_POPUP | WS_THICKFRAME, 0, FALSE, {-8, -8, 108, 108}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 100, 100};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle)) << c.what;
    EXPECT_TRUE(Same(r, c.expected)) << c.what << " " << Text(r);
    if (c.menu) continue;
    // A window of the adjusted size has the client area asked for, inside the frame (wide
    // enough for the smallest tracking width of overlapped windows).
    RECT wide{0, 0, 200, 100};
    AdjustWindowRectEx(&wide, c.style, FALSE, c.exStyle);
    HWND hwnd = Make(c.style, 200, 100, wide.right - wide.left, wide.bottom - wide.top, nullptr, c.exStyle);
    EXPECT_TRUE(Same(ClientRect(hwnd), RECT{0, 0, 200, 100})) << c.what << " " << Text(ClientRect(hwnd));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, 200 - c.expected.left) << c.what;
    EXPECT_EQ(origin.y, 100 - c.expected.top) << c.what;
  }
}

TEST_F(WindowManagerTest, SystemMetricsAreThoseOfWindows10At96Dpi) {
  struct Case {
    INT index;
    INT value;
  } cases[] = {{SM_CXSCREEN, 1920},  {SM_CYSCREEN, 1080},   {SM_CYCAPTION, 23},     {SM_CXBORDER, 1},
               {SM_CYBORDER, 1},     {SM_CXFIXEDFRAME, 3},  {SM_CYFIXEDFRAME, 3},   {SM_CXSIZEFRAME, 4},
               {SM_CYSIZEFRAME, 4},  {SM_CXPADDEDBORDER, 4}, {SM_CXMIN, 136},       {SM_CYMIN, 39},
               {SM_CXICON, 32},      {SM_CYICON, 32},       {SM_CXSMICON, 16},      {SM_CYSMICON, 16},
               {SM_CXMINIMIZED, 160}, {SM_CYMINIMIZED, 28}, {SM_CMONITORS, 1},      {SM_CXVSCROLL, 17}};
  for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
}

TEST_F(WindowManagerTest, ChildCoordinatesAndMappings) {
  HWND parent = Make(WS_POPUP | WS_BORDER, 100, 50, 200, 150);
  HWND child = Make(WS_CHILD | WS_BORDER, 10, 20, 50, 40, parent);
  HWND inner = Make(WS_CHILD, 3, 4, 10, 10, child);
  EXPECT_TRUE(Same(WindowRect(child), RECT{111, 71, 161, 111})) << Text(WindowRect(child));
  EXPECT_TRUE(Same(ClientRect(child), RECT{0, 0, 48, 38}));
  EXPECT_TRUE(Same(WindowRect(inner), RECT{115, 76, 125, 86})) << Text(WindowRect(inner));

  POINT p{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 112);
  EXPECT_EQ(p.y, 72);
  ASSERT_TRUE(ScreenToClient(child, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);

  POINT points[2] = {{0, 0}, {5, 5}};
  INT offset = MapWindowPoints(child, parent, points, 2);
  EXPECT_EQ(points[0].x, 11);
  EXPECT_EQ(points[0].y, 21);
  EXPECT_EQ(points[1].x, 16);
  EXPECT_EQ(offset, MAKELONG(11, 21));
  MapWindowPoints(parent, nullptr, points, 1);
  EXPECT_EQ(points[0].x, 112);
  EXPECT_EQ(points[0].y, 72);

  // Moving the parent carries its children on the screen; their own coordinates stay.
  ASSERT_TRUE(MoveWindow(parent, 0, 0, 200, 150, TRUE));
  EXPECT_TRUE(Same(WindowRect(child), RECT{11, 21, 61, 61})) << Text(WindowRect(child));
}

TEST_F(WindowManagerTest, ProcedureChoosesItsClientArea) {
  log_.answer = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_NCCALCSIZE) return std::nullopt;
    RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
    r->top += 10;  // a custom frame: ten units at the top only
    return 0;
  };
  HWND hwnd = Make(WS_POPUP, 0, 0, 100, 100);
  EXPECT_TRUE(Same(ClientRect(hwnd), RECT{0, 0, 100, 90}));
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(Same(ClientRect(hwnd), RECT{0, 0, 100, 40}));
}

TEST_F(WindowManagerTest, DefaultPositionAndSizeOfOverlappedWindows) {
  HWND first = Make(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
  HWND second = Make(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
  RECT a = WindowRect(first);
  RECT b = WindowRect(second);
  EXPECT_EQ(a.right - a.left, 1440);
  EXPECT_EQ(a.bottom - a.top, 810);
  EXPECT_GT(b.left, a.left) << "default positions cascade";
  EXPECT_GT(b.top, a.top);
  HWND popup = Make(WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  EXPECT_TRUE(Same(WindowRect(popup), RECT{0, 0, 0, 0}));
}

// ---- showing ----

TEST_F(WindowManagerTest, ShowAndHideSequences) {
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  HWND child = Make(WS_CHILD, 0, 0, 10, 10, hwnd);
  log_.Clear();
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW)) << "it was hidden";
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_SHOWWINDOW},
                                          {hwnd, WM_WINDOWPOSCHANGING},
                                          {hwnd, WM_ACTIVATEAPP},
                                          {hwnd, WM_NCACTIVATE},
                                          {hwnd, WM_ACTIVATE},
                                          {hwnd, WM_SETFOCUS},
                                          {hwnd, WM_WINDOWPOSCHANGED},
                                          {hwnd, WM_SIZE},
                                          {hwnd, WM_MOVE}}));
  EXPECT_EQ(log_.Find(hwnd, WM_SHOWWINDOW)->wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(log_.Find(hwnd, WM_ACTIVATE)->wParam, MAKEWPARAM(WA_ACTIVE, 0));
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->lParam, MAKELPARAM(284, 161));
  EXPECT_EQ(log_.Find(hwnd, WM_MOVE)->lParam, MAKELPARAM(18, 41));
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_FALSE(IsWindowVisible(child)) << "a child is visible only with its ancestors";

  log_.Clear();
  EXPECT_FALSE(ShowWindow(child, SW_SHOW));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{child, WM_SHOWWINDOW}, {child, WM_WINDOWPOSCHANGING}, {child, WM_WINDOWPOSCHANGED}}));
  EXPECT_TRUE(IsWindowVisible(child));

  log_.Clear();
  EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE)) << "it was visible";
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_SHOWWINDOW},
                                          {hwnd, WM_WINDOWPOSCHANGING},
                                          {hwnd, WM_WINDOWPOSCHANGED},
                                          {hwnd, WM_NCACTIVATE},
                                          {hwnd, WM_ACTIVATE},
                                          {hwnd, WM_ACTIVATEAPP},
                                          {hwnd, WM_KILLFOCUS}}));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(ShowWindow(hwnd, SW_HIDE));

  // Shown again without activation: no activation messages, and WM_SIZE / WM_MOVE were had.
  log_.Clear();
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNA));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_SHOWWINDOW}, {hwnd, WM_WINDOWPOSCHANGING}, {hwnd, WM_WINDOWPOSCHANGED}}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowManagerTest, MinimiseMaximiseRestore) {
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
  const RECT normal = WindowRect(hwnd);
  log_.Clear();
  EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_WINDOWPOSCHANGING},
                                          {hwnd, WM_NCCALCSIZE},
                                          {hwnd, WM_WINDOWPOSCHANGED},
                                          {hwnd, WM_MOVE},
                                          {hwnd, WM_SIZE},
                                          {hwnd, WM_NCACTIVATE},
                                          {hwnd, WM_ACTIVATE},
                                          {hwnd, WM_ACTIVATEAPP},
                                          {hwnd, WM_KILLFOCUS}}));
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->wParam, SIZE_MINIMIZED);
  EXPECT_EQ(log_.Find(hwnd, WM_ACTIVATE)->wParam, MAKEWPARAM(WA_INACTIVE, 1)) << "deactivated while minimised";
  EXPECT_NE(log_.Find(hwnd, WM_WINDOWPOSCHANGED)->time & SWP_STATECHANGED, 0u);
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(Same(WindowRect(hwnd), RECT{-32000, -32000, -31840, -31972})) << Text(WindowRect(hwnd));
  RECT client = ClientRect(hwnd);
  EXPECT_TRUE(IsRectEmpty(&client));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_TRUE(Same(placement.rcNormalPosition, normal));

  log_.Clear();
  EXPECT_TRUE(ShowWindow(hwnd, SW_SHOWMAXIMIZED));
  EXPECT_EQ(log_.seen.front(), (Seen{hwnd, WM_GETMINMAXINFO}));
  EXPECT_EQ(log_.seen.back(), (Seen{hwnd, WM_SIZE}));
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->wParam, SIZE_MAXIMIZED);
  EXPECT_TRUE(IsZoomed(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(Same(WindowRect(hwnd), RECT{-8, -8, 1928, 1088})) << Text(WindowRect(hwnd));
  EXPECT_EQ(GetActiveWindow(), hwnd);

  // Minimised from maximised, a restore goes back to maximised; from there to the normal place.
  ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(placement.flags & WPF_RESTORETOMAXIMIZED, WPF_RESTORETOMAXIMIZED);
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(hwnd));
  log_.Clear();
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(hwnd));
  EXPECT_TRUE(Same(WindowRect(hwnd), normal)) << Text(WindowRect(hwnd));
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->wParam, SIZE_RESTORED);
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->lParam, MAKELPARAM(284, 161));

  // SetWindowPlacement: a new normal place, shown minimised.
  placement.length = sizeof placement;
  placement.flags = 0;
  placement.showCmd = SW_SHOWMINIMIZED;
  placement.rcNormalPosition = RECT{50, 60, 450, 360};
  ASSERT_TRUE(SetWindowPlacement(hwnd, &placement));
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_SHOWNORMAL);
  EXPECT_TRUE(Same(WindowRect(hwnd), RECT{50, 60, 450, 360})) << Text(WindowRect(hwnd));
  placement.length = 0;
  EXPECT_FALSE(GetWindowPlacement(hwnd, &placement));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowManagerTest, ShowDefaultIsTheProgramsStartupShowCommand) {
  const std::u16string commandLine = GetCommandLineW();
  platform::win32::SetProgramStart(commandLine, SW_SHOWMINNOACTIVE);
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWDEFAULT));
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(GetActiveWindow(), nullptr) << "shown as the program was told: minimised, not activated";
  platform::win32::SetProgramStart(commandLine, SW_SHOWNORMAL);
}

// ---- moving and sizing ----

TEST_F(WindowManagerTest, MoveAndSizeSequences) {
  HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
  struct Case {
    const char* what;
    INT x, y, cx, cy;
    UINT flags;
    std::vector<UINT> expected;
    RECT rect;
  } cases[] = {
      {"move and size", 20, 30, 400, 300, SWP_NOZORDER,
       {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE},
       {20, 30, 420, 330}},
      {"move only", 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE},
       {40, 50, 440, 350}},
      {"size only", 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER,
       {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE},
       {40, 50, 240, 150}},
      {"below the tracking size", 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER,
       {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE},
       {40, 50, 176, 89}},
      {"no change of the frame, nothing moves", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED},
       {40, 50, 176, 89}},
      {"frame changed", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED},
       {40, 50, 176, 89}},
      {"changing not sent", 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOSENDCHANGING,
       {WM_WINDOWPOSCHANGED, WM_MOVE},
       {60, 70, 196, 109}},
  };
  for (const Case& c : cases) {
    log_.Clear();
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOACTIVATE)) << c.what;
    std::vector<UINT> messages;
    for (const Seen& s : log_.seen) messages.push_back(s.message);
    EXPECT_EQ(messages, c.expected) << c.what;
    EXPECT_TRUE(Same(WindowRect(hwnd), c.rect)) << c.what << " " << Text(WindowRect(hwnd));
  }
  log_.Clear();
  ASSERT_TRUE(MoveWindow(hwnd, 0, 0, 500, 400, TRUE));
  EXPECT_EQ(log_.Find(hwnd, WM_SIZE)->lParam, MAKELPARAM(484, 361));
  EXPECT_EQ(log_.Find(hwnd, WM_MOVE)->lParam, MAKELPARAM(8, 31));
  // A far edge beyond the coordinate range stays at its end instead of wrapping round.
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, INT32_MAX - 100, 0, 1000, 500, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(WindowRect(hwnd).right, INT32_MAX);
  EXPECT_GE(ClientRect(hwnd).right, 0);
  SetLastError(0);
  EXPECT_FALSE(SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, 0x10000));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WindowManagerTest, ProcedureChangesTheWindowPosAndTheLimits) {
  log_.answer = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_WINDOWPOSCHANGING) {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if ((pos->flags & SWP_NOMOVE) == 0) pos->x = 77;  // it keeps itself at x 77
    }
    if (message == WM_GETMINMAXINFO) {
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = POINT{250, 250};
      return 0;
    }
    return std::nullopt;
  };
  HWND hwnd = Make(WS_POPUP | WS_THICKFRAME, 0, 0, 100, 100);
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 5, 5, 400, 120, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(Same(WindowRect(hwnd), RECT{77, 5, 327, 125})) << Text(WindowRect(hwnd));
}

// ---- activation ----

TEST_F(WindowManagerTest, ActivationBetweenTwoWindows) {
  HWND a = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HWND b = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 200);
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetTopWindow(nullptr), b);
  log_.Clear();
  EXPECT_EQ(SetActiveWindow(a), b);
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{b, WM_NCACTIVATE},
                                          {b, WM_ACTIVATE},
                                          {a, WM_WINDOWPOSCHANGING},
                                          {a, WM_WINDOWPOSCHANGED},
                                          {a, WM_NCACTIVATE},
                                          {a, WM_ACTIVATE},
                                          {b, WM_KILLFOCUS},
                                          {a, WM_SETFOCUS}}));
  EXPECT_EQ(log_.Find(b, WM_ACTIVATE)->wParam, MAKEWPARAM(WA_INACTIVE, 0));
  EXPECT_EQ(log_.Find(b, WM_ACTIVATE)->lParam, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(log_.Find(a, WM_ACTIVATE)->lParam, reinterpret_cast<LPARAM>(b));
  EXPECT_EQ(log_.Find(b, WM_KILLFOCUS)->wParam, reinterpret_cast<WPARAM>(a));
  EXPECT_EQ(log_.Find(a, WM_SETFOCUS)->wParam, reinterpret_cast<WPARAM>(b));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(GetTopWindow(nullptr), a) << "the activated window is stacked on top";

  // Focus on a child of the inactive window activates it first.
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
  log_.Clear();
  EXPECT_EQ(SetFocus(child), a);
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetFocus(), child);
  EXPECT_EQ(log_.seen.back(), (Seen{child, WM_SETFOCUS}));

  // A disabled window loses the focus and hears WM_ENABLE.
  log_.Clear();
  EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{child, WM_KILLFOCUS}, {child, WM_ENABLE}}));
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SetFocus(child), nullptr) << "a disabled window takes no focus";
  EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";
  EXPECT_TRUE(IsWindowEnabled(child));
}

// ---- destruction ----

TEST_F(WindowManagerTest, DestroyOfAParentWithChildrenAndAnOwnedWindow) {
  HWND owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HWND first = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owner, 0, 1);
  HWND second = Make(WS_CHILD, 0, 0, 10, 10, owner, 0, 2);
  HWND grandchild = Make(WS_CHILD, 0, 0, 5, 5, first);
  HWND owned = Make(WS_POPUP, 0, 0, 10, 10, owner);
  ASSERT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetFocus(), owner);

  // A child alone: its parent hears of it first.
  log_.Clear();
  ASSERT_TRUE(DestroyWindow(second));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{owner, WM_PARENTNOTIFY}, {second, WM_DESTROY}, {second, WM_NCDESTROY}}));
  EXPECT_EQ(log_.Find(owner, WM_PARENTNOTIFY)->wParam, MAKEWPARAM(WM_DESTROY, 2));

  log_.Clear();
  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{owner, WM_WINDOWPOSCHANGING},
                                          {owner, WM_WINDOWPOSCHANGED},
                                          {owned, WM_DESTROY},
                                          {owned, WM_NCDESTROY},
                                          {owner, WM_NCACTIVATE},
                                          {owner, WM_ACTIVATE},
                                          {owner, WM_ACTIVATEAPP},
                                          {owner, WM_KILLFOCUS},
                                          {owner, WM_DESTROY},
                                          {first, WM_DESTROY},
                                          {grandchild, WM_DESTROY},
                                          {grandchild, WM_NCDESTROY},
                                          {first, WM_NCDESTROY},
                                          {owner, WM_NCDESTROY}}));
  for (HWND gone : {owner, first, grandchild, owned}) EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowManagerTest, DestroyOfTheActiveWindowActivatesTheNext) {
  HWND other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  HWND active = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  ASSERT_EQ(GetActiveWindow(), active);
  ASSERT_TRUE(DestroyWindow(active));
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(GetFocus(), other);
  EXPECT_EQ(GetForegroundWindow(), other);
}

// ---- z-order and the tree ----

TEST_F(WindowManagerTest, ZOrder) {
  HWND topmost = Make(WS_POPUP, 0, 0, 1, 1, nullptr, WS_EX_TOPMOST);
  HWND owner = Make(WS_POPUP, 0, 0, 1, 1);
  HWND owned = Make(WS_POPUP, 0, 0, 1, 1, owner);
  HWND plain = Make(WS_POPUP, 0, 0, 1, 1);
  auto order = [] {
    std::vector<HWND> windows;
    for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) windows.push_back(h);
    return windows;
  };
  EXPECT_EQ(order(), (std::vector<HWND>{topmost, plain, owned, owner})) << "a new window goes below the topmost";
  EXPECT_EQ(GetWindow(plain, GW_HWNDPREV), topmost);
  EXPECT_EQ(GetWindow(plain, GW_HWNDFIRST), topmost);
  EXPECT_EQ(GetWindow(plain, GW_HWNDLAST), owner);

  struct Case {
    const char* what;
    HWND hwnd;
    HWND after;
    UINT flags;
    std::vector<HWND> expected;
  } cases[] = {
      {"the owner lifts its owned window", owner, HWND_TOP, 0, {topmost, owned, owner, plain}},
      {"an owned window takes its owner along", owned, HWND_BOTTOM, 0, {topmost, plain, owned, owner}},
      {"without its owner", owned, HWND_TOP, SWP_NOOWNERZORDER, {topmost, owned, plain, owner}},
      {"an owned window stays above its owner", owned, HWND_BOTTOM, SWP_NOOWNERZORDER, {topmost, plain, owned, owner}},
      {"below a given window", owner, topmost, 0, {topmost, owned, owner, plain}},
      {"made topmost", plain, HWND_TOPMOST, 0, {plain, topmost, owned, owner}},
      {"topmost no more", plain, HWND_NOTOPMOST, 0, {topmost, plain, owned, owner}},
      {"the bottom ends topmost", topmost, HWND_BOTTOM, 0, {plain, owned, owner, topmost}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetWindowPos(c.hwnd, c.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | c.flags)) << c.what;
    EXPECT_EQ(order(), c.expected) << c.what;
  }
  EXPECT_EQ(GetWindowLongPtrW(topmost, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  SetLastError(0);
  HWND child = Make(WS_CHILD, 0, 0, 1, 1, owner);
  EXPECT_FALSE(SetWindowPos(plain, child, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)) << "not a sibling";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

BOOL Collect(HWND hwnd, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
  return TRUE;
}

TEST_F(WindowManagerTest, TreeOfChildren) {
  HWND root = Make(WS_POPUP, 0, 0, 100, 100);
  HWND a = Make(WS_CHILD, 0, 0, 1, 1, root);
  HWND b = Make(WS_CHILD, 0, 0, 1, 1, root);
  HWND c = Make(WS_CHILD, 0, 0, 1, 1, root);
  HWND a1 = Make(WS_CHILD, 0, 0, 1, 1, a);
  EXPECT_EQ(GetWindow(root, GW_CHILD), a) << "the first child created is the topmost";
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
  ASSERT_TRUE(SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  std::vector<HWND> all;
  EnumChildWindows(root, Collect, reinterpret_cast<LPARAM>(&all));
  EXPECT_EQ(all, (std::vector<HWND>{b, c, a, a1})) << "depth first in z-order";
  ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetTopWindow(root), a);

  EXPECT_EQ(GetAncestor(a1, GA_PARENT), a);
  EXPECT_EQ(GetAncestor(a1, GA_ROOT), root);
  HWND owned = Make(WS_POPUP, 0, 0, 1, 1, a1);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), root) << "the owner is the top-level window above the given parent";
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), root);
  EXPECT_TRUE(IsChild(root, a1));
  EXPECT_FALSE(IsChild(a, b));

  // A new parent: the window keeps its place on the screen.
  ASSERT_TRUE(MoveWindow(a1, 5, 5, 10, 10, FALSE));
  RECT before = WindowRect(a1);
  EXPECT_EQ(SetParent(a1, b), a);
  EXPECT_EQ(GetAncestor(a1, GA_PARENT), b);
  EXPECT_TRUE(Same(WindowRect(a1), before));
  EXPECT_EQ(SetParent(b, a1), nullptr) << "a window cannot go below itself";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- window data ----

WNDPROC g_original = nullptr;
std::vector<std::string>* g_calls = nullptr;

LRESULT CALLBACK Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) g_calls->push_back("subclass");
  return CallWindowProcW(g_original, hwnd, message, wParam, lParam);
}

TEST_F(WindowManagerTest, SubclassSeesMessagesFirst) {
  std::vector<std::string> calls;
  g_calls = &calls;
  HWND hwnd = Make(WS_POPUP, 0, 0, 1, 1);
  log_.answer = [&calls](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) calls.push_back("original");
    return std::nullopt;
  };
  g_original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  EXPECT_EQ(g_original, SequenceProc);
  SendMessageW(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"subclass", "original"}));
}

TEST_F(WindowManagerTest, StyleChangesAreAnnounced) {
  HWND hwnd = Make(WS_POPUP, 0, 0, 1, 1);
  log_.answer = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_STYLECHANGING) reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_BORDER;
    return std::nullopt;
  };
  log_.Clear();
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_SYSMENU)),
            static_cast<LONG_PTR>(WS_POPUP));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{hwnd, WM_STYLECHANGING}, {hwnd, WM_STYLECHANGED}}));
  EXPECT_EQ(log_.Find(hwnd, WM_STYLECHANGING)->wParam, static_cast<WPARAM>(static_cast<LONG_PTR>(GWL_STYLE)));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP | WS_SYSMENU | WS_BORDER))
      << "the procedure's change of styleNew took effect";
}

BOOL CollectProp(HWND, LPCWSTR name, HANDLE value) {
  g_calls->push_back(platform::NarrowUtf16(name) + "=" + std::to_string(reinterpret_cast<ULONG_PTR>(value)));
  return TRUE;
}

TEST_F(WindowManagerTest, Properties) {
  HWND hwnd = Make(WS_POPUP, 0, 0, 1, 1);
  auto handle = [](ULONG_PTR v) { return reinterpret_cast<HANDLE>(v); };
  ASSERT_TRUE(SetPropW(hwnd, u"Colour", handle(7)));
  ASSERT_TRUE(SetPropW(hwnd, MAKEINTATOM(0xC123), handle(9)));
  EXPECT_EQ(GetPropW(hwnd, u"COLOUR"), handle(7)) << "names match without regard to case";
  EXPECT_EQ(GetPropW(hwnd, MAKEINTATOM(0xC123)), handle(9));
  ASSERT_TRUE(SetPropW(hwnd, u"colour", handle(8)));
  std::vector<std::string> seen;
  g_calls = &seen;
  EXPECT_EQ(EnumPropsW(hwnd, CollectProp), TRUE);
  EXPECT_EQ(seen, (std::vector<std::string>{"Colour=8", "#49443=9"}));
  EXPECT_EQ(RemovePropW(hwnd, u"Colour"), handle(8));
  EXPECT_EQ(GetPropW(hwnd, u"Colour"), nullptr);
  EXPECT_EQ(RemovePropW(hwnd, u"Colour"), nullptr);
  EXPECT_EQ(GetPropW(reinterpret_cast<HWND>(0x7777), u"Colour"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// ---- another thread's window ----

// A window on a pumping thread of its own that records which of its messages came on which thread.
class OtherThreadWindow {
 public:
  OtherThreadWindow() {
    thread_ = user32_test::WindowThread::Pumping([this] {
      return user32_test::MakeWindow(&handler_, u"", nullptr, WS_OVERLAPPEDWINDOW);
    });
  }
  ~OtherThreadWindow() { thread_->Quit(); }
  HWND Hwnd() const { return thread_->Hwnd(); }
  DWORD ThreadId() const { return thread_->ThreadId(); }
  std::vector<std::pair<UINT, DWORD>> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<UINT, DWORD>> seen_;
  user32_test::Handler handler_ = [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (kSequenceMessages.count(message) != 0) {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.emplace_back(message, GetCurrentThreadId());
    }
    return std::nullopt;
  };
  std::unique_ptr<user32_test::WindowThread> thread_;
};

TEST_F(WindowManagerTest, AnotherThreadsWindowIsWorkedOnByItsThread) {
  OtherThreadWindow other;
  other.Clear();
  HWND hwnd = other.Hwnd();
  const DWORD owner = other.ThreadId();
  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 30, 40, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(Same(WindowRect(hwnd), RECT{30, 40, 330, 240}));
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNA));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL)),
            static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS));
  std::vector<UINT> messages;
  for (auto [message, thread] : other.Seen()) {
    messages.push_back(message);
    EXPECT_EQ(thread, owner) << "message 0x" << std::hex << message << " ran on another thread";
  }
  EXPECT_EQ(messages, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED,
                                         WM_MOVE, WM_SIZE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                         WM_STYLECHANGING, WM_STYLECHANGED}));
}

TEST_F(WindowManagerTest, ForegroundMovesBetweenThreads) {
  HWND mine = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200);
  OtherThreadWindow other;
  other.Clear();
  ASSERT_EQ(GetForegroundWindow(), mine);
  log_.Clear();
  ASSERT_TRUE(SetForegroundWindow(other.Hwnd()));
  EXPECT_EQ(log_.seen, (std::vector<Seen>{{mine, WM_NCACTIVATE}, {mine, WM_ACTIVATE}, {mine, WM_ACTIVATEAPP}, {mine, WM_KILLFOCUS}}));
  EXPECT_EQ(log_.Find(mine, WM_ACTIVATEAPP)->wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(log_.Find(mine, WM_ACTIVATEAPP)->lParam, static_cast<LPARAM>(other.ThreadId()));
  EXPECT_EQ(GetForegroundWindow(), other.Hwnd());
  EXPECT_EQ(GetActiveWindow(), nullptr) << "this thread let go";
  EXPECT_EQ(GetFocus(), nullptr);
  std::vector<UINT> messages;
  for (auto [message, thread] : other.Seen()) {
    if (message != WM_WINDOWPOSCHANGING && message != WM_WINDOWPOSCHANGED) messages.push_back(message);
  }
  EXPECT_EQ(messages, (std::vector<UINT>{WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
}

}  // namespace
