// Moving about a dialog with the keyboard. The controls of a dialog are its children in z-order
// (the template's order); a control with WS_GROUP starts a group that runs to the next one with
// WS_GROUP. Only visible, enabled controls take part.
//
// IsDialogMessageW takes a message for the dialog or a window inside it (FALSE for any other) and
// handles it, TRUE. The focus window's WM_GETDLGCODE(key, MSG*) says which keys it keeps for
// itself (DLGC_WANTMESSAGE: every key; DLGC_WANTTAB, DLGC_WANTARROWS, DLGC_WANTCHARS); of the rest:
//   Tab, Shift+Tab   the next or previous WS_TABSTOP control, wrapping (WM_NEXTDLGCTL);
//   arrows           Right and Down the next control of the focus's group, Left and Up the
//                    previous one, wrapping in the group; a radio button arrived at is clicked;
//   Enter            WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), button) to the dialog for the focused
//                    push button, else the default button (DM_GETDEFID; nothing when it is
//                    disabled), else IDOK;
//   Esc              WM_COMMAND(IDCANCEL, the Cancel button or null);
//   a character the focus does not take, or with Alt   the control whose text has it after an
//                    '&' ("&&" is a plain '&'), searched after the focus and wrapping: a push
//                    button is clicked, a check box or radio button focused and clicked, a static
//                    or group box passes the focus to the next tab stop after it.
// Every other message is translated and dispatched as the thread's loop would.
// A control that gets the focus by the keyboard and answers DLGC_HASSETSEL has all its text
// selected.
#pragma once

#include <vector>

#include "user32_types.h"

extern "C" {
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
}

namespace platform::win32::user32 {

// The members of the group `control` belongs to among its siblings, in order.
std::vector<HWND> DialogGroupOf(HWND control);
// The child of `dialog` that is or holds `hwnd`; null when `hwnd` is not inside the dialog.
HWND DialogChildOf(HWND dialog, HWND hwnd);
// Gives `control` the focus as the keyboard does (WM_NEXTDLGCTL): its text selected when it has
// any to select, and the default-button look moved.
void FocusDialogControl(HWND dialog, HWND control);
// The focused push button looks like the default button; with the focus anywhere else the
// dialog's default button does (DM_GETDEFID).
void ShowDefaultButton(HWND dialog, HWND focus);

}  // namespace platform::win32::user32
