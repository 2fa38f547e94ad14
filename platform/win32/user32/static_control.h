// The "Static" class: labels, frames, rectangles and pictures. A static takes no mouse input (it
// lets it through to the window below) unless it has SS_NOTIFY, when a click tells the parent
// STN_CLICKED, a double click STN_DBLCLK, and being enabled or disabled STN_ENABLE or
// STN_DISABLE. WM_GETDLGCODE answers DLGC_STATIC; an "&X" in its text is the mnemonic of the
// control after it (SS_NOPREFIX: none, and the '&' shows).
//
// What it draws is its kind (SS_TYPEMASK), over the background brush its parent answers to
// WM_CTLCOLORSTATIC (with the text colour the parent set in the DC; greyed when disabled):
//   SS_LEFT, SS_CENTER, SS_RIGHT   its text, wrapped at words; SS_LEFTNOWORDWRAP and SS_SIMPLE on
//                                  lines as they are; SS_ENDELLIPSIS, SS_PATHELLIPSIS and
//                                  SS_WORDELLIPSIS one line shortened with "..."; SS_CENTERIMAGE
//                                  centres a single line vertically;
//   SS_BLACKRECT, SS_GRAYRECT, SS_WHITERECT and the FRAME kinds   a rectangle filled or framed in
//                                  the window frame, desktop and window colours;
//   SS_ETCHEDHORZ, SS_ETCHEDVERT, SS_ETCHEDFRAME   an etched line along the top or left, or an
//                                  etched frame;
//   SS_BITMAP                      the bitmap STM_SETIMAGE(IMAGE_BITMAP, bitmap) gave it, at its
//                                  top-left corner (SS_CENTERIMAGE: in the middle);
//   SS_ICON                        the icon of STM_SETICON or STM_SETIMAGE(IMAGE_ICON, icon), at its
//                                  own size (DrawIconEx);
//   SS_OWNERDRAW                   nothing: the parent draws it on WM_DRAWITEM (ODT_STATIC).
// Setting an image answers the one it had (the program's, still to be deleted by it) and, unless
// SS_CENTERIMAGE or SS_REALSIZECONTROL, makes the control the image's size; an image of the other
// type than the control's kind is refused (0). STM_GETIMAGE and STM_GETICON answer it. A picture
// static made with a text (a name, or an ordinal such as a dialog template gives) shows that icon
// (LoadIconW) or bitmap (LoadBitmapW) of its module; a bitmap it loaded is deleted when it goes,
// unless STM_SETIMAGE handed it back to the program.
#pragma once

#include "user32_types.h"

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKRECT = 0x0004;
constexpr DWORD SS_GRAYRECT = 0x0005;
constexpr DWORD SS_WHITERECT = 0x0006;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_GRAYFRAME = 0x0008;
constexpr DWORD SS_WHITEFRAME = 0x0009;
constexpr DWORD SS_USERITEM = 0x000A;
constexpr DWORD SS_SIMPLE = 0x000B;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_OWNERDRAW = 0x000D;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_ENHMETAFILE = 0x000F;
constexpr DWORD SS_ETCHEDHORZ = 0x0010;
constexpr DWORD SS_ETCHEDVERT = 0x0011;
constexpr DWORD SS_ETCHEDFRAME = 0x0012;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_REALSIZECONTROL = 0x0040;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_RIGHTJUST = 0x0400;
constexpr DWORD SS_REALSIZEIMAGE = 0x0800;
constexpr DWORD SS_SUNKEN = 0x1000;
constexpr DWORD SS_EDITCONTROL = 0x2000;
constexpr DWORD SS_ENDELLIPSIS = 0x4000;
constexpr DWORD SS_PATHELLIPSIS = 0x8000;
constexpr DWORD SS_WORDELLIPSIS = 0xC000;
constexpr DWORD SS_ELLIPSISMASK = 0xC000;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;

constexpr WORD STN_CLICKED = 0;
constexpr WORD STN_DBLCLK = 1;
constexpr WORD STN_ENABLE = 2;
constexpr WORD STN_DISABLE = 3;

namespace platform::win32::user32 {

constexpr const WCHAR* kStaticClass = u"Static";
LRESULT CALLBACK StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::win32::user32
