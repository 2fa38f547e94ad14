// The "ComboBox" class: a field showing one item of a list that drops down below it. A
// CBS_DROPDOWNLIST box shows the selected item in a button-like field; a CBS_DROPDOWN box has an
// edit box of its own (child id 1001) the user may type in, and an arrow beside it. Both are drawn
// in the light look, the arrow a small chevron at the right. The box makes itself as high as its
// field (its font's items and a border); the height it was made with is how far its list may drop.
//
// The CB_ messages keep the items as a list box keeps them (list_box.h): CB_ADDSTRING,
// CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT, CB_GETLBTEXT, CB_GETLBTEXTLEN,
// CB_SETITEMDATA, CB_GETITEMDATA, CB_FINDSTRING, CB_FINDSTRINGEXACT, CB_SELECTSTRING,
// CB_SETCURSEL (-1: none; the field shows the item's text), CB_GETCURSEL; CB_SHOWDROPDOWN and
// CB_GETDROPPEDSTATE drop and close the list; CB_LIMITTEXT, CB_GETEDITSEL and CB_SETEDITSEL are
// the edit box's. The window text is the field's.
//
// A press on the field (of a drop-down list; on the arrow of a drop-down box), F4 or Alt+Down drops
// the list (CBN_DROPDOWN first); a press on an item, or Enter, chooses it (CBN_SELCHANGE when the
// selection changed, CBN_SELENDOK), a press elsewhere or Esc leaves it as it was (CBN_SELENDCANCEL);
// CBN_CLOSEUP follows either. With the list closed Up and Down choose the item before or after, and
// a character the next item starting with it (CBN_SELCHANGE). The edit box's changes tell the parent
// CBN_EDITUPDATE and CBN_EDITCHANGE; the focus CBN_SETFOCUS and CBN_KILLFOCUS.
// WM_GETDLGCODE: DLGC_WANTARROWS | DLGC_WANTCHARS, and every key while the list is down.
#pragma once

#include "user32_types.h"

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_OEMCONVERT = 0x0080;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;
constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;

constexpr UINT CB_GETEDITSEL = 0x0140;
constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_SETEDITSEL = 0x0142;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;

constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1);
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

namespace platform::win32::user32 {

constexpr const WCHAR* kComboBoxClass = u"ComboBox";
LRESULT CALLBACK ComboBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
