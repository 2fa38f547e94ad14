// The "Button" class: push buttons, default push buttons, check boxes, radio buttons (each also
// in an automatic kind), group boxes and owner-drawn buttons, drawn in the flat light look of
// Windows' version-6 controls.
//
// A press of the left button (a double click is a second press) or of Space pushes the button;
// releasing it over the button, or Space going up, clicks it, as BM_CLICK does: an automatic check
// box toggles (a three-state one steps unchecked, checked, indeterminate), an automatic radio
// button checks itself and clears the other automatic radio buttons of its group (dialog_navigation.h),
// then the parent hears BN_CLICKED. A disabled button takes no clicks; a group box takes no mouse
// input at all (it lets it through to the window below).
// WM_GETDLGCODE: a push button DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON (DLGC_DEFPUSHBUTTON for the
// default push button), a radio button DLGC_BUTTON | DLGC_RADIOBUTTON, a check box DLGC_BUTTON, a
// group box DLGC_STATIC. BM_SETSTYLE changes the button's kind (its BS_TYPEMASK bits) and
// redraws it when lParam says so.
//
// A double click of a radio button, an owner-drawn button or one with BS_NOTIFY tells the parent
// BN_DOUBLECLICKED (and is no second press); with BS_NOTIFY the parent also hears BN_SETFOCUS and
// BN_KILLFOCUS.
//
// Drawing: a push button is a light grey face in a one-pixel border that turns blue while the
// pointer is over it (BST_HOT) and darker while it is pushed; the default push button has a
// two-pixel blue border; a disabled one is greyed. A check box is a 13-pixel square with a check
// mark (a filled inner square when indeterminate), a radio button a 13-pixel circle with a dot,
// each followed by its text (BS_LEFTTEXT: preceded); with BS_PUSHLIKE either looks like a push
// button, pushed while checked; a group box a light frame with its text in
// the top edge. A focused button shows a dotted focus rectangle. Text is aligned by BS_LEFT,
// BS_RIGHT, BS_CENTER, BS_TOP, BS_BOTTOM, BS_VCENTER and wraps with BS_MULTILINE; "&x" is
// underlined only while the keyboard cues show (never, yet). Push and owner-drawn buttons take
// their background brush from WM_CTLCOLORBTN, the others (whose text and background colours the
// parent sets) from WM_CTLCOLORSTATIC. BS_OWNERDRAW buttons are drawn by the parent:
// WM_DRAWITEM with ODT_BUTTON, ODA_DRAWENTIRE when painted, ODA_SELECT when pushed or released,
// ODA_FOCUS when the focus comes or goes, and ODS_SELECTED, ODS_FOCUS and ODS_DISABLED.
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
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr DWORD BS_RIGHTBUTTON = BS_LEFTTEXT;
constexpr DWORD BS_LEFT = 0x0100;
constexpr DWORD BS_RIGHT = 0x0200;
constexpr DWORD BS_CENTER = 0x0300;
constexpr DWORD BS_TOP = 0x0400;
constexpr DWORD BS_BOTTOM = 0x0800;
constexpr DWORD BS_VCENTER = 0x0C00;
constexpr DWORD BS_PUSHLIKE = 0x1000;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD BS_NOTIFY = 0x4000;
constexpr DWORD BS_FLAT = 0x8000;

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
constexpr WPARAM BST_HOT = 0x0200;

constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

namespace platform::win32::user32 {

constexpr const WCHAR* kButtonClass = u"Button";
LRESULT CALLBACK ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
