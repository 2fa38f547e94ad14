// The window commands of WM_SYSCOMMAND that DefWindowProcW carries out, and the key that asks for
// one: SC_CLOSE sends WM_CLOSE; SC_MINIMIZE, SC_MAXIMIZE and SC_RESTORE show the window so;
// SC_MOVE moves it with the mouse (SC_MOVE | HTCAPTION, as a press on a caption or a borderless
// window's body sends it): the window follows the pointer, captured, until the left button is
// released, and Esc puts it back where it was; WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE come around
// the move. SC_MONITORPOWER sets the computer's monitor power (system_parameters.h). Other
// commands do nothing here. Alt+F4 (WM_SYSKEYDOWN of VK_F4) sends SC_CLOSE to the
// window's top-level window.
#pragma once

#include "user32_types.h"

namespace platform::win32::user32 {

LRESULT DefaultSysCommand(HWND hwnd, WPARAM command, LPARAM lParam);
// True when the key was Alt+F4 and its top-level window was told to close.
bool DefaultSysKeyDown(HWND hwnd, WPARAM key);

}  // namespace platform::win32::user32
