// The "Static" class: labels, behaviour only. A static takes no mouse input (it lets it through to
// the window below) unless it has SS_NOTIFY, when a click tells the parent STN_CLICKED and a double
// click STN_DBLCLK. WM_GETDLGCODE answers DLGC_STATIC; an "&X" in its text is the mnemonic of the
// control after it (SS_NOPREFIX: none).
#pragma once

#include "user32_types.h"

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_TYPEMASK = 0x001F;

constexpr WORD STN_CLICKED = 0;
constexpr WORD STN_DBLCLK = 1;

namespace platform::win32::user32 {

constexpr const WCHAR* kStaticClass = u"Static";
LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
