// The scripted user at the shell surface of the computer whose kernel runs in this process: the
// notification area's icons (clicked, their balloons clicked, the taskbar restarted) and the open
// message boxes (read and answered) and the popup menu being tracked (read, an item chosen, or
// dismissed). Each action returns an empty string when it was done, else
// what stopped it, for a test to show; the waits take a deadline in real time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user32/notification_area.h"

namespace tdlink::testing {

// ---- the notification area ----
using platform::win32::user32::NotifyIcon;
using platform::win32::user32::TrayAction;

std::vector<NotifyIcon> TrayIcons();
// The icon (hwnd, id), or the one with `guid`, once it is there; nothing when none has come by the
// deadline.
std::optional<NotifyIcon> WaitForTrayIcon(HWND hwnd, UINT id, std::chrono::milliseconds deadline);
std::string ActOnTrayIcon(HWND hwnd, UINT id, TrayAction action);
std::string ActOnTrayIcon(const GUID& guid, TrayAction action);
// The taskbar starts again: every icon goes and "TaskbarCreated" is posted to every top-level window.
void RestartTaskbar();

// ---- message boxes ----
struct MessageBoxView {
  HWND box = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  HWND owner = nullptr;
  UINT type = 0;
  std::u16string text;
  std::u16string caption;
  std::vector<INT> buttonIds;            // left to right
  std::vector<std::u16string> buttons;   // their captions ("OK", "&Yes", ...)
  INT defaultButton = 0;
};

enum class BoxKey { Enter, Escape };

// The message boxes open on the computer, the oldest first.
std::vector<MessageBoxView> OpenMessageBoxes();
// The first open box of program `processId` (0: of any program) once there is one.
std::optional<MessageBoxView> WaitForMessageBox(std::chrono::milliseconds deadline, DWORD processId = 0);
std::string PressMessageBoxButton(HWND box, INT id);
// By caption: as shown ("&Yes") or without its ampersands ("Yes"), in any case.
std::string PressMessageBoxButton(HWND box, std::u16string_view caption);
// Enter presses the default button; Esc presses Cancel (OK in a box with only OK) and fails in a
// box where it does nothing.
std::string PressMessageBoxKey(HWND box, BoxKey key);

// ---- the tracked popup menu ----
struct MenuItemView {
  std::u16string path;  // the texts on the way, without '&' and accelerators: "File/Open"
  std::u16string text;  // as the item has it: "&Open\tCtrl+O"
  UINT id = 0;
  UINT type = 0;   // MFT_ bits
  UINT state = 0;  // MFS_ bits
  bool hasSubmenu = false;
  std::vector<ULONG> positions;  // on the way, one per level
  bool Grayed() const;
  bool Checked() const;
  bool Separator() const;
};

struct MenuView {
  HWND menuWindow = nullptr;
  HWND owner = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  std::vector<MenuItemView> items;  // depth first
};

enum class MenuDismissal { Escape, ClickOutside };

std::vector<MenuView> TrackedMenus();
std::optional<MenuView> WaitForMenu(std::chrono::milliseconds deadline, DWORD processId = 0);
// Chooses the item at `path` ("Copy", "File/Open"; in any case), or the first one with `id`.
// A grayed item, a separator, a submenu's own item or one that is not there is refused.
std::string ChooseMenuItem(HWND menuWindow, std::u16string_view path);
std::string ChooseMenuItem(HWND menuWindow, UINT id);
std::string DismissMenu(HWND menuWindow, MenuDismissal how);

}  // namespace tdlink::testing
