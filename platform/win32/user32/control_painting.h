// What the built-in controls share when they draw, in the flat light look of Windows' version-6
// controls: the font they draw with, the colours their parent chooses (WM_CTLCOLORxxx), the
// owner-drawn request (WM_DRAWITEM), the painting messages and the focus rectangle.
//
// A control asks its parent for its colours with WM_CTLCOLORxxx(dc, control): the parent sets the
// DC's text and background colours and answers the brush the control's background is painted
// with; a parent that answers no brush leaves the colours to DefWindowProcW (default_painting.h).
// DrawFocusRect inverts every other pixel of the rectangle's border, so a second call with the
// same rectangle takes the rectangle away again.
#pragma once

#include "menu_tracking.h"
#include "paint_types.h"
#include "system_colors.h"

// Owner-drawn controls (WM_DRAWITEM and WM_MEASUREITEM), beside the menus' ODT_MENU.
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;
constexpr UINT ODS_HOTLIGHT = 0x0040;
constexpr UINT ODS_NOACCEL = 0x0100;
constexpr UINT ODS_NOFOCUSRECT = 0x0200;
constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

extern "C" {
BOOL WINAPI DrawFocusRect(HDC dc, const RECT* rect);
}

namespace platform::win32::user32 {

// The light theme's colours that are no system colour.
namespace theme {
constexpr COLORREF kButtonFill = RGB(225, 225, 225);
constexpr COLORREF kButtonBorder = RGB(173, 173, 173);
constexpr COLORREF kButtonHotFill = RGB(229, 241, 251);
constexpr COLORREF kButtonHotBorder = RGB(0, 120, 215);
constexpr COLORREF kButtonPressedFill = RGB(204, 228, 247);
constexpr COLORREF kButtonPressedBorder = RGB(0, 84, 153);
constexpr COLORREF kDefaultBorder = RGB(0, 120, 215);
constexpr COLORREF kDisabledFill = RGB(204, 204, 204);
constexpr COLORREF kDisabledBorder = RGB(191, 191, 191);
constexpr COLORREF kDisabledText = RGB(131, 131, 131);
constexpr COLORREF kGlyphBorder = RGB(51, 51, 51);
constexpr COLORREF kGlyphMark = RGB(51, 51, 51);
constexpr COLORREF kGroupLine = RGB(220, 220, 220);
constexpr COLORREF kFieldBorder = RGB(122, 122, 122);
constexpr COLORREF kFieldFocusBorder = RGB(0, 120, 215);
constexpr COLORREF kFieldDisabledBorder = RGB(204, 204, 204);
}  // namespace theme

// The font WM_SETFONT gave the control, else the default GUI font.
HFONT ControlFont(HWND control);

// WM_CTLCOLORxxx to the control's parent with `dc`: the DC's colours are set and the background
// brush comes back (the system's or the parent's; the control never deletes it).
HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMessage);

void FillSolid(HDC dc, const RECT& rect, COLORREF color);
void FrameSolid(HDC dc, const RECT& rect, COLORREF color);

// WM_DRAWITEM(id, DRAWITEMSTRUCT) to the parent for the whole control; TRUE when it drew.
BOOL DrawOwnerItem(HWND control, HDC dc, UINT type, UINT action, UINT state, UINT item = 0, ULONG_PTR data = 0,
                   const RECT* rect = nullptr);

// The border WS_BORDER or WS_EX_CLIENTEDGE gives a field (an edit box, a list box) in its
// non-client area: grey, blue while `focused`, pale when disabled; a client edge's inner ring is
// the field's `background`.
void PaintFieldBorder(HWND control, bool focused, HBRUSH background);

// Runs `paint` over the whole client area for WM_PAINT (between BeginPaint and EndPaint) or
// WM_PRINTCLIENT (on the DC it brings), with the control's font selected; false for any other
// message.
bool PaintControlMessage(HWND control, UINT message, WPARAM wParam, void (*paint)(HWND control, HDC dc, RECT client));

// Invalidates the control and its frame: it repaints with the next painting of its window, after
// its parent's (which may paint over it).
void RepaintControl(HWND control);

}  // namespace platform::win32::user32
