#include "platform/win32/wtsapi32/session_registration.h"

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/user32/session_notification_control.h"
#include "platform/win32/user32/tests/message_recorder.h"

using namespace user32_test;
using platform::win32::user32::kConsoleSessionId;
using platform::win32::user32::SessionControl;

namespace {

const std::set<UINT> kSessionChange{WM_WTSSESSION_CHANGE};

TEST(SessionRegistrationTest, RefusesWhatCannotBeRegistered) {
  MessageRecordingWindow window(kSessionChange);
  struct Case {
    const char* what;
    HWND hwnd;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"no window", reinterpret_cast<HWND>(0x7f00), NOTIFY_FOR_THIS_SESSION, ERROR_INVALID_WINDOW_HANDLE},
      {"unknown flag", window.Hwnd(), 2, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WTSRegisterSessionNotification(c.hwnd, c.flags)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_FALSE(WTSUnRegisterSessionNotification(window.Hwnd()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SessionRegistrationTest, ChangesReachTheWindowsRegisteredForThatSession) {
  MessageRecordingWindow thisSession(kSessionChange), allSessions(kSessionChange), unregistered(kSessionChange);
  MessageRecordingWindow hidden(kSessionChange, HWND_MESSAGE);
  ASSERT_TRUE(WTSRegisterSessionNotification(thisSession.Hwnd(), NOTIFY_FOR_THIS_SESSION));
  ASSERT_TRUE(WTSRegisterSessionNotification(allSessions.Hwnd(), NOTIFY_FOR_ALL_SESSIONS));
  ASSERT_TRUE(WTSRegisterSessionNotification(hidden.Hwnd(), NOTIFY_FOR_THIS_SESSION));
  ASSERT_TRUE(WTSRegisterSessionNotification(unregistered.Hwnd(), NOTIFY_FOR_ALL_SESSIONS));
  ASSERT_TRUE(WTSUnRegisterSessionNotification(unregistered.Hwnd()));

  const DWORD otherSession = kConsoleSessionId + 1;
  SessionControl::ChangeSession(WTS_SESSION_LOCK);
  SessionControl::ChangeSession(WTS_REMOTE_CONNECT, otherSession);
  SessionControl::ChangeSession(WTS_SESSION_UNLOCK);

  const SeenMessage lock{WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, kConsoleSessionId};
  const SeenMessage remote{WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, otherSession};
  const SeenMessage unlock{WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, kConsoleSessionId};
  EXPECT_EQ(thisSession.Seen(), (std::vector<SeenMessage>{lock, unlock}));
  EXPECT_EQ(hidden.Seen(), (std::vector<SeenMessage>{lock, unlock}));
  EXPECT_EQ(allSessions.Seen(), (std::vector<SeenMessage>{lock, remote, unlock}));
  EXPECT_TRUE(unregistered.Seen().empty());
  for (HWND hwnd : {thisSession.Hwnd(), allSessions.Hwnd(), hidden.Hwnd()}) WTSUnRegisterSessionNotification(hwnd);
}

}  // namespace
