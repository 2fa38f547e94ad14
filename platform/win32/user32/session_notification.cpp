#include "session_notification_control.h"

#include <map>
#include <mutex>
#include <vector>

#include "../../base/winerror.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

struct Registered {
  std::mutex lock;
  std::map<HWND, DWORD> windows;  // window -> NOTIFY_FOR_*
};

Registered& State() {
  static Registered* state = new Registered;
  return *state;
}

bool Wants(DWORD flags, DWORD sessionId) {
  return flags == NOTIFY_FOR_ALL_SESSIONS || sessionId == kConsoleSessionId;
}

std::vector<HWND> RecipientsOf(DWORD sessionId) {
  Registered& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<HWND> recipients;
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    if (!IsWindowHandle(it->first)) {
      it = s.windows.erase(it);
      continue;
    }
    if (Wants(it->second, sessionId)) recipients.push_back(it->first);
    ++it;
  }
  return recipients;
}

SendOutcome SendSessionMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendToWindow(hwnd, message, wParam, lParam, false, false, kSessionAnswerTimeoutMs);
}

}  // namespace

bool SessionNotifications::Register(HWND hwnd, DWORD flags, DWORD* error) {
  if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (!IsWindowHandle(hwnd)) {
    *error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  Registered& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.windows[hwnd] = flags;
  return true;
}

bool SessionNotifications::Unregister(HWND hwnd, DWORD* error) {
  Registered& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.windows.erase(hwnd) == 0) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

void SessionControl::ChangeSession(WPARAM event, DWORD sessionId) {
  for (HWND hwnd : RecipientsOf(sessionId)) {
    SendSessionMessage(hwnd, WM_WTSSESSION_CHANGE, event, static_cast<LPARAM>(sessionId));
  }
}

bool SessionControl::EndSession(LPARAM flags) {
  bool refusable = (flags & ENDSESSION_CRITICAL) == 0;
  std::vector<HWND> agreed;
  bool ends = true;
  for (HWND hwnd : ListWindows(UserListTopLevel)) {
    SendOutcome outcome = SendSessionMessage(hwnd, WM_QUERYENDSESSION, 0, flags);
    if (refusable && outcome.answered && outcome.result == FALSE) {
      ends = false;
      break;
    }
    agreed.push_back(hwnd);
  }
  for (HWND hwnd : agreed) SendSessionMessage(hwnd, WM_ENDSESSION, ends ? TRUE : FALSE, flags);
  return ends;
}

}  // namespace platform::win32::user32
