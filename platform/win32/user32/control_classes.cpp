#include "control_classes.h"

#include "../../base/utf16_text.h"
#include "button_control.h"
#include "combo_box.h"
#include "control_painting.h"
#include "dialog.h"
#include "edit_control.h"
#include "input_types.h"
#include "list_box.h"
#include "static_control.h"
#include "window.h"
#include "window_class.h"
#include "window_messages.h"

namespace platform::win32::user32 {
namespace {

struct BuiltInClass {
  const WCHAR* name;
  WNDPROC procedure;
  UINT style;
  INT extraBytes;
};

constexpr BuiltInClass kBuiltInClasses[] = {
    {kDialogClass, DefDlgProcW, CS_DBLCLKS, DLGWINDOWEXTRA},
    {kButtonClass, ButtonProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
    {kStaticClass, StaticProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
    {kEditClass, EditProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
    {kListBoxClass, ListBoxProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
    {kComboListClass, ListBoxProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
    {kComboBoxClass, ComboBoxProcedure, CS_DBLCLKS, 2 * kControlExtraBytes},
};

bool IsBuiltIn(LPCWSTR className) {
  if (className == nullptr || IS_INTRESOURCE(className)) return false;
  for (const BuiltInClass& c : kBuiltInClasses) {
    if (CompareTextInsensitive(className, c.name) == 0) return true;
  }
  return false;
}

}  // namespace

bool RegisterBuiltInClass(LPCWSTR className) {
  if (!IsBuiltIn(className)) return false;
  for (const BuiltInClass& c : kBuiltInClasses) {
    WNDCLASSW wc{};
    wc.style = c.style | CS_GLOBALCLASS;
    wc.lpfnWndProc = c.procedure;
    wc.cbWndExtra = c.extraBytes;
    wc.lpszClassName = c.name;
    RegisterClassW(&wc);  // fails harmlessly for a class the process has
  }
  return true;
}

void NotifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) return;
  auto id = static_cast<WORD>(GetWindowLongPtrW(control, GWLP_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

bool HandleControlFont(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  if (message == WM_SETFONT) {
    SetWindowLongPtrW(control, kControlFontOffset, static_cast<LONG_PTR>(wParam));
    if (LOWORD(lParam) != 0) RepaintControl(control);
    *answer = 0;
    return true;
  }
  if (message == WM_GETFONT) {
    *answer = GetWindowLongPtrW(control, kControlFontOffset);
    return true;
  }
  return false;
}

}  // namespace platform::win32::user32
