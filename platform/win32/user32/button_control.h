// The "Button" class: push buttons, default push buttons, check boxes, radio buttons (each also
// in an automatic kind) and group boxes; behaviour only, nothing is drawn yet.
//
// A press of the left button (a double click is a second press) or of Space pushes the button;
// releasing it over the button, or Space going up, clicks it, as BM_CLICK does: an automatic check
// box toggles (a three-state one steps unchecked, checked, indeterminate), an automatic radio
// button checks itself and clears the other automatic radio buttons of its group (dialog_navigation.h),
// then the parent hears BN_CLICKED. A disabled button takes no clicks; a group box takes no mouse
// input at all (it lets it through to the window below).
// WM_GETDLGCODE: a push button DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON (DLGC_DEFPUSHBUTTON for the
// default push button), a radio button DLGC_BUTTON | DLGC_RADIOBUTTON, a check box DLGC_BUTTON, a
// group box DLGC_STATIC. BM_SETSTYLE changes the button's kind (its BS_TYPEMASK bits).
#pragma once

#include "user32_types.h"

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_USERBUTTON = 0x0008;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_PUSHBOX = 0x000A;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;

constexpr WPARAM BST_UNCHECKED = 0x0000;
constexpr WPARAM BST_CHECKED = 0x0001;
constexpr WPARAM BST_INDETERMINATE = 0x0002;
constexpr WPARAM BST_PUSHED = 0x0004;
constexpr WPARAM BST_FOCUS = 0x0008;

constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_DOUBLECLICKED = 5;

namespace platform::win32::user32 {

constexpr const WCHAR* kButtonClass = u"Button";
LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
