// The "Edit" class: a single line of text, behaviour only. The text is the window's own (so other
// programs and the scripted user read it); a selection runs from its start to its end, a caret
// being an empty selection.
//
// A typed character replaces the selection (ES_NUMBER: digits only; ES_UPPERCASE/ES_LOWERCASE fold
// it; ES_READONLY: nothing is typed), Backspace and Delete remove the selection or the character
// before or after the caret, Left, Right, Home and End move the caret. Typing stops at the text
// limit (EM_LIMITTEXT; 32767 at first, 0 meaning as much as there can be), telling the parent
// EN_MAXTEXT. Every change, also by WM_SETTEXT (which puts the caret at the start) or
// EM_REPLACESEL, tells the parent EN_CHANGE; getting and losing the focus tell it EN_SETFOCUS and
// EN_KILLFOCUS.
// EM_GETSEL answers MAKELONG(start, end) and writes them through wParam and lParam when they point
// somewhere; EM_SETSEL(start, end) selects, -1 as the start only moving the caret to the end of
// the current selection, -1 as the end meaning the end of the text.
// WM_GETDLGCODE: DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS.
#pragma once

#include "user32_types.h"

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_MAXTEXT = 0x0501;

namespace platform::win32::user32 {

constexpr const WCHAR* kEditClass = u"Edit";
LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
