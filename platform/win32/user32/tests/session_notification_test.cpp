#include "platform/win32/user32/session_notification_control.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/tests/message_recorder.h"

using namespace user32_test;
using platform::win32::user32::SessionControl;

namespace {

std::vector<SeenMessage> Queried(LPARAM flags) { return {{WM_QUERYENDSESSION, 0, flags}}; }
std::vector<SeenMessage> QueriedAndEnded(LPARAM flags, BOOL ends) {
  return {{WM_QUERYENDSESSION, 0, flags}, {WM_ENDSESSION, static_cast<WPARAM>(ends), flags}};
}

TEST(EndSessionTest, WindowsAreAskedInTurnAndToldTheOutcome) {
  struct Case {
    const char* what;
    LPARAM flags;
    bool secondRefuses;
    bool ends;
    std::vector<SeenMessage> first, second, third;
  } cases[] = {
      {"all agree to a log-off", ENDSESSION_LOGOFF, false, true, QueriedAndEnded(ENDSESSION_LOGOFF, TRUE),
       QueriedAndEnded(ENDSESSION_LOGOFF, TRUE), QueriedAndEnded(ENDSESSION_LOGOFF, TRUE)},
      {"the second refuses a shutdown", 0, true, false, QueriedAndEnded(0, FALSE), Queried(0), {}},
      {"a critical end cannot be refused", ENDSESSION_CRITICAL, true, true,
       QueriedAndEnded(ENDSESSION_CRITICAL, TRUE), QueriedAndEnded(ENDSESSION_CRITICAL, TRUE),
       QueriedAndEnded(ENDSESSION_CRITICAL, TRUE)},
  };
  for (const Case& c : cases) {
    const std::set<UINT> recorded{WM_QUERYENDSESSION, WM_ENDSESSION};
    MessageRecordingWindow first(recorded), second(recorded), third(recorded);
    MessageRecordingWindow messageOnly(recorded, HWND_MESSAGE);
    if (c.secondRefuses) second.Answer(WM_QUERYENDSESSION, FALSE);

    EXPECT_EQ(SessionControl::EndSession(c.flags), c.ends) << c.what;
    EXPECT_EQ(first.Seen(), c.first) << c.what;
    EXPECT_EQ(second.Seen(), c.second) << c.what;
    EXPECT_EQ(third.Seen(), c.third) << c.what;
    EXPECT_TRUE(messageOnly.Seen().empty()) << c.what;
  }
}

}  // namespace
