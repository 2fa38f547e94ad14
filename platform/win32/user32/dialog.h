// Dialog boxes: windows made from a template in memory, with their controls, the default dialog
// procedure and the modal loop.
//
// CreateDialogIndirectParamW reads the template (dialog_template.h), works out the dialog's base
// units from its font (dialog_units.h) and creates, in this order:
//   the dialog window, hidden, of the template's class or "#32770", owned by the top-level window
//     above `parent` (a child dialog, WS_CHILD, inside `parent`); the template's rectangle is its
//     client area in dialog units, relative to the owner's client area (DS_ABSALIGN: the screen;
//     DS_CENTER: centred on the work area);
//   the template's font (DS_SETFONT: its face, point size at 96 DPI, and an extended template's
//     weight and italics), given to the dialog with WM_SETFONT and deleted when the dialog goes;
//   each control in template order, a child with the item's id, style and rectangle, then
//     WM_SETFONT(the dialog's font); an edit or list box's WS_BORDER becomes WS_EX_CLIENTEDGE, the 3D
//     border dialogs give their controls; a control that cannot be created fails the dialog
//     unless DS_NOFAILCREATE;
//   WM_INITDIALOG(first tab stop, param) to the dialog procedure; TRUE gives the first tab stop
//     the focus when the dialog is activated;
//   the dialog shows when the template has WS_VISIBLE.
// The first BS_DEFPUSHBUTTON control is the default button (DM_GETDEFID); DM_SETDEFID moves the
// default to another button, and the BS_DEFPUSHBUTTON style with it. While a push button has the
// focus it looks like the default one; Enter presses the focused push button, else the default
// button, else IDOK.
//
// DialogBoxIndirectParamW creates the dialog the same way, disables its owner (the top-level window
// above `parent`) while it runs, shows it and runs the thread's messages through
// IsDialogMessageW until EndDialog; the owner is enabled again before the dialog goes, and
// EndDialog's result is returned (-1 when the dialog could not be made, 0 for a parent that is
// not a window). A WM_QUIT that reaches the loop ends the dialog with 0 and is posted again.
//
// DefDlgProcW calls the dialog procedure (DWLP_DLGPROC) first; when it returns TRUE the answer is
// DWLP_MSGRESULT (the procedure's own answer for WM_INITDIALOG and the WM_CTLCOLOR messages).
// Otherwise: WM_CLOSE posts WM_COMMAND(IDCANCEL) unless the dialog's Cancel button is disabled;
// WM_NEXTDLGCTL moves the focus; the focus is kept across deactivation and handed back to the
// control that had it; DM_GETDEFID/DM_SETDEFID; WM_GETFONT answers the template's font;
// WM_ERASEBKGND fills the client area with the brush of WM_CTLCOLORDLG (the 3D face colour unless
// the procedure answers one); the rest goes to DefWindowProcW.
//
// Not yet: a template's menu is left out.
#pragma once

#include "user32_types.h"

typedef INT_PTR (CALLBACK* DLGPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog template styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_NOFAILCREATE = 0x0010;
constexpr DWORD DS_LOCALEDIT = 0x0020;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Styles of a dialog's controls.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// The dialog window's extra bytes, from GetWindowLongPtrW.
constexpr INT DWLP_MSGRESULT = 0;
constexpr INT DWLP_DLGPROC = 8;
constexpr INT DWLP_USER = 16;
constexpr INT DLGWINDOWEXTRA = 30;

// Dialog messages.
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT DM_REPOSITION = WM_USER + 2;
constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

extern "C" {
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam);
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC dialogProc,
                                LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
LRESULT CALLBACK DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}

namespace platform::win32::user32 {

constexpr const WCHAR* kDialogClass = u"#32770";

// The dialog's chosen default button id (0: none), as DM_GETDEFID reads it.
UINT DialogDefaultId(HWND dialog);
// The dialog's modal run ended through EndDialog.
bool DialogEnded(HWND dialog, INT_PTR* result = nullptr);

}  // namespace platform::win32::user32
