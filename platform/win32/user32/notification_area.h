// The taskbar's notification area of the computer, kept in its kernel process: the icons programs
// put there with Shell_NotifyIconW, their tips and balloons, and the callback messages that the
// scripted user's clicks on them post to their windows. Nothing is drawn; what an icon shows is
// recorded for tests (and for a screenshot once the taskbar is drawn).
//
// An icon is known by its window and id (hWnd, uID), or by its GUID when it was added with
// NIF_GUID; it belongs to its window: when that window is destroyed the icon goes with it at once
// (Windows leaves a ghost until the mouse passes over it; nothing here could pass over it).
//
// NIM_ADD fails for an icon that is there, NIM_MODIFY, NIM_DELETE, NIM_SETVERSION and NIM_SETFOCUS
// for one that is not. NIM_SETVERSION takes 0, NOTIFYICON_VERSION (3) and NOTIFYICON_VERSION_4.
// A balloon (NIF_INFO with a text) shows at once and posts NIN_BALLOONSHOW; NIF_INFO with an empty
// text takes it down again (NIN_BALLOONHIDE), and so does deleting its icon.
//
// The callback (uCallbackMessage, NIF_MESSAGE) carries, by the icon's version:
//   NOTIFYICON_VERSION_4: wParam the anchor point (x in the low word, y in the high word, screen
//                         coordinates: the icon's centre), lParam MAKELPARAM(event, uID);
//   earlier versions:     wParam uID, lParam the event.
// What each action of the scripted user posts, in order:
//   click          WM_LBUTTONDOWN, WM_LBUTTONUP, and NIN_SELECT from version 3 on;
//   double click   a click, then WM_LBUTTONDBLCLK, WM_LBUTTONUP;
//   right click    WM_RBUTTONDOWN, WM_RBUTTONUP, and WM_CONTEXTMENU from version 3 on;
//   balloon click  NIN_BALLOONUSERCLICK (the balloon goes).
// Icons sit right to left in the order they were added, 24 pixels apart, left of the clock at the
// taskbar's right end; hidden icons (NIS_HIDDEN) take no place.
//
// Restarting the taskbar forgets every icon and posts the registered message "TaskbarCreated" to
// every top-level window, whose programs then add their icons again.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../shell32/notify_icon_types.h"

namespace platform::win32::user32 {

struct NotifyBalloon {
  std::u16string text;
  std::u16string title;
  DWORD flags = 0;
  UINT timeoutMs = 0;
};

// One icon as the recorder keeps it.
struct NotifyIcon {
  HWND hwnd = nullptr;
  UINT id = 0;
  bool hasGuid = false;
  GUID guid{};
  DWORD processId = 0;  // the program that added it
  UINT callbackMessage = 0;  // 0: none (no NIF_MESSAGE yet)
  HICON icon = nullptr;
  std::u16string tip;
  bool showTip = false;
  DWORD state = 0;
  UINT version = 0;
  bool focused = false;  // NIM_SETFOCUS gave it the notification area's focus
  std::optional<NotifyBalloon> balloon;
  POINT anchor{};  // filled in when listed
};

enum class TrayAction { Click, DoubleClick, RightClick, BalloonClick };

// How the scripted user names an icon: its window and id, or its GUID.
struct TrayIconName {
  HWND hwnd = nullptr;
  UINT id = 0;
  const GUID* guid = nullptr;
};

class NotificationArea {
 public:
  static NotificationArea& OfComputer();

  // Shell_NotifyIconW's work on a NOTIFYICONDATAW already checked for its size (`cbSize` says
  // which fields it has) from program `processId`. ERROR_SUCCESS or why it failed.
  DWORD Apply(DWORD message, const NOTIFYICONDATAW& data, DWORD processId);

  // The icons now, in their order, with their anchors.
  std::vector<NotifyIcon> Icons();
  // Posts what the action posts; an empty string when done, else why not.
  std::string Act(const TrayIconName& name, TrayAction action);
  // Forgets every icon and posts "TaskbarCreated" to every top-level window.
  void Restart();

 private:
  NotificationArea() = default;
  struct Callback {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  void PruneLocked();
  NotifyIcon* FindLocked(const NOTIFYICONDATAW& data);
  NotifyIcon* FindLocked(const TrayIconName& name);
  DWORD ModifyLocked(NotifyIcon& icon, const NOTIFYICONDATAW& data, std::vector<Callback>* posts);
  POINT AnchorLocked(const NotifyIcon& icon);
  static Callback CallbackOf(const NotifyIcon& icon, UINT event, POINT anchor);
  static void Post(const std::vector<Callback>& posts);

  std::mutex lock_;
  std::vector<NotifyIcon> icons_;
};

}  // namespace platform::win32::user32
