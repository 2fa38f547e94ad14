// The painting protocol on one thread: update regions, when a retrieval hands out WM_PAINT, what
// RedrawWindow's flags do, BeginPaint's WM_NCPAINT and WM_ERASEBKGND, what showing and sizing
// leave to repaint, the device contexts' clipping, and DefWindowProcW's painting answers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "platform/win32/gdi32/device_context.h"
#include "platform/win32/gdi32/gdi_objects.h"
#include "platform/win32/gdi32/regions.h"
#include "platform/win32/user32/painting.h"
#include "platform/win32/user32/system_colors.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_dc.h"

namespace {

using user32_test::Handler;
using user32_test::MakeWindow;

// A window of the calling thread that records its painting messages as letters (P WM_PAINT,
// N WM_NCPAINT, E WM_ERASEBKGND, C WM_PRINTCLIENT, 0 and 1 WM_USER and WM_USER + 1) and answers
// WM_PAINT with BeginPaint and EndPaint unless told not to validate.
struct PaintWindow {
  std::string seen;
  bool validate = true;
  LRESULT eraseAnswer = 0;
  bool defaultErase = false;
  PAINTSTRUCT lastPaint{};
  Handler handler = [this](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    switch (message) {
      case WM_PAINT:
        seen += 'P';
        if (validate) {
          BeginPaint(hwnd, &lastPaint);
          EndPaint(hwnd, &lastPaint);
        }
        return 0;
      case WM_NCPAINT:
        seen += 'N';
        return 0;
      case WM_ERASEBKGND:
        seen += 'E';
        if (defaultErase) return std::nullopt;
        return eraseAnswer;
      case WM_PRINTCLIENT:
        seen += 'C';
        return 0;
      case WM_USER:
      case WM_USER + 1:
        seen += static_cast<char>('0' + (message - WM_USER));
        return 0;
      default:
        return std::nullopt;
    }
  };
  HWND hwnd = nullptr;

  explicit PaintWindow(DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr, RECT at = {0, 0, 100, 80},
                       const WCHAR* className = user32_test::kClass) {
    hwnd = MakeWindow(&handler, u"", parent, style, className);
    SetWindowPos(hwnd, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    Drain();
    seen.clear();
  }
  ~PaintWindow() { DestroyWindow(hwnd); }

  // Dispatches what the thread's queue hands out; never more than a few rounds, so that a window
  // that never validates cannot hold the test.
  static int Drain(int limit = 8) {
    MSG msg;
    int taken = 0;
    while (taken < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      ++taken;
    }
    return taken;
  }
  RECT Update() const {
    RECT box{};
    GetUpdateRect(hwnd, &box, FALSE);
    return box;
  }
};

// A rectangle as "left,top,right,bottom".
std::string Corners(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(PaintTest, WmPaintComesAfterPostedMessagesOnceWithTheUpdateBox) {
  PaintWindow w;
  RECT a{10, 10, 20, 20};
  RECT b{30, 5, 40, 15};
  ASSERT_TRUE(InvalidateRect(w.hwnd, &a, FALSE));
  ASSERT_TRUE(InvalidateRect(w.hwnd, &b, FALSE));
  PostMessageW(w.hwnd, WM_USER, 0, 0);
  PostMessageW(w.hwnd, WM_USER + 1, 0, 0);
  PaintWindow::Drain();
  EXPECT_EQ(w.seen, "01P");
  EXPECT_EQ(Corners(w.lastPaint.rcPaint), "10,5,40,20");
  EXPECT_FALSE(w.lastPaint.fErase);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "validated by BeginPaint";
}

TEST(PaintTest, AProcedureThatDoesNotValidateKeepsGettingWmPaintUntilValidateRect) {
  PaintWindow w;
  w.validate = false;
  RECT a{0, 0, 10, 10};
  RECT b{50, 50, 60, 60};
  InvalidateRect(w.hwnd, &a, FALSE);
  InvalidateRect(w.hwnd, &b, FALSE);
  EXPECT_EQ(PaintWindow::Drain(3), 3);
  EXPECT_EQ(w.seen, "PPP");
  ValidateRect(w.hwnd, &a);
  EXPECT_EQ(Corners(w.Update()), "50,50,60,60");
  ValidateRect(w.hwnd, nullptr);
  EXPECT_FALSE(GetUpdateRect(w.hwnd, nullptr, FALSE));
  EXPECT_EQ(PaintWindow::Drain(), 0);
  EXPECT_EQ(w.seen, "PPP");
}

TEST(PaintTest, UpdateWindowSendsWmPaintAtOnceAndOnlyWhenSomethingIsInvalid) {
  PaintWindow w;
  EXPECT_TRUE(UpdateWindow(w.hwnd));
  EXPECT_EQ(w.seen, "") << "nothing to update";
  InvalidateRect(w.hwnd, nullptr, TRUE);
  EXPECT_TRUE(UpdateWindow(w.hwnd));
  EXPECT_EQ(w.seen, "EP") << "erased, then WM_PAINT straight to the procedure";
  EXPECT_EQ(Corners(w.lastPaint.rcPaint), "0,0,100,80");
  EXPECT_EQ(PaintWindow::Drain(), 0);
  EXPECT_FALSE(UpdateWindow(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7777))));
}

struct RedrawCase {
  const char* name;
  std::vector<UINT> calls;  // RedrawWindow flags, one call each, on the whole window
  const char* during;       // the messages before the last call returned
  const char* after;        // the messages the queue hands out after it
};

const std::vector<RedrawCase> kRedrawCases = {
    {"invalidate", {RDW_INVALIDATE}, "", "P"},
    {"invalidate erase", {RDW_INVALIDATE | RDW_ERASE}, "", "PE"},
    {"invalidate frame", {RDW_INVALIDATE | RDW_FRAME}, "", "PN"},
    {"erase without invalidate does nothing", {RDW_ERASE}, "", ""},
    {"internal paint", {RDW_INTERNALPAINT}, "", "P"},
    {"internal paint taken back", {RDW_INTERNALPAINT, RDW_NOINTERNALPAINT}, "", ""},
    {"validate", {RDW_INVALIDATE | RDW_ERASE, RDW_VALIDATE}, "", ""},
    {"no erase takes the erase back", {RDW_INVALIDATE | RDW_ERASE, RDW_INVALIDATE | RDW_NOERASE}, "", "P"},
    {"no frame takes the frame back", {RDW_INVALIDATE | RDW_FRAME, RDW_VALIDATE | RDW_NOFRAME}, "", ""},
    {"erase now", {RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW}, "E", "P"},
    {"erase now with frame", {RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ERASENOW}, "NE", "P"},
    {"update now", {RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW}, "EP", ""},
    {"update now, nothing invalid", {RDW_UPDATENOW}, "", ""},
};

TEST(PaintTest, RedrawWindowFlags) {
  for (const RedrawCase& c : kRedrawCases) {
    PaintWindow w;
    for (UINT flags : c.calls) EXPECT_TRUE(RedrawWindow(w.hwnd, nullptr, nullptr, flags)) << c.name;
    EXPECT_EQ(w.seen, c.during) << c.name;
    w.seen.clear();
    PaintWindow::Drain();
    EXPECT_EQ(w.seen, c.after) << c.name;
  }
}

TEST(PaintTest, RedrawWindowRefusesContradictoryAndUnknownFlags) {
  PaintWindow w;
  EXPECT_FALSE(RedrawWindow(w.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_VALIDATE));
  EXPECT_FALSE(RedrawWindow(w.hwnd, nullptr, nullptr, 0x10000));
  EXPECT_FALSE(GetUpdateRect(w.hwnd, nullptr, FALSE));
}

TEST(PaintTest, WmEraseBkgndComesFromBeginPaintOnlyWhenAsked) {
  struct Case {
    BOOL erase;
    LRESULT answer;
    const char* seen;
    BOOL fErase;
  };
  for (const Case& c : {Case{FALSE, 0, "P", FALSE}, Case{TRUE, 0, "PE", TRUE}, Case{TRUE, 1, "PE", FALSE}}) {
    PaintWindow w;
    w.eraseAnswer = c.answer;
    InvalidateRect(w.hwnd, nullptr, c.erase);
    PaintWindow::Drain();
    EXPECT_EQ(w.seen, c.seen) << c.erase << " " << c.answer;
    EXPECT_EQ(w.lastPaint.fErase, c.fErase) << c.erase << " " << c.answer;
  }
}

TEST(PaintTest, DefWindowProcErasesWithTheClassBackground) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = user32_test::HandlerProc;
  wc.lpszClassName = u"PaintBackgroundClass";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
  RegisterClassW(&wc);
  PaintWindow w(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 80}, u"PaintBackgroundClass");
  w.defaultErase = true;
  platform::win32::gdi32::TakeRecordedFills();
  RECT part{10, 10, 30, 20};
  InvalidateRect(w.hwnd, &part, TRUE);
  PaintWindow::Drain();
  EXPECT_EQ(w.seen, "PE");
  EXPECT_FALSE(w.lastPaint.fErase) << "the default procedure erased";
  std::vector<platform::win32::gdi32::FillRecord> fills = platform::win32::gdi32::TakeRecordedFills();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].window, w.hwnd);
  EXPECT_EQ(fills[0].brush, GetSysColorBrush(COLOR_WINDOW));
  EXPECT_EQ(Corners(fills[0].rect), "10,10,30,20") << "the client area, clipped to the update region";
}

TEST(PaintTest, ParentsPaintBeforeChildren) {
  PaintWindow parent;
  PaintWindow child(WS_CHILD | WS_VISIBLE, parent.hwnd, {10, 10, 30, 30});
  std::vector<HWND> order;
  InvalidateRect(child.hwnd, nullptr, FALSE);
  InvalidateRect(parent.hwnd, nullptr, FALSE);
  MSG msg;
  while (order.size() < 4 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) order.push_back(msg.hwnd);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(order, (std::vector<HWND>{parent.hwnd, child.hwnd}));
}

TEST(PaintTest, ClipChildrenDecidesWhetherAParentsInvalidationReachesItsChildren) {
  struct Case {
    DWORD parentStyle;
    UINT flags;
    bool childInvalid;
  };
  const Case cases[] = {
      {0, RDW_INVALIDATE, true},
      {WS_CLIPCHILDREN, RDW_INVALIDATE, false},
      {WS_CLIPCHILDREN, RDW_INVALIDATE | RDW_ALLCHILDREN, true},
      {0, RDW_INVALIDATE | RDW_NOCHILDREN, false},
  };
  for (const Case& c : cases) {
    PaintWindow parent(WS_POPUP | WS_VISIBLE | c.parentStyle);
    PaintWindow child(WS_CHILD | WS_VISIBLE, parent.hwnd, {10, 10, 30, 30});
    RECT corner{0, 0, 15, 15};
    RedrawWindow(parent.hwnd, &corner, nullptr, c.flags);
    RECT box{};
    EXPECT_EQ(GetUpdateRect(child.hwnd, &box, FALSE) != 0, c.childInvalid) << c.parentStyle << " " << c.flags;
    if (c.childInvalid) {
      EXPECT_EQ(Corners(box), "0,0,5,5") << "the child's share, in its client coordinates";
    }
  }
}

TEST(PaintTest, DcClipsToWhatShowsWithClipChildrenAndClipSiblings) {
  PaintWindow parent(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  PaintWindow top(WS_CHILD | WS_VISIBLE, parent.hwnd, {0, 0, 40, 40});
  PaintWindow below(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent.hwnd, {20, 20, 60, 60});
  auto clipKind = [](HWND hwnd) {
    HDC dc = GetDC(hwnd);
    RECT box{};
    INT kind = GetClipBox(dc, &box);
    ReleaseDC(hwnd, dc);
    return kind;
  };
  EXPECT_EQ(clipKind(parent.hwnd), COMPLEXREGION) << "the children are cut out";
  EXPECT_EQ(clipKind(top.hwnd), SIMPLEREGION) << "no clip siblings: the whole child";
  EXPECT_EQ(clipKind(below.hwnd), COMPLEXREGION) << "the sibling above is cut out";
  HDC dc = GetDC(below.hwnd);
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(Corners(box), "0,0,40,40");
  EXPECT_EQ(WindowFromDC(dc), below.hwnd);
  EXPECT_EQ(ReleaseDC(parent.hwnd, dc), 0) << "not that window's DC";
  EXPECT_EQ(ReleaseDC(below.hwnd, dc), 1);
  EXPECT_EQ(ReleaseDC(below.hwnd, dc), 0) << "released already";
}

TEST(PaintTest, HiddenAndMinimisedWindowsDoNotPaint) {
  PaintWindow hidden(WS_POPUP);
  InvalidateRect(hidden.hwnd, nullptr, TRUE);
  EXPECT_FALSE(GetUpdateRect(hidden.hwnd, nullptr, FALSE));
  PaintWindow::Drain();
  EXPECT_EQ(hidden.seen, "");

  PaintWindow w;
  InvalidateRect(w.hwnd, nullptr, TRUE);
  ShowWindow(w.hwnd, SW_HIDE);
  PaintWindow::Drain();
  EXPECT_EQ(w.seen, "") << "hiding forgets what was owed";
  ShowWindow(w.hwnd, SW_SHOWNA);
  PaintWindow::Drain();
  EXPECT_EQ(w.seen, "PNE") << "shown: the whole window, framed and erased";
  EXPECT_EQ(Corners(w.lastPaint.rcPaint), "0,0,100,80");

  PaintWindow overlapped(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ShowWindow(overlapped.hwnd, SW_MINIMIZE);
  PaintWindow::Drain();
  overlapped.seen.clear();
  InvalidateRect(overlapped.hwnd, nullptr, TRUE);
  PaintWindow::Drain();
  EXPECT_EQ(overlapped.seen, "") << "a minimised window has no client area to paint";
  ShowWindow(overlapped.hwnd, SW_RESTORE);
  PaintWindow::Drain();
  EXPECT_EQ(overlapped.seen.substr(0, 1), "P");
}

TEST(PaintTest, SizingInvalidatesTheNewPartOrAllOfItWithRedrawStyles) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = user32_test::HandlerProc;
  wc.lpszClassName = u"PaintRedrawClass";
  wc.style = CS_HREDRAW | CS_VREDRAW;
  RegisterClassW(&wc);
  struct Case {
    const WCHAR* className;
    UINT flags;
    const char* update;  // the update box after sizing 100x80 to 120x80
  };
  const Case cases[] = {
      {user32_test::kClass, 0, "100,0,120,80"},
      {u"PaintRedrawClass", 0, "0,0,120,80"},
      {user32_test::kClass, SWP_NOCOPYBITS, "0,0,120,80"},
      {u"PaintRedrawClass", SWP_NOREDRAW, "0,0,0,0"},
  };
  for (const Case& c : cases) {
    PaintWindow w(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 100, 80}, c.className);
    SetWindowPos(w.hwnd, nullptr, 0, 0, 120, 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | c.flags);
    EXPECT_EQ(Corners(w.Update()), c.update) << c.flags;
    SetWindowPos(w.hwnd, nullptr, 50, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Corners(w.Update()), c.update) << "a move alone keeps the content";
  }
}

TEST(PaintTest, AChildThatMovesExposesItsOldPlaceOnTheParent) {
  PaintWindow parent(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  PaintWindow child(WS_CHILD | WS_VISIBLE, parent.hwnd, {10, 10, 30, 30});
  PaintWindow::Drain();
  SetWindowPos(child.hwnd, nullptr, 20, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(Corners(parent.Update()), "10,10,20,30");
  ShowWindow(child.hwnd, SW_HIDE);
  EXPECT_EQ(Corners(parent.Update()), "10,10,40,30");
}

TEST(PaintTest, DefWindowProcPrintsThroughThePrfFlags) {
  PaintWindow parent;
  PaintWindow child(WS_CHILD | WS_VISIBLE, parent.hwnd, {10, 10, 30, 30});
  PaintWindow hiddenChild(WS_CHILD, parent.hwnd, {40, 10, 60, 30});
  HDC dc = GetDC(parent.hwnd);
  struct Case {
    LPARAM flags;
    const char* parentSeen;
    const char* childSeen;
  };
  const Case cases[] = {
      {PRF_CLIENT, "C", ""},
      {PRF_ERASEBKGND | PRF_CLIENT, "EC", ""},
      {PRF_CLIENT | PRF_CHILDREN, "C", "C"},
      {PRF_CHILDREN | PRF_ERASEBKGND, "E", "E"},
  };
  for (const Case& c : cases) {
    parent.seen.clear();
    child.seen.clear();
    hiddenChild.seen.clear();
    SendMessageW(parent.hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), c.flags);
    EXPECT_EQ(parent.seen, c.parentSeen) << c.flags;
    EXPECT_EQ(child.seen, c.childSeen) << c.flags;
    EXPECT_EQ(hiddenChild.seen, "") << c.flags;
  }
  POINT origin{};
  GetViewportOrgEx(dc, &origin);
  EXPECT_EQ(origin.x, 0) << "the DC's origin is given back";
  ShowWindow(parent.hwnd, SW_HIDE);
  parent.seen.clear();
  SendMessageW(parent.hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CHECKVISIBLE | PRF_CLIENT);
  EXPECT_EQ(parent.seen, "");
  ReleaseDC(parent.hwnd, dc);
}

TEST(PaintTest, DefWindowProcAnswersControlColoursWithSystemBrushes) {
  PaintWindow w;
  HDC dc = GetDC(w.hwnd);
  struct Case {
    UINT message;
    INT brush;
    COLORREF background;
  };
  const Case cases[] = {
      {WM_CTLCOLOREDIT, COLOR_WINDOW, GetSysColor(COLOR_WINDOW)},
      {WM_CTLCOLORLISTBOX, COLOR_WINDOW, GetSysColor(COLOR_WINDOW)},
      {WM_CTLCOLORBTN, COLOR_BTNFACE, GetSysColor(COLOR_BTNFACE)},
      {WM_CTLCOLORSTATIC, COLOR_BTNFACE, GetSysColor(COLOR_BTNFACE)},
      {WM_CTLCOLORDLG, COLOR_BTNFACE, GetSysColor(COLOR_BTNFACE)},
  };
  for (const Case& c : cases) {
    SetBkColor(dc, RGB(1, 1, 1));
    LRESULT brush = SendMessageW(w.hwnd, c.message, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(c.brush)) << c.message;
    EXPECT_EQ(GetBkColor(dc), c.background) << c.message;
    EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT)) << c.message;
  }
  EXPECT_EQ(reinterpret_cast<HBRUSH>(SendMessageW(w.hwnd, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc), 0)),
            GetSysColorBrush(COLOR_SCROLLBAR));
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(GetObjectType(GetSysColorBrush(COLOR_WINDOW)), OBJ_BRUSH) << "the system's brushes stay";
  ReleaseDC(w.hwnd, dc);
}

TEST(PaintTest, InvalidationFromAnotherThreadWakesTheOwnersGetMessage) {
  PaintWindow::Drain();
  std::promise<RECT> painted;
  std::atomic<bool> done{false};
  PAINTSTRUCT paint{};
  Handler handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    BeginPaint(hwnd, &paint);
    EndPaint(hwnd, &paint);
    if (!done.exchange(true)) painted.set_value(paint.rcPaint);
    return 0;
  };
  auto owner = user32_test::WindowThread::Pumping([&] {
    HWND hwnd = MakeWindow(&handler, u"", nullptr, WS_POPUP);
    SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown without any painting owed, so that the one WM_PAINT is the other thread's.
    ShowWindow(hwnd, SW_SHOWNA);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME);
    return hwnd;
  });
  RECT area{5, 6, 7, 8};
  ASSERT_TRUE(InvalidateRect(owner->Hwnd(), &area, FALSE));
  EXPECT_EQ(Corners(painted.get_future().get()), "5,6,7,8");
  PostMessageW(owner->Hwnd(), WM_CLOSE, 0, 0);
  owner->Quit();
}

}  // namespace
