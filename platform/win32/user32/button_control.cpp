#include "button_control.h"

#include "control_classes.h"
#include "dialog.h"
#include "dialog_navigation.h"
#include "input_types.h"
#include "mouse_input.h"
#include "window.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

// After the font: the BST_ state bits.
constexpr INT kStateOffset = kControlExtraBytes;

DWORD KindOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

WPARAM StateOf(HWND hwnd) { return static_cast<WPARAM>(GetWindowLongPtrW(hwnd, kStateOffset)); }
void SetState(HWND hwnd, WPARAM state) { SetWindowLongPtrW(hwnd, kStateOffset, static_cast<LONG_PTR>(state)); }
void ChangeState(HWND hwnd, WPARAM clear, WPARAM set) { SetState(hwnd, (StateOf(hwnd) & ~clear) | set); }

bool IsCheckable(DWORD kind) {
  switch (kind) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON: return true;
    default: return false;
  }
}
bool IsThreeState(DWORD kind) { return kind == BS_3STATE || kind == BS_AUTO3STATE; }

constexpr WPARAM kCheckBits = BST_CHECKED | BST_INDETERMINATE;

void SetCheck(HWND hwnd, WPARAM check) {
  DWORD kind = KindOf(hwnd);
  if (!IsCheckable(kind)) return;
  if (check == BST_INDETERMINATE && !IsThreeState(kind)) check = BST_CHECKED;
  ChangeState(hwnd, kCheckBits, check & kCheckBits);
}

WPARAM CheckOf(HWND hwnd) { return IsCheckable(KindOf(hwnd)) ? StateOf(hwnd) & kCheckBits : BST_UNCHECKED; }

void CheckAloneInGroup(HWND hwnd) {
  for (HWND member : DialogGroupOf(hwnd)) {
    bool radio = (SendMessageW(member, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
    if (member != hwnd && radio && KindOf(member) == BS_AUTORADIOBUTTON) {
      SendMessageW(member, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  SetCheck(hwnd, BST_CHECKED);
}

// What a click does before the parent hears of it.
void Click(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  switch (KindOf(hwnd)) {
    case BS_AUTOCHECKBOX: SetCheck(hwnd, CheckOf(hwnd) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED); break;
    case BS_AUTO3STATE: SetCheck(hwnd, (CheckOf(hwnd) + 1) % 3); break;
    case BS_AUTORADIOBUTTON: CheckAloneInGroup(hwnd); break;
    default: break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

LRESULT DialogCode(DWORD kind) {
  switch (kind) {
    case BS_PUSHBUTTON:
    case BS_PUSHBOX:
    case BS_OWNERDRAW:
    case BS_USERBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
  }
}

void SetKind(HWND hwnd, WPARAM kind) {
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD changed = (style & ~BS_TYPEMASK) | (static_cast<DWORD>(kind) & BS_TYPEMASK);
  if (changed != style) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
}

void Press(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  ChangeState(hwnd, 0, BST_PUSHED);
}

// Releases a pushed button; a click when it is released where it was pressed.
void Release(HWND hwnd, bool clicks) {
  if ((StateOf(hwnd) & BST_PUSHED) == 0) return;
  ChangeState(hwnd, BST_PUSHED, 0);
  if (clicks) Click(hwnd);
}

bool InsideClient(HWND hwnd, LPARAM lParam) {
  RECT client{};
  GetClientRect(hwnd, &client);
  auto x = static_cast<SHORT>(LOWORD(lParam));
  auto y = static_cast<SHORT>(HIWORD(lParam));
  return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

LRESULT MouseMessage(HWND hwnd, UINT message, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    SetFocus(hwnd);
    SetCapture(hwnd);
    Press(hwnd);
    return 0;
  }
  bool captured = GetCapture() == hwnd;
  if (captured) ReleaseCapture();
  Release(hwnd, captured && InsideClient(hwnd, lParam));
  return 0;
}

}  // namespace

LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT answer = 0;
  if (HandleControlFont(hwnd, message, wParam, &answer)) return answer;
  DWORD kind = KindOf(hwnd);
  switch (message) {
    case WM_GETDLGCODE: return DialogCode(kind);
    case WM_NCHITTEST:
      if (kind == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case BM_GETCHECK: return static_cast<LRESULT>(CheckOf(hwnd));
    case BM_SETCHECK: SetCheck(hwnd, wParam); return 0;
    case BM_GETSTATE: return static_cast<LRESULT>(StateOf(hwnd));
    case BM_SETSTATE: ChangeState(hwnd, BST_PUSHED, wParam != 0 ? BST_PUSHED : 0); return 0;
    case BM_SETSTYLE: SetKind(hwnd, wParam); return 0;
    case BM_CLICK: Click(hwnd); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
      if (kind == BS_GROUPBOX) break;
      return MouseMessage(hwnd, message, lParam);
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && kind != BS_GROUPBOX) Press(hwnd);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE) Release(hwnd, true);
      return 0;
    case WM_CHAR: return 0;
    case WM_SETFOCUS: ChangeState(hwnd, 0, BST_FOCUS); return 0;
    case WM_KILLFOCUS:
      ChangeState(hwnd, BST_FOCUS, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      Release(hwnd, false);
      return 0;
    case WM_ENABLE:
      if (wParam == 0) Release(hwnd, false);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace platform::win32::user32
