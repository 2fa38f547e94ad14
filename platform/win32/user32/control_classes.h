// The built-in window classes every process has: the dialog class "#32770" and the controls
// "Button", "Static", "Edit", "ListBox" and "ComboBox". They are registered for
// the process, as global classes any module's windows may use, when a window of one is first made.
//
// Each control keeps the font WM_SETFONT gives it (WM_GETFONT answers it) and tells its parent
// what happens with WM_COMMAND(MAKEWPARAM(id, code), control).
#pragma once

#include "user32_types.h"

struct HFONT__;
typedef HFONT__* HFONT;

namespace platform::win32::user32 {

// True when `className` names a built-in class; registers the process's built-in classes first
// (a class already registered stays as it is).
bool RegisterBuiltInClass(LPCWSTR className);

// WM_COMMAND(MAKEWPARAM(id, code), control) to the control's parent.
void NotifyParent(HWND control, WORD code);

// The extra bytes every control class keeps first: its font.
constexpr INT kControlFontOffset = 0;
constexpr INT kControlExtraBytes = 8;
// WM_SETFONT (redrawing the control when lParam says so) and WM_GETFONT for a control; false for
// any other message.
bool HandleControlFont(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);

}  // namespace platform::win32::user32
