#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/base/verifier.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_icons.h"

using namespace user32_test;

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

WNDCLASSW PlainClass(const WCHAR* name) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = name;
  return wc;
}

TEST(WindowClassTest, RegistrationByNameInstanceAndAtom) {
  WNDCLASSW wc = PlainClass(u"RegisteredClass");
  ATOM atom = RegisterClassW(&wc);
  ASSERT_GE(atom, 0xC000);

  WNDCLASSW sameNameOtherCase = PlainClass(u"REGISTEREDclass");
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&sameNameOtherCase), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  // The same name under another module instance is another class.
  WNDCLASSW otherInstance = PlainClass(u"RegisteredClass");
  otherInstance.hInstance = reinterpret_cast<HINSTANCE>(0x400000);
  EXPECT_EQ(RegisterClassW(&otherInstance), atom);
  EXPECT_TRUE(UnregisterClassW(u"RegisteredClass", otherInstance.hInstance));

  HWND hwnd = CreateWindowExW(0, MAKEINTATOM(atom), u"t", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  WCHAR name[64];
  EXPECT_EQ(GetClassNameW(hwnd, name, 64), 15);
  EXPECT_EQ(std::u16string(name), u"RegisteredClass");
  EXPECT_EQ(GetClassNameW(hwnd, name, 5), 4);
  EXPECT_EQ(std::u16string(name), u"Regi");

  EXPECT_FALSE(UnregisterClassW(u"RegisteredClass", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassW(u"registeredclass", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"RegisteredClass", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

  EXPECT_EQ(CreateWindowExW(0, u"RegisteredClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(WindowClassTest, UnusableClassesAreRefused) {
  struct Case {
    const char* what;
    WNDCLASSEXW wc;
  };
  auto base = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"Refused";
    return wc;
  };
  std::vector<Case> cases;
  cases.push_back({"wrong size", base()});
  cases.back().wc.cbSize = sizeof(WNDCLASSW);
  cases.push_back({"no procedure", base()});
  cases.back().wc.lpfnWndProc = nullptr;
  cases.push_back({"no name", base()});
  cases.back().wc.lpszClassName = nullptr;
  cases.push_back({"empty name", base()});
  cases.back().wc.lpszClassName = u"";
  cases.push_back({"negative extra bytes", base()});
  cases.back().wc.cbWndExtra = -1;
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(RegisterClassExW(&c.wc), 0) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
  }
}

// Records every message a window receives.
struct Recorder {
  std::vector<std::pair<HWND, UINT>> seen;
  LRESULT ncCreateAnswer = TRUE;
  LRESULT createAnswer = 0;
  LPVOID createParam = nullptr;
  Handler handler = [this](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    seen.emplace_back(hwnd, message);
    if (message == WM_NCCREATE && ncCreateAnswer == FALSE) return FALSE;
    if (message == WM_CREATE) {
      createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
      return createAnswer;
    }
    return std::nullopt;
  };
  std::vector<UINT> MessagesOf(HWND hwnd) const {
    std::vector<UINT> result;
    for (auto [h, m] : seen) {
      if (h == hwnd) result.push_back(m);
    }
    return result;
  }
};

TEST(WindowTest, CreationAndDestructionMessages) {
  Recorder r;
  HWND hwnd = MakeWindow(&r.handler, u"Title");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(r.createParam, &r.handler);
  EXPECT_EQ(r.MessagesOf(hwnd), (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
  WCHAR text[16];
  EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Title");

  r.seen.clear();
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(r.MessagesOf(hwnd), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowTest, CreationFailsWhenTheProcedureRefuses) {
  struct Case {
    LRESULT ncCreate;  // TRUE: the default procedure answers
    LRESULT create;
    std::vector<UINT> expected;
  };
  const Case cases[] = {
      {FALSE, 0, {WM_NCCREATE, WM_NCDESTROY}},
      {TRUE, -1, {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.ncCreateAnswer = c.ncCreate;
    r.createAnswer = c.create;
    EXPECT_EQ(MakeWindow(&r.handler), nullptr);
    ASSERT_FALSE(r.seen.empty());
    HWND attempted = r.seen.front().first;
    EXPECT_EQ(r.MessagesOf(attempted), c.expected);
    EXPECT_FALSE(IsWindow(attempted));
  }
}

TEST(WindowTest, OwnedWindowsAreDestroyedFirst) {
  Recorder r;
  HWND owner = MakeWindow(&r.handler);
  HWND owned = MakeWindow(&r.handler, u"", owner);
  HWND child = MakeWindow(&r.handler, u"", owner, WS_CHILD);
  ASSERT_TRUE(owner && owned && child);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);  // a popup's parent is its owner
  EXPECT_EQ(GetParent(child), owner);
  EXPECT_EQ(GetWindow(child, GW_OWNER), nullptr);
  EXPECT_EQ(GetParent(owner), nullptr);

  r.seen.clear();
  ASSERT_TRUE(DestroyWindow(owner));
  std::vector<std::pair<HWND, UINT>> expected = {
      {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {owner, WM_DESTROY},
      {child, WM_DESTROY}, {child, WM_NCDESTROY}, {owner, WM_NCDESTROY},
  };
  EXPECT_EQ(r.seen, expected);
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(IsWindow(child));
}

TEST(WindowTest, ChildWithoutParentIsRefused) {
  Recorder r;
  EXPECT_EQ(MakeWindow(&r.handler, u"", nullptr, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  EXPECT_TRUE(r.seen.empty());
}

TEST(WindowTest, HandlesAreNeverReused) {
  std::set<HWND> seen;
  for (int i = 0; i < 50; ++i) {
    HWND hwnd = MakeWindow(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(seen.insert(hwnd).second);
    ASSERT_TRUE(DestroyWindow(hwnd));
  }
  for (HWND old : seen) EXPECT_FALSE(IsWindow(old));
}

TEST(WindowTest, WindowLongs) {
  const WCHAR* className = u"ExtraBytesClass";
  WNDCLASSW wc = PlainClass(className);
  wc.cbWndExtra = 16;
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0x80, className, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE), 0x80);

  struct Case {
    INT index;
    LONG_PTR value;
  };
  const Case cases[] = {{GWLP_USERDATA, 0x1234}, {GWLP_ID, 77}, {GWL_EXSTYLE, 0x8}, {0, -5}, {8, 0x55AA}, {3, 9}};
  for (const Case& c : cases) {
    LONG_PTR before = GetWindowLongPtrW(hwnd, c.index);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, c.index, c.value), before) << c.index;
    EXPECT_EQ(GetWindowLongPtrW(hwnd, c.index), c.value) << c.index;
  }
  for (INT bad : {9, 16, -100}) {
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, bad), 0) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << bad;
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, bad, 1), 0) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << bad;
  }
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  UnregisterClassW(className, nullptr);
}

LRESULT CALLBACK BaseProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return static_cast<LRESULT>(wParam) * 10;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

WNDPROC g_previous = nullptr;
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return CallWindowProcW(g_previous, hwnd, message, wParam + 1, lParam) + 3;
  return CallWindowProcW(g_previous, hwnd, message, wParam, lParam);
}

TEST(WindowTest, SubclassingThroughTheWindowProcedure) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BaseProc;
  wc.lpszClassName = u"SubclassedClass";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, u"SubclassedClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 4, 0), 40);

  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
  EXPECT_EQ(g_previous, BaseProc);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SubclassProc));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 4, 0), 53);  // (4 + 1) * 10 + 3
  // Other messages pass through to the original procedure's default handling.
  EXPECT_TRUE(SetWindowTextW(hwnd, u"sub"));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 3);

  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 4, 0), 40);
  DestroyWindow(hwnd);
  UnregisterClassW(u"SubclassedClass", nullptr);
}

TEST(WindowTest, TextAndVisibility) {
  std::vector<WPARAM> shows;
  Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SHOWWINDOW) shows.push_back(wParam);
    return std::nullopt;
  };
  HWND hwnd = MakeWindow(&handler);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(SetWindowTextW(hwnd, u"Hello there"));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 11);
  WCHAR small[6];
  EXPECT_EQ(GetWindowTextW(hwnd, small, 6), 5);
  EXPECT_EQ(std::u16string(small), u"Hello");

  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));  // answers the previous state
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(ShowWindow(hwnd, SW_SHOWNORMAL));
  EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
  EXPECT_FALSE(ShowWindow(hwnd, SW_HIDE));
  EXPECT_TRUE(UpdateWindow(hwnd));
  EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE, FALSE}));  // only on a change

  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  DestroyWindow(hwnd);
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &process), 0u);
  EXPECT_FALSE(UpdateWindow(hwnd));
}

TEST(WindowTest, CreatedVisibleWindowIsShown) {
  std::vector<WPARAM> shows;
  Handler handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SHOWWINDOW) shows.push_back(wParam);
    return std::nullopt;
  };
  HWND hwnd = MakeWindow(&handler, u"", nullptr, WS_POPUP | WS_VISIBLE);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE}));
  DestroyWindow(hwnd);
}

TEST(WindowTest, DestroyWindowFromAnotherThreadIsRefused) {
  auto owner = WindowThread::Pumping([] { return MakeWindow(nullptr, u"Theirs"); });
  HWND hwnd = owner->Hwnd();
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(hwnd));

  // Its own thread can: WM_CLOSE makes the default procedure destroy it there.
  EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  owner->Quit();
}

TEST(WindowTest, WindowsOfAnEndedThreadAreGone) {
  WindowThread owner([] { return MakeWindow(nullptr); }, [] {});
  HWND hwnd = owner.Hwnd();
  ASSERT_TRUE(IsWindow(hwnd));
  owner.Join();
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostThreadMessageW(owner.ThreadId(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(WindowTest, FindWindowByClassTitleOrBoth) {
  ATOM atomA = EnsureClass(u"FindA");
  ASSERT_NE(EnsureClass(u"FindB"), 0);
  HWND a1 = MakeWindow(nullptr, u"Alpha", nullptr, WS_POPUP, u"FindA");
  HWND b1 = MakeWindow(nullptr, u"Beta", nullptr, WS_POPUP, u"FindB");
  HWND hidden = MakeWindow(nullptr, u"Gamma", HWND_MESSAGE, WS_POPUP, u"FindA");
  HWND gone = MakeWindow(nullptr, u"Delta", nullptr, WS_POPUP, u"FindA");
  DestroyWindow(gone);
  ASSERT_TRUE(a1 && b1 && hidden);

  struct Case {
    const WCHAR* className;
    const WCHAR* title;
    HWND expected;
  };
  const Case cases[] = {
      {u"FindA", nullptr, a1},  {u"finda", u"ALPHA", a1}, {nullptr, u"Beta", b1},  {u"FindB", u"Alpha", nullptr},
      {nullptr, u"Gamma", nullptr}, {nullptr, u"Delta", nullptr}, {u"NoSuchClass", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindowW(c.className, c.title), c.expected)
        << (c.className ? "class" : "-") << " " << (c.title ? "title" : "-");
  }
  EXPECT_EQ(FindWindowW(MAKEINTATOM(atomA), u"Alpha"), a1);
  // Message-only windows are found only where they live.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"FindA", u"Gamma"), hidden);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, hidden, u"FindA", nullptr), nullptr);
  for (HWND hwnd : {a1, b1, hidden}) DestroyWindow(hwnd);
  UnregisterClassW(u"FindA", nullptr);
  UnregisterClassW(u"FindB", nullptr);
}

TEST(WindowTest, RegisteredMessages) {
  UINT first = RegisterWindowMessageW(u"TestUpdate");
  EXPECT_GE(first, 0xC000u);
  EXPECT_LE(first, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"TestUpdate"), first);
  EXPECT_EQ(RegisterWindowMessageW(u"testupdate"), first);
  EXPECT_NE(RegisterWindowMessageW(u"TestArrival"), first);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::u16string tooLong(256, u'x');
  EXPECT_EQ(RegisterWindowMessageW(tooLong.c_str()), 0u);
}

}  // namespace

namespace {

TEST(WindowStrictnessTest, CallsThatWouldHangOrCrashFailLoudly) {
  auto other = WindowThread::Pumping([] { return MakeWindow(nullptr); });
  HWND own = MakeWindow(nullptr);
  {
    platform::ScopedVerifierCapture capture;
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, other->Hwnd(), 0, 0), -1);
    EXPECT_TRUE(capture.Saw("window of another thread"));
    capture.Clear();
    EXPECT_EQ(SetWindowLongPtrW(own, GWLP_WNDPROC, 0), 0);
    EXPECT_TRUE(capture.Saw("null procedure"));
  }
  // The procedure is still there.
  EXPECT_EQ(GetWindowLongPtrW(own, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(HandlerProc));
  DestroyWindow(own);
  other->Quit();
}

}  // namespace

namespace {

TEST(WindowIconTest, DefWindowProcKeepsABigAndASmallIcon) {
  user32_test::Handler none;
  HWND hwnd = user32_test::MakeWindow(&none);
  HICON big = reinterpret_cast<HICON>(0x1230);
  HICON small = reinterpret_cast<HICON>(0x4560);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0), 0);
  EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big)) << "the big one stands in";
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big)) << "the replaced icon comes back";
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
  DestroyWindow(hwnd);
}

}  // namespace
