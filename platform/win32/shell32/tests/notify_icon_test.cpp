// The notification area: icons added, changed and removed with Shell_NotifyIconW, the sizes of
// NOTIFYICONDATAW it accepts, and the callback messages the scripted user's clicks post to the
// icon's window in each version's layout; the taskbar's restart.
#include "platform/win32/shell32/notify_icon.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/tests/message_recorder.h"
#include "platform/win32/user32/window_messages.h"
#include "testkit/condition_poll.h"
#include "testkit/shell_user.h"

namespace {

using tdlink::testing::ActOnTrayIcon;
using tdlink::testing::NotifyIcon;
using tdlink::testing::TrayAction;
using tdlink::testing::TrayIcons;
using user32_test::MessageRecordingWindow;
using user32_test::SeenMessage;

constexpr std::chrono::seconds kDeadline{60};  // a deadline, never a pace
constexpr UINT kCallback = WM_APP + 7;
constexpr UINT kIconId = 42;

NOTIFYICONDATAW Data(HWND hwnd, UINT flags, DWORD size = sizeof(NOTIFYICONDATAW)) {
  NOTIFYICONDATAW data{};
  data.cbSize = size;
  data.hWnd = hwnd;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallback;
  data.hIcon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x1234));
  return data;
}

std::optional<NotifyIcon> IconOf(HWND hwnd, UINT id = kIconId) {
  for (const NotifyIcon& icon : TrayIcons()) {
    if (icon.hwnd == hwnd && icon.id == id) return icon;
  }
  return std::nullopt;
}

std::vector<SeenMessage> WaitForSeen(MessageRecordingWindow& window, size_t count) {
  tdlink::testing::PollUntil([&] { return window.Seen().size() >= count; }, kDeadline);
  return window.Seen();
}

bool SetVersion(HWND hwnd, UINT version) {
  NOTIFYICONDATAW data = Data(hwnd, 0);
  data.uVersion = version;
  return Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
}

TEST(NotifyIconTest, AcceptsTheSizesWindowsAcceptsWithTheFlagsTheirLayoutsHold) {
  MessageRecordingWindow window({});
  struct Case {
    DWORD size;
    UINT flags;
    bool accepted;
  };
  const Case cases[] = {
      {NOTIFYICONDATAW_V1_SIZE, NIF_MESSAGE | NIF_ICON | NIF_TIP, true},
      {NOTIFYICONDATAW_V1_SIZE, NIF_INFO, false},
      {NOTIFYICONDATAW_V2_SIZE, NIF_MESSAGE | NIF_INFO | NIF_STATE, true},
      {NOTIFYICONDATAW_V2_SIZE, NIF_GUID, false},
      {NOTIFYICONDATAW_V3_SIZE, NIF_MESSAGE | NIF_SHOWTIP, true},
      {sizeof(NOTIFYICONDATAW), NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO | NIF_SHOWTIP, true},
      {sizeof(NOTIFYICONDATAW) - 4, NIF_MESSAGE, false},
      {0, NIF_MESSAGE, false},
  };
  for (const Case& c : cases) {
    NOTIFYICONDATAW data = Data(window.Hwnd(), c.flags, c.size);
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &data) != FALSE, c.accepted) << "size " << c.size << " flags " << c.flags;
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  // The first layout's tip is 64 units long, whatever follows it in the caller's memory.
  NOTIFYICONDATAW v1 = Data(window.Hwnd(), NIF_TIP, NOTIFYICONDATAW_V1_SIZE);
  for (int i = 0; i < 127; ++i) v1.szTip[i] = u'x';
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &v1));
  EXPECT_EQ(IconOf(window.Hwnd())->tip.size(), 64u);
}

TEST(NotifyIconTest, AddModifyDeleteKeepWhatTheFlagsSet) {
  MessageRecordingWindow window({});
  NOTIFYICONDATAW data = Data(window.Hwnd(), NIF_MESSAGE | NIF_ICON | NIF_TIP);
  platform::CopyText(data.szTip, 128, u"first tip");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Only the fields the flags name change.
  NOTIFYICONDATAW change = Data(window.Hwnd(), NIF_INFO);
  change.uCallbackMessage = 0;
  platform::CopyText(change.szInfo, 256, u"Copied 3 files");
  platform::CopyText(change.szInfoTitle, 64, u"Link");
  change.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  std::optional<NotifyIcon> icon = IconOf(window.Hwnd());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->tip, u"first tip");
  EXPECT_EQ(icon->callbackMessage, kCallback);
  ASSERT_TRUE(icon->balloon);
  EXPECT_EQ(icon->balloon->text, u"Copied 3 files");
  EXPECT_EQ(icon->balloon->title, u"Link");
  EXPECT_EQ(icon->balloon->flags, NIIF_INFO | NIIF_NOSOUND);

  ASSERT_TRUE(Shell_NotifyIconW(NIM_SETFOCUS, &data));
  EXPECT_TRUE(IconOf(window.Hwnd())->focused);
  data.uVersion = 2;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_SETVERSION, &data));

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(IconOf(window.Hwnd()));
  for (DWORD message : {NIM_MODIFY, NIM_DELETE, NIM_SETVERSION, NIM_SETFOCUS}) {
    EXPECT_FALSE(Shell_NotifyIconW(message, &data)) << message;
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND) << message;
  }
}

TEST(NotifyIconTest, AnIconGoesWithItsWindow) {
  HWND gone = nullptr;
  {
    MessageRecordingWindow window({});
    gone = window.Hwnd();
    NOTIFYICONDATAW data = Data(gone, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    ASSERT_TRUE(IconOf(gone));
  }
  EXPECT_FALSE(IconOf(gone));
  NOTIFYICONDATAW data = Data(gone, NIF_MESSAGE);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(NotifyIconTest, ClicksPostTheCallbackInTheLayoutOfTheIconsVersion) {
  const WORD id = kIconId;
  auto legacy = [&](UINT event) { return SeenMessage{kCallback, id, static_cast<LPARAM>(event)}; };
  struct Case {
    UINT version;
    TrayAction action;
    std::vector<UINT> events;
  };
  const Case cases[] = {
      {0, TrayAction::Click, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {0, TrayAction::DoubleClick, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {0, TrayAction::RightClick, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {NOTIFYICON_VERSION, TrayAction::Click, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
      {NOTIFYICON_VERSION, TrayAction::RightClick, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
      {NOTIFYICON_VERSION_4, TrayAction::Click, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
      {NOTIFYICON_VERSION_4, TrayAction::DoubleClick,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {NOTIFYICON_VERSION_4, TrayAction::RightClick, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
  };
  for (const Case& c : cases) {
    MessageRecordingWindow window({kCallback});
    NOTIFYICONDATAW data = Data(window.Hwnd(), NIF_MESSAGE | NIF_ICON);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    ASSERT_TRUE(SetVersion(window.Hwnd(), c.version));
    POINT anchor = IconOf(window.Hwnd())->anchor;
    ASSERT_EQ(ActOnTrayIcon(window.Hwnd(), kIconId, c.action), "");
    std::vector<SeenMessage> expected;
    for (UINT event : c.events) {
      expected.push_back(c.version == NOTIFYICON_VERSION_4
                             ? SeenMessage{kCallback, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, id)}
                             : legacy(event));
    }
    EXPECT_EQ(WaitForSeen(window, expected.size()), expected) << "version " << c.version;
  }
}

TEST(NotifyIconTest, IconsSitRightToLeftLeftOfTheClockAndHiddenOnesTakeNoPlace) {
  MessageRecordingWindow window({});
  NOTIFYICONDATAW first = Data(window.Hwnd(), NIF_MESSAGE);
  NOTIFYICONDATAW second = Data(window.Hwnd(), NIF_MESSAGE);
  second.uID = kIconId + 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &first));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &second));
  // A 1920x1080 screen with the 40-pixel taskbar: the clock takes 88 pixels, each icon 24.
  EXPECT_EQ(IconOf(window.Hwnd())->anchor.x, 1920 - 88 - 12);
  EXPECT_EQ(IconOf(window.Hwnd())->anchor.y, 1080 - 20);
  EXPECT_EQ(IconOf(window.Hwnd(), kIconId + 1)->anchor.x, 1920 - 88 - 24 - 12);
  first.uFlags = NIF_STATE;
  first.dwState = NIS_HIDDEN;
  first.dwStateMask = NIS_HIDDEN;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &first));
  EXPECT_EQ(IconOf(window.Hwnd(), kIconId + 1)->anchor.x, 1920 - 88 - 12);
  EXPECT_NE(ActOnTrayIcon(window.Hwnd(), kIconId, TrayAction::Click), "");
}

TEST(NotifyIconTest, ABalloonShowsIsClickedOnceAndGoes) {
  MessageRecordingWindow window({kCallback});
  NOTIFYICONDATAW data = Data(window.Hwnd(), NIF_MESSAGE | NIF_INFO);
  platform::CopyText(data.szInfo, 256, u"Connected");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  ASSERT_EQ(ActOnTrayIcon(window.Hwnd(), kIconId, TrayAction::BalloonClick), "");
  EXPECT_NE(ActOnTrayIcon(window.Hwnd(), kIconId, TrayAction::BalloonClick), "");
  EXPECT_FALSE(IconOf(window.Hwnd())->balloon);
  std::vector<SeenMessage> expected{{kCallback, kIconId, NIN_BALLOONSHOW}, {kCallback, kIconId, NIN_BALLOONUSERCLICK}};
  EXPECT_EQ(WaitForSeen(window, 2), expected);
}

TEST(NotifyIconTest, AnIconAddedWithAGuidIsKnownByIt) {
  MessageRecordingWindow window({kCallback});
  const GUID guid{0x1a2b3c4d, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  NOTIFYICONDATAW data = Data(window.Hwnd(), NIF_MESSAGE | NIF_GUID);
  data.guidItem = guid;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  // Another id, the same GUID: the same icon.
  NOTIFYICONDATAW change = Data(window.Hwnd(), NIF_GUID | NIF_TIP);
  change.uID = 99;
  change.guidItem = guid;
  platform::CopyText(change.szTip, 128, u"by guid");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
  EXPECT_EQ(IconOf(window.Hwnd())->tip, u"by guid");
  ASSERT_EQ(ActOnTrayIcon(guid, TrayAction::Click), "");
  EXPECT_EQ(WaitForSeen(window, 2).size(), 2u);
}

TEST(NotifyIconTest, ARestartedTaskbarHoldsNoIconsUntilTheProgramsAddThemAgain) {
  const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  MessageRecordingWindow window({taskbarCreated});
  NOTIFYICONDATAW data = Data(window.Hwnd(), NIF_MESSAGE);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  tdlink::testing::RestartTaskbar();
  EXPECT_FALSE(IconOf(window.Hwnd()));
  ASSERT_EQ(WaitForSeen(window, 1), (std::vector<SeenMessage>{{taskbarCreated, 0, 0}}));
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
  EXPECT_TRUE(IconOf(window.Hwnd()));
}

}  // namespace
