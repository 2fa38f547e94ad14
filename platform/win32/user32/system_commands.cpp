#include "system_commands.h"

#include "input_types.h"
#include "mouse_input.h"
#include "system_parameters.h"
#include "window.h"
#include "window_geometry.h"
#include "window_messages.h"
#include "window_position.h"
#include "window_tree.h"

namespace platform::win32::user32 {
namespace {

constexpr WPARAM kCommandMask = 0xFFF0;  // the low four bits are the system's own

// The window's rectangle in the coordinates SetWindowPos takes: its parent's client area for a
// child, the screen for a top-level window.
RECT PlacementRect(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(hwnd) : nullptr;
  if (parent != nullptr) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void PlaceAt(HWND hwnd, LONG x, LONG y) {
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Follows the pointer until the button is released (true) or the move is cancelled (false).
bool FollowPointer(HWND hwnd, const RECT& start, POINT from) {
  MSG msg;
  while (GetCapture() == hwnd) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      return true;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      POINT now{};
      GetCursorPos(&now);
      PlaceAt(hwnd, start.left + now.x - from.x, start.top + now.y - from.y);
      if (msg.message == WM_LBUTTONUP) return true;
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

void MoveWithThePointer(HWND hwnd) {
  RECT start = PlacementRect(hwnd);
  POINT from{};
  GetCursorPos(&from);
  SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetCapture(hwnd);
  bool kept = FollowPointer(hwnd, start, from);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!kept && IsWindow(hwnd)) PlaceAt(hwnd, start.left, start.top);
  if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

LRESULT DefaultSysCommand(HWND hwnd, WPARAM command, LPARAM lParam) {
  switch (command & kCommandMask) {
    case SC_CLOSE:
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_MAXIMIZE);
      break;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      break;
    case SC_MOVE:
      MoveWithThePointer(hwnd);
      break;
    case SC_MONITORPOWER:
      ApplyMonitorPower(lParam);
      break;
    default:
      break;
  }
  return 0;
}

bool DefaultSysKeyDown(HWND hwnd, WPARAM key) {
  if (key != VK_F4) return false;
  HWND topLevel = GetAncestor(hwnd, GA_ROOT);
  SendMessageW(topLevel != nullptr ? topLevel : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

}  // namespace platform::win32::user32
