// The "ListBox" class: a column of text items, each with a number of the program's (item data),
// one of them selected (or, with LBS_MULTIPLESEL or LBS_EXTENDEDSEL, any of them), drawn in the
// light look: the selected items in the highlight colours, the focus item framed with a dotted
// rectangle while the box has the focus, on the background of WM_CTLCOLORLISTBOX. With
// LBS_OWNERDRAWFIXED the parent draws each item (WM_DRAWITEM, ODT_LISTBOX, with ODS_SELECTED and
// ODS_FOCUS; their height from WM_MEASUREITEM when the box is made).
//
// LB_ADDSTRING adds at the end, or with LBS_SORT in order (case folded); LB_INSERTSTRING at an
// index (-1: the end); both answer the index, LB_ERR for an index past the end. LB_DELETESTRING
// answers the count left; LB_FINDSTRING (a prefix) and LB_FINDSTRINGEXACT search after an index,
// wrapping, case folded; LB_SELECTSTRING selects what LB_FINDSTRING finds. LB_SETCURSEL(-1)
// clears the selection. An index out of range answers LB_ERR.
//
// The mouse selects the item it presses (in a multiple-selection box it toggles it; an extended
// one toggles with Ctrl and selects only it without); Up, Down, Home, End, Page Up and Page Down
// move the selection; a character selects the next item starting with it; the wheel scrolls three
// items a notch. With LBS_NOTIFY the
// parent hears LBN_SELCHANGE when the user changes the selection (not when the program does),
// LBN_DBLCLK on a double click, and LBN_SETFOCUS and LBN_KILLFOCUS.
// WM_GETDLGCODE: DLGC_WANTARROWS | DLGC_WANTCHARS.
#pragma once

#include "user32_types.h"

constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOREDRAW = 0x0004;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD LBS_NOSEL = 0x4000;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMRECT = 0x0198;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SETCARETINDEX = 0x019E;
constexpr UINT LB_GETCARETINDEX = 0x019F;
constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;

constexpr LRESULT LB_OKAY = 0;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;

constexpr WORD LBN_ERRSPACE = static_cast<WORD>(-2);
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr WORD LBN_SELCANCEL = 3;
constexpr WORD LBN_SETFOCUS = 4;
constexpr WORD LBN_KILLFOCUS = 5;


namespace platform::win32::user32 {

constexpr const WCHAR* kListBoxClass = u"ListBox";
// The list a combo box drops down: a list box that tells its combo box what the user chose.
constexpr const WCHAR* kComboListClass = u"ComboLBox";
LRESULT CALLBACK ListBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What a combo box's list tells the combo box (its creation parameter): wParam the index chosen
// (-1: the list was left without a choice).
constexpr UINT kComboListChose = WM_USER + 0x100;

}  // namespace platform::win32::user32
