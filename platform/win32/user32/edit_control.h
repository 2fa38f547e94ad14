// The "Edit" class: a box of text, one line or many (ES_MULTILINE), drawn in the flat light look of
// Windows' version-6 controls. The text is the window's own (so other programs and the scripted
// user read it); the selection runs between an anchor and the caret, a caret alone being an empty
// selection.
//
// Typing: a character replaces the selection (ES_NUMBER: digits only; ES_UPPERCASE/ES_LOWERCASE
// fold it; ES_READONLY: nothing is typed); Enter starts a new line (CR LF) of a multi-line edit,
// Tab puts a tab in one; Backspace and Delete remove the selection or the character before or
// after the caret; Left, Right, Home, End (and Up, Down, Page Up, Page Down on many lines) move the
// caret, by words with Ctrl, to the start or end of the text with Ctrl+Home and Ctrl+End, and
// extend the selection with Shift; Ctrl+A selects everything; Ctrl+Z (and EM_UNDO, WM_UNDO) takes
// the last change back, once. Typing stops at the text limit (EM_LIMITTEXT; 32767 at first, 0
// meaning as much as there can be) and, without ES_AUTOHSCROLL, at the width of a single-line box
// (without ES_AUTOVSCROLL at the height of a multi-line one), telling the parent EN_MAXTEXT;
// EM_REPLACESEL keeps to the limit too, cutting what it puts in. The mouse puts the caret where it
// presses (Shift: extends the selection), selects by dragging, and a double click selects a word.
//
// Every change tells the parent EN_UPDATE and then EN_CHANGE (WM_SETTEXT, which puts the caret at
// the start and clears the modified flag, tells a multi-line edit EN_UPDATE alone); getting and
// losing the focus tell it EN_SETFOCUS and EN_KILLFOCUS. A change by the user or EM_REPLACESEL
// sets the modified flag (EM_GETMODIFY, EM_SETMODIFY).
// EM_GETSEL answers MAKELONG(start, end) (-1 beyond 65535) and writes them through wParam and
// lParam when they point somewhere; EM_SETSEL(start, end) selects, the caret at `end`; -1 as the
// start only ends the selection at the caret, -1 as the end means the end of the text.
// Lines: EM_GETLINECOUNT, EM_LINEINDEX (-1: the caret's line), EM_LINELENGTH (of the line holding a
// character; -1: the unselected characters of the lines the selection touches), EM_LINEFROMCHAR,
// EM_GETLINE (the buffer's first WORD is its size; no terminator is written), lines wrapped at
// the box's width unless ES_AUTOHSCROLL or WS_HSCROLL. EM_GETFIRSTVISIBLELINE, EM_LINESCROLL,
// EM_SCROLL and EM_SCROLLCARET scroll, as the wheel does (three lines a notch); EM_POSFROMCHAR and EM_CHARFROMPOS map characters and
// client points; EM_GETRECT is the formatting rectangle, inside the margins (EM_SETMARGINS,
// EM_GETMARGINS; EC_USEFONTINFO: a default of the font). EM_SETREADONLY switches ES_READONLY;
// EM_SETPASSWORDCHAR shows each character of a single-line box as the given one (0: as itself),
// ES_PASSWORD starting with a black circle (U+25CF); EM_GETPASSWORDCHAR answers it.
// WM_CLEAR deletes the selection. WM_COPY (Ctrl+C, Ctrl+Insert) puts the selection on the clipboard
// as CF_UNICODETEXT (a password box copies nothing), WM_CUT (Ctrl+X, Shift+Delete) does so and
// deletes it, WM_PASTE (Ctrl+V, Shift+Insert) puts the clipboard's text in place of the selection,
// within the limit; a single-line box takes it up to its first line break.
//
// Drawing: the background brush and text colours of WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC when read-
// only or disabled, which also greys the text), the selection in the highlight colours while the
// box has the focus (or with ES_NOHIDESEL), text aligned by ES_LEFT, ES_CENTER, ES_RIGHT. A box with
// WS_BORDER or WS_EX_CLIENTEDGE draws its own border: grey, blue while it has the focus.
// WM_GETDLGCODE: DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS; a multi-line box with
// ES_WANTRETURN also wants Enter (DLGC_WANTMESSAGE for it), without it Enter is the dialog's.
#pragma once

#include "user32_types.h"

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_UPPERCASE = 0x0008;
constexpr DWORD ES_LOWERCASE = 0x0010;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_OEMCONVERT = 0x0400;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD ES_NUMBER = 0x2000;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_SCROLL = 0x00B5;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_LINEINDEX = 0x00BB;
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_CANUNDO = 0x00C6;
constexpr UINT EM_UNDO = 0x00C7;
constexpr UINT EM_LINEFROMCHAR = 0x00C9;
constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
constexpr UINT EM_SETMARGINS = 0x00D3;
constexpr UINT EM_GETMARGINS = 0x00D4;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr UINT EM_POSFROMCHAR = 0x00D6;
constexpr UINT EM_CHARFROMPOS = 0x00D7;

constexpr WPARAM EC_LEFTMARGIN = 0x0001;
constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
constexpr WORD EC_USEFONTINFO = 0xFFFF;

// The editing messages every window may answer.
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_ERRSPACE = 0x0500;
constexpr WORD EN_MAXTEXT = 0x0501;
constexpr WORD EN_HSCROLL = 0x0601;
constexpr WORD EN_VSCROLL = 0x0602;

namespace platform::win32::user32 {

constexpr const WCHAR* kEditClass = u"Edit";
LRESULT CALLBACK EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
