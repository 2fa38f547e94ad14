// The status bar ("msctls_statusbar32"): a strip of parts along the bottom (or top) of its
// parent, each with a text, drawn as version 6 of the common controls draws it (flat, a thin
// separator after each part, a dotted size grip with SBARS_SIZEGRIP).
//
// Geometry. Part i runs from the end of part i-1 (plus the 2-pixel gap) to the right edge given
// to SB_SETPARTS; -1 runs to the bar's right edge. Parts sit 2 pixels inside the top and bottom.
// Unless CCS_NORESIZE, the bar sizes itself at creation and on every WM_SIZE (the parent sends
// its own WM_SIZE on): the parent's client width, the height of its font plus borders (at least
// SB_SETMINHEIGHT's height plus borders), at the parent's bottom (CCS_TOP: its top). With
// CCS_NOPARENTALIGN only the height changes; with CCS_NOMOVEY the bar keeps its top.
//
// Text. SB_SETTEXTW(part | SBT_ flags, text) copies the text; a tab centres what follows it and
// a second tab right-aligns what follows that. SBT_OWNERDRAW keeps lParam as data and asks the
// parent to draw the part (WM_DRAWITEM: CtlID the bar's id, itemID the part, itemData the data).
// SBT_NOBORDERS leaves out the separator, SBT_POPOUT draws the part raised. SB_GETTEXTW copies
// the text and answers MAKELONG(length, flags) (an owner-drawn part: its data);
// SB_GETTEXTLENGTHW answers MAKELONG(length, flags). WM_SETTEXT / WM_GETTEXT are part 0's text.
// SB_SIMPLE(TRUE) shows one part with the simple text (SB_SETTEXTW with part SB_SIMPLEID).
//
// Other messages: SB_GETPARTS(count, INT* or null) answers the number of parts and copies up to
// count right edges; SB_SETPARTS refuses 0 or more than 256 parts (FALSE); SB_GETRECT(part,
// RECT*); SB_GETBORDERS(0, INT[3]); SB_SETMINHEIGHT(height); SB_SETBKCOLOR(0, colour or
// CLR_DEFAULT) answers the previous colour; SB_ISSIMPLE; SB_SETICON(part or -1 for the simple
// part, HICON or null) draws the caller's icon (small icon size) before the part's text, and
// SB_GETICON answers it.
//
// Notifications to the parent: NM_CLICK / NM_DBLCLK / NM_RCLICK / NM_RDBLCLK as NMMOUSE with
// dwItemSpec the part under the pointer (SB_SIMPLEID in simple mode, -1 past the last part) and pt
// in the bar's client coordinates. Over the grip the bar answers HTBOTTOMRIGHT, and a press there
// asks the parent to size itself from that corner (WM_SYSCOMMAND SC_SIZE | WMSZ_BOTTOMRIGHT).
#pragma once

#include "../gdi32/gdi_types.h"
#include "image_list.h"  // CLR_DEFAULT
#include "../user32/user32_types.h"

#define STATUSCLASSNAMEW u"msctls_statusbar32"


// Styles shared by the bar-like common controls.
constexpr DWORD CCS_TOP = 0x00000001;
constexpr DWORD CCS_NOMOVEY = 0x00000002;
constexpr DWORD CCS_BOTTOM = 0x00000003;
constexpr DWORD CCS_NORESIZE = 0x00000004;
constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;
constexpr DWORD CCS_ADJUSTABLE = 0x00000020;
constexpr DWORD CCS_NODIVIDER = 0x00000040;

constexpr DWORD SBARS_SIZEGRIP = 0x0100;
constexpr DWORD SBARS_TOOLTIPS = 0x0800;

constexpr UINT SB_SETTEXTW = WM_USER + 11;
constexpr UINT SB_GETTEXTW = WM_USER + 13;
constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_GETPARTS = WM_USER + 6;
constexpr UINT SB_GETBORDERS = WM_USER + 7;
constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
constexpr UINT SB_SIMPLE = WM_USER + 9;
constexpr UINT SB_GETRECT = WM_USER + 10;
constexpr UINT SB_ISSIMPLE = WM_USER + 14;
constexpr UINT SB_SETICON = WM_USER + 15;
constexpr UINT SB_GETICON = WM_USER + 20;
constexpr UINT SB_SETBKCOLOR = 0x2001;  // CCM_SETBKCOLOR
constexpr UINT SB_SETTEXT = SB_SETTEXTW;
constexpr UINT SB_GETTEXT = SB_GETTEXTW;
constexpr UINT SB_GETTEXTLENGTH = SB_GETTEXTLENGTHW;

// The part number SB_SETTEXT takes for the simple mode's text.
constexpr WPARAM SB_SIMPLEID = 0x00FF;

// Drawing flags, in the high byte of SB_SETTEXT's wParam and of SB_GETTEXT's answer.
constexpr UINT SBT_OWNERDRAW = 0x1000;
constexpr UINT SBT_NOBORDERS = 0x0100;
constexpr UINT SBT_POPOUT = 0x0200;
constexpr UINT SBT_RTLREADING = 0x0400;
constexpr UINT SBT_NOTABPARSING = 0x0800;

// The most parts SB_SETPARTS takes.
constexpr UINT kStatusBarMaxParts = 256;

extern "C" {
// A status bar child of `parent` with `style`, id `id` and `text` in its first part.
HWND WINAPI CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id);
}

namespace platform::win32::comctl32 {

// Registers STATUSCLASSNAMEW for the process (CS_GLOBALCLASS); a second call changes nothing.
void RegisterStatusBarClass();

}  // namespace platform::win32::comctl32
