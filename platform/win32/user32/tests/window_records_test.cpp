#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/tests/window_test_support.h"
#include "platform/win32/user32/window_geometry.h"
#include "platform/win32/user32/window_position.h"
#include "platform/win32/user32/window_records.h"
#include "platform/win32/user32/window_station_client.h"
#include "testkit/condition_poll.h"

using namespace user32_test;
using platform::win32::user32::WindowRecord;
using platform::win32::user32::WindowRecords;

namespace {

HWND Handle(ULONG_PTR number) { return reinterpret_cast<HWND>(number); }

WindowRecord RecordOf(HWND hwnd, LONG_PTR userData) {
  WindowRecord record;
  record.hwnd = hwnd;
  record.processId = 7;
  record.threadId = 9;
  record.userData = userData;
  record.style = WS_CHILD | WS_VISIBLE;
  record.exStyle = WS_EX_TOPMOST;
  record.parent = Handle(0x30000);
  record.owner = Handle(0x30002);
  record.window = RECT{-5, 10, 300, 2000};
  record.client = RECT{-4, 12, 299, 1990};
  record.extraSize = 8;
  record.extra[3] = 0x5A;
  return record;
}

// A table of 4 slots: handles 0x20000 and 0x20008 share slot 0, 0x20002 has slot 1. What a
// read-only mapping of the same file reads after each step.
TEST(WindowRecordsTest, OneWindowASlotAndAMappedReaderSeesEachChange) {
  std::unique_ptr<WindowRecords> table = WindowRecords::Create(4);
  ASSERT_NE(table, nullptr);
  std::unique_ptr<WindowRecords> reader = WindowRecords::Map(dup(table->Descriptor()), table->Slots());
  ASSERT_NE(reader, nullptr);
  const HWND first = Handle(0x20000), neighbour = Handle(0x20002), sharing = Handle(0x20008);
  WindowRecord read;
  EXPECT_FALSE(reader->Read(first, &read)) << "an empty table holds nothing";

  EXPECT_TRUE(table->Publish(RecordOf(first, 1)));
  EXPECT_TRUE(table->Publish(RecordOf(neighbour, 2)));
  EXPECT_FALSE(table->Publish(RecordOf(sharing, 3))) << "its slot is the first window's";
  EXPECT_FALSE(reader->Read(sharing, &read)) << "a window not published is asked of the station";
  ASSERT_TRUE(reader->Read(first, &read));
  EXPECT_EQ(read.userData, 1);
  EXPECT_EQ(read.processId, 7u);
  EXPECT_EQ(read.threadId, 9u);
  EXPECT_EQ(read.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  EXPECT_EQ(read.exStyle, static_cast<DWORD>(WS_EX_TOPMOST));
  EXPECT_EQ(read.parent, Handle(0x30000));
  EXPECT_EQ(read.owner, Handle(0x30002));
  EXPECT_TRUE(Same(read.window, RECT{-5, 10, 300, 2000}));
  EXPECT_TRUE(Same(read.client, RECT{-4, 12, 299, 1990}));
  EXPECT_EQ(read.extraSize, 8u);
  EXPECT_EQ(read.extra[3], 0x5A);

  EXPECT_TRUE(table->Publish(RecordOf(first, 4))) << "a window's own slot takes its changes";
  ASSERT_TRUE(reader->Read(first, &read));
  EXPECT_EQ(read.userData, 4);

  table->Withdraw(sharing);
  EXPECT_TRUE(reader->Read(first, &read)) << "withdrawing another window leaves the slot's own";
  table->Withdraw(first);
  EXPECT_FALSE(reader->Read(first, &read));
  ASSERT_TRUE(reader->Read(neighbour, &read)) << "the other slots keep theirs";
  EXPECT_EQ(read.userData, 2);
  EXPECT_TRUE(table->Publish(RecordOf(sharing, 5))) << "the freed slot takes the next window";
  ASSERT_TRUE(reader->Read(sharing, &read));
  EXPECT_EQ(read.userData, 5);
  EXPECT_FALSE(reader->Read(first, &read));
}

TEST(WindowRecordsTest, UnusableTablesAreRefused) {
  EXPECT_EQ(WindowRecords::Create(0), nullptr);
  EXPECT_EQ(WindowRecords::Create(6), nullptr) << "not a power of two";
  std::unique_ptr<WindowRecords> table = WindowRecords::Create(4);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(WindowRecords::Map(dup(table->Descriptor()), 8), nullptr) << "more slots than the file holds";
  EXPECT_EQ(WindowRecords::Map(-1, 4), nullptr);
}

LRESULT CALLBACK AnswerTen(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 10;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK AnswerTwenty(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 20;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// What the window's own thread reads of its window without asking the station follows every
// change another thread makes: its values, window bytes (within the published ones and past
// them), its procedure for the thread's own sends, its client area's size.
TEST(WindowRecordsTest, AWindowsOwnThreadReadsWhatAnotherThreadChangedAtOnce) {
  const WCHAR* className = u"PublishedRecordClass";
  WNDCLASSW wc{};
  wc.lpfnWndProc = AnswerTen;
  wc.lpszClassName = className;
  wc.cbWndExtra = 80;
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, className, u"", WS_POPUP, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 10);

  struct Case {
    INT index;
    LONG_PTR value;
  };
  const Case cases[] = {{GWLP_USERDATA, 0x1234}, {GWLP_ID, 77}, {0, -5}, {56, 0x55AA}, {72, 0x77}};
  std::thread([&] {
    for (const Case& c : cases) SetWindowLongPtrW(hwnd, c.index, c.value);
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AnswerTwenty));
  }).join();
  for (const Case& c : cases) EXPECT_EQ(GetWindowLongPtrW(hwnd, c.index), c.value) << c.index;
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AnswerTwenty));
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 20) << "the procedure another thread set";

  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right, 50);
  EXPECT_EQ(client.bottom, 40);
  ASSERT_TRUE(DestroyWindow(hwnd));
  UnregisterClassW(className, nullptr);
}

// A child of this thread goes with its parent of another thread: its own thread finds it gone at
// once, for its sends, values and client area alike.
TEST(WindowRecordsTest, AChildRemovedWithItsParentOfAnotherThreadIsGoneForItsOwnThread) {
  std::unique_ptr<WindowThread> parentThread = WindowThread::Pumping([] { return MakeWindow(nullptr); });
  HWND parent = parentThread->Hwnd();
  ASSERT_NE(parent, nullptr);
  int calls = 0;
  Handler counting = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_USER) return std::nullopt;
    ++calls;
    return 1;
  };
  HWND child = MakeWindow(&counting, u"", parent, WS_CHILD);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(Send(child, WM_USER), 1);
  // The parent's thread takes WM_CLOSE in its pump and destroys the parent, with the child.
  ASSERT_EQ(Send(parent, WM_CLOSE), 0);
  EXPECT_FALSE(IsWindow(parent));

  EXPECT_FALSE(IsWindow(child));
  SetLastError(0);
  EXPECT_EQ(Send(child, WM_USER), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(calls, 1) << "a window that is gone hears nothing more";
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(child, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  RECT client{};
  EXPECT_FALSE(GetClientRect(child, &client));
  EXPECT_EQ(GetWindowThreadProcessId(child, nullptr), 0u);
  parentThread->Quit();
}

// What a program reads of a window without asking the station, against the station's own answer:
// the styles, parent and owner, the window rectangle and the client area's origin on the screen.
std::string LocalReadsUnlikeTheStation(HWND hwnd) {
  USER_WINDOW_INFO info{};
  USER_WINDOW_PLACE place{};
  if (!platform::win32::user32::QueryWindow(hwnd, &info) || !platform::win32::user32::PlaceOf(hwnd, &place))
    return "no window";
  std::string unlike;
  auto expect = [&](const char* what, LONG_PTR local, LONG_PTR station) {
    if (local != station) unlike += std::string(what) + " ";
  };
  expect("style", GetWindowLongPtrW(hwnd, GWL_STYLE), static_cast<LONG_PTR>(info.style));
  expect("exstyle", GetWindowLongPtrW(hwnd, GWL_EXSTYLE), static_cast<LONG_PTR>(info.exStyle));
  expect("parent-or-owner", GetWindowLongPtrW(hwnd, GWLP_HWNDPARENT),
         reinterpret_cast<LONG_PTR>(info.parent != nullptr ? info.parent : info.owner));
  const HWND parent = info.parent != nullptr ? info.parent : (info.style & WS_POPUP) != 0 ? info.owner : nullptr;
  expect("GetParent", reinterpret_cast<LONG_PTR>(GetParent(hwnd)), reinterpret_cast<LONG_PTR>(parent));
  RECT window{};
  GetWindowRect(hwnd, &window);
  RECT onScreen = place.window;
  OffsetRect(&onScreen, place.origin.x, place.origin.y);
  if (!Same(window, onScreen)) unlike += "window-rect ";
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const POINT stationOrigin = platform::win32::user32::ClientOriginOnScreen(place);
  expect("client-x", origin.x, stationOrigin.x);
  expect("client-y", origin.y, stationOrigin.y);
  RECT client{};
  GetClientRect(hwnd, &client);
  expect("client-width", client.right, place.client.right - place.client.left);
  return unlike;
}

// Every change of a window's styles, parent, owner or place reaches what its program reads
// without a call: a top-level window P with a child C and an owned popup O, a second top-level
// window Q, each step checked on all four.
TEST(WindowRecordsTest, StylesParentsOwnersAndPlacesReadWithoutACallFollowEveryChange) {
  HWND p = MakeWindow(nullptr, u"", nullptr, WS_POPUP | WS_CAPTION);
  HWND q = MakeWindow(nullptr, u"", nullptr, WS_POPUP | WS_BORDER);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  HWND c = MakeWindow(nullptr, u"", p, WS_CHILD | WS_BORDER);
  ASSERT_NE(c, nullptr);
  HWND o = CreateWindowExW(0, kClass, u"", WS_POPUP, 40, 40, 20, 20, p, nullptr, nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"made", [] {}},
      {"shown", [&] { ShowWindow(p, SW_SHOWNOACTIVATE); ShowWindow(c, SW_SHOWNOACTIVATE); }},
      {"topmost, with its owned popup", [&] { SetWindowPos(p, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"not topmost", [&] { SetWindowPos(p, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"parent moved and sized", [&] { SetWindowPos(p, nullptr, 210, 80, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"child moved", [&] { SetWindowPos(c, nullptr, 17, 9, 60, 30, SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"child disabled", [&] { EnableWindow(c, FALSE); }},
      {"child's style set", [&] { SetWindowLongPtrW(c, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_DLGFRAME); }},
      {"child's extended style set", [&] { SetWindowLongPtrW(c, GWL_EXSTYLE, WS_EX_CLIENTEDGE); }},
      {"child moved to the other window", [&] { SetParent(c, q); }},
      {"popup owned by the other window", [&] { SetWindowLongPtrW(o, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(q)); }},
      {"other window moved", [&] { SetWindowPos(q, nullptr, 500, 400, 100, 90, SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"parent minimised", [&] { ShowWindow(p, SW_SHOWMINNOACTIVE); }},
      {"parent restored", [&] { ShowWindow(p, SW_SHOWNOACTIVATE); ShowWindow(p, SW_RESTORE); }},
      {"child hidden", [&] { ShowWindow(c, SW_HIDE); }},
  };
  for (const Step& step : steps) {
    step.change();
    for (HWND hwnd : {p, q, c, o}) EXPECT_EQ(LocalReadsUnlikeTheStation(hwnd), "") << step.name << ", window " << hwnd;
  }
  DestroyWindow(o);
  DestroyWindow(q);
  DestroyWindow(p);
}

// A popup of this thread whose owner's thread ends without destroying it loses its owner, for what
// this thread reads without a call too.
TEST(WindowRecordsTest, APopupWhoseOwnersThreadEndedHasNoOwner) {
  WindowThread ownerThread([] { return MakeWindow(nullptr); }, [] {});
  HWND owner = ownerThread.Hwnd();
  ASSERT_NE(owner, nullptr);
  HWND popup = CreateWindowExW(0, kClass, u"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(GetParent(popup), owner);
  ownerThread.Join();
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return !IsWindow(owner); }, kDeadline));
  EXPECT_EQ(GetParent(popup), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(popup, GWLP_HWNDPARENT), 0);
  EXPECT_EQ(LocalReadsUnlikeTheStation(popup), "");
  DestroyWindow(popup);
}

}  // namespace
