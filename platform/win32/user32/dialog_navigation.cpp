#include "dialog_navigation.h"

#include <algorithm>
#include <cwctype>
#include <string>

#include "../../base/utf16_text.h"

#include "button_control.h"
#include "dialog.h"
#include "dialog_items.h"
#include "edit_control.h"
#include "input_types.h"
#include "keyboard_input.h"
#include "message_box.h"
#include "static_control.h"
#include "window.h"
#include "window_class.h"
#include "window_messages.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

bool TakesPart(HWND hwnd) {
  DWORD style = StyleOf(hwnd);
  return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

LRESULT DialogCodeOf(HWND hwnd, WPARAM key = 0, const MSG* msg = nullptr) {
  return SendMessageW(hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
}

bool IsPushButton(LRESULT code) { return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

// The first sibling at or after `from` (stepping `forward`, wrapping) that `accepts`; the search
// stops when it comes back to `from`.
template <class Accepts>
HWND StepFrom(const std::vector<HWND>& siblings, size_t from, bool forward, Accepts accepts) {
  size_t count = siblings.size();
  for (size_t step = 1; step <= count; ++step) {
    size_t at = forward ? (from + step) % count : (from + count - step % count) % count;
    if (accepts(siblings[at])) return siblings[at];
  }
  return nullptr;
}

size_t IndexOf(const std::vector<HWND>& siblings, HWND hwnd) {
  return static_cast<size_t>(std::find(siblings.begin(), siblings.end(), hwnd) - siblings.begin());
}

// The character after the text's single '&', folded to upper case; 0 when there is none.
WCHAR MnemonicOf(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return static_cast<WCHAR>(std::towupper(text[i + 1]));
    ++i;
  }
  return 0;
}

std::u16string TextOf(HWND hwnd) {
  WCHAR buffer[256] = {};
  GetWindowTextW(hwnd, buffer, static_cast<INT>(std::size(buffer)));
  return buffer;
}

bool IsStatic(HWND control) {
  WCHAR name[16] = {};
  GetClassNameW(control, name, static_cast<INT>(std::size(name)));
  return CompareTextInsensitive(name, kStaticClass) == 0;
}

bool HasMnemonic(HWND control, WCHAR key) {
  if (!TakesPart(control)) return false;
  LRESULT code = DialogCodeOf(control);
  if ((code & (DLGC_STATIC | DLGC_BUTTON)) == 0) return false;
  if (IsStatic(control) && (StyleOf(control) & SS_NOPREFIX) != 0) return false;
  return MnemonicOf(TextOf(control)) == key;
}

void UseMnemonicControl(HWND dialog, HWND control) {
  LRESULT code = DialogCodeOf(control);
  if ((code & DLGC_BUTTON) == 0) {
    HWND next = GetNextDlgTabItem(dialog, control, FALSE);
    if (next != nullptr) FocusDialogControl(dialog, next);
    return;
  }
  if (!IsPushButton(code)) FocusDialogControl(dialog, control);
  SendMessageW(control, BM_CLICK, 0, 0);
}

bool ActivateMnemonic(HWND dialog, WCHAR character) {
  WCHAR key = static_cast<WCHAR>(std::towupper(character));
  if (key == 0) return false;
  std::vector<HWND> controls = ListWindows(UserListChildren, dialog);
  if (controls.empty()) return false;
  HWND focusChild = DialogChildOf(dialog, GetFocus());
  size_t from = focusChild != nullptr ? IndexOf(controls, focusChild) : controls.size() - 1;
  HWND found = StepFrom(controls, from, true, [key](HWND c) { return HasMnemonic(c, key); });
  if (found == nullptr) return false;
  UseMnemonicControl(dialog, found);
  return true;
}

void PressEnter(HWND dialog, HWND focus) {
  if (focus != nullptr && IsPushButton(DialogCodeOf(focus)) && IsWindowEnabled(focus)) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
    return;
  }
  auto defId = static_cast<DWORD>(SendMessageW(dialog, DM_GETDEFID, 0, 0));
  INT id = HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : IDOK;
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void MoveInGroup(HWND dialog, HWND focus, bool previous) {
  HWND from = DialogChildOf(dialog, focus);
  HWND next = GetNextDlgGroupItem(dialog, from, previous ? TRUE : FALSE);
  if (next == nullptr || next == from) return;
  FocusDialogControl(dialog, next);
  if ((DialogCodeOf(next) & DLGC_RADIOBUTTON) != 0) SendMessageW(next, BM_CLICK, 0, 0);
}

bool IsShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

// Handles a key press the focus window leaves to the dialog; false when it is not one.
bool HandleDialogKey(HWND dialog, const MSG& msg, LRESULT code) {
  HWND focus = msg.hwnd;
  switch (msg.wParam) {
    case VK_TAB:
      if ((code & DLGC_WANTTAB) != 0) return false;
      SendMessageW(dialog, WM_NEXTDLGCTL, IsShiftDown() ? 1 : 0, 0);
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if ((code & DLGC_WANTARROWS) != 0) return false;
      MoveInGroup(dialog, focus, msg.wParam == VK_LEFT || msg.wParam == VK_UP);
      return true;
    case VK_RETURN:
      PressEnter(dialog, focus);
      return true;
    case VK_ESCAPE:
      SendMessageW(dialog, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return true;
    default:
      return false;
  }
}

bool HandleDialogMessage(HWND dialog, const MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    LRESULT code = DialogCodeOf(msg.hwnd, msg.wParam, &msg);
    return (code & DLGC_WANTMESSAGE) == 0 && HandleDialogKey(dialog, msg, code);
  }
  if (msg.message == WM_CHAR) {
    LRESULT code = DialogCodeOf(msg.hwnd, msg.wParam, &msg);
    if ((code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) != 0) return false;
    return ActivateMnemonic(dialog, static_cast<WCHAR>(msg.wParam));
  }
  if (msg.message == WM_SYSCHAR) return ActivateMnemonic(dialog, static_cast<WCHAR>(msg.wParam));
  return false;
}

}  // namespace

HWND DialogChildOf(HWND dialog, HWND hwnd) {
  for (HWND at = hwnd; at != nullptr;) {
    USER_WINDOW_INFO info{};
    if (!QueryWindow(at, &info)) return nullptr;
    if (info.parent == dialog) return at;
    at = info.parent;
  }
  return nullptr;
}

std::vector<HWND> DialogGroupOf(HWND control) {
  HWND parent = GetParent(control);
  std::vector<HWND> siblings = ListWindows(UserListChildren, parent);
  size_t at = IndexOf(siblings, control);
  if (at == siblings.size()) return {};
  size_t first = at;
  while (first > 0 && (StyleOf(siblings[first]) & WS_GROUP) == 0) --first;
  size_t end = at + 1;
  while (end < siblings.size() && (StyleOf(siblings[end]) & WS_GROUP) == 0) ++end;
  return std::vector<HWND>(siblings.begin() + static_cast<std::ptrdiff_t>(first),
                           siblings.begin() + static_cast<std::ptrdiff_t>(end));
}

void ShowDefaultButton(HWND dialog, HWND focus) {
  HWND looking = nullptr;
  if (focus != nullptr && IsPushButton(DialogCodeOf(focus))) {
    looking = focus;
  } else {
    UINT defId = DialogDefaultId(dialog);
    looking = defId != 0 ? GetDlgItem(dialog, static_cast<INT>(defId)) : nullptr;
  }
  for (HWND control : ListWindows(UserListChildren, dialog)) {
    LRESULT code = DialogCodeOf(control);
    if (!IsPushButton(code)) continue;
    bool wanted = control == looking;
    bool isDefault = (code & DLGC_DEFPUSHBUTTON) != 0;
    if (wanted != isDefault) SendMessageW(control, BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

void FocusDialogControl(HWND dialog, HWND control) {
  if (control == nullptr) return;
  SetFocus(control);
  if ((DialogCodeOf(control) & DLGC_HASSETSEL) != 0) SendMessageW(control, EM_SETSEL, 0, -1);
  ShowDefaultButton(dialog, control);
}

}  // namespace platform::win32::user32

using namespace platform::win32::user32;

extern "C" BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (dialog == nullptr || msg == nullptr || msg->hwnd == nullptr) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (!HandleDialogMessage(dialog, *msg)) {
    TranslateMessage(msg);
    DispatchMessageW(msg);
  }
  return TRUE;
}

extern "C" HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> controls = ListWindows(UserListChildren, dialog);
  if (controls.empty()) return nullptr;
  auto isTabStop = [](HWND c) { return TakesPart(c) && (StyleOf(c) & WS_TABSTOP) != 0; };
  HWND from = DialogChildOf(dialog, control);
  // With no control to start from, the search starts beyond the end it moves away from.
  size_t at = from != nullptr ? IndexOf(controls, from) : previous ? 0 : controls.size() - 1;
  HWND found = StepFrom(controls, at, previous == FALSE, isTabStop);
  return found != nullptr ? found : from;
}

extern "C" HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  HWND from = DialogChildOf(dialog, control);
  if (from == nullptr) {
    std::vector<HWND> controls = ListWindows(UserListChildren, dialog);
    if (controls.empty()) return nullptr;
    from = controls.front();
  }
  std::vector<HWND> group = DialogGroupOf(from);
  HWND found = StepFrom(group, IndexOf(group, from), previous == FALSE, TakesPart);
  return found != nullptr ? found : from;
}
