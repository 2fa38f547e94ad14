// The painting messages, structures and constants of user32, with their x64 layouts and Windows
// values.
#pragma once

#include "../gdi32/gdi_types.h"
#include "user32_types.h"

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // the background still has to be erased: WM_ERASEBKGND did not erase it
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
#ifdef _WIN64
static_assert(sizeof(PAINTSTRUCT) == 72 && offsetof(PAINTSTRUCT, fErase) == 8 && offsetof(PAINTSTRUCT, rcPaint) == 12);
#endif

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_PRINT = 0x0317;
constexpr UINT WM_PRINTCLIENT = 0x0318;

// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

// WM_PRINT / WM_PRINTCLIENT options.
constexpr LPARAM PRF_CHECKVISIBLE = 0x0001;
constexpr LPARAM PRF_NONCLIENT = 0x0002;
constexpr LPARAM PRF_CLIENT = 0x0004;
constexpr LPARAM PRF_ERASEBKGND = 0x0008;
constexpr LPARAM PRF_CHILDREN = 0x0010;
constexpr LPARAM PRF_OWNED = 0x0020;

// System colours (GetSysColor, GetSysColorBrush; a class background of COLOR_x + 1 names one).
constexpr INT COLOR_SCROLLBAR = 0;
constexpr INT COLOR_BACKGROUND = 1;
constexpr INT COLOR_DESKTOP = 1;
constexpr INT COLOR_ACTIVECAPTION = 2;
constexpr INT COLOR_INACTIVECAPTION = 3;
constexpr INT COLOR_MENU = 4;
constexpr INT COLOR_WINDOW = 5;
constexpr INT COLOR_WINDOWFRAME = 6;
constexpr INT COLOR_MENUTEXT = 7;
constexpr INT COLOR_WINDOWTEXT = 8;
constexpr INT COLOR_CAPTIONTEXT = 9;
constexpr INT COLOR_ACTIVEBORDER = 10;
constexpr INT COLOR_INACTIVEBORDER = 11;
constexpr INT COLOR_APPWORKSPACE = 12;
constexpr INT COLOR_HIGHLIGHT = 13;
constexpr INT COLOR_HIGHLIGHTTEXT = 14;
constexpr INT COLOR_BTNFACE = 15;
constexpr INT COLOR_3DFACE = 15;
constexpr INT COLOR_BTNSHADOW = 16;
constexpr INT COLOR_3DSHADOW = 16;
constexpr INT COLOR_GRAYTEXT = 17;
constexpr INT COLOR_BTNTEXT = 18;
constexpr INT COLOR_INACTIVECAPTIONTEXT = 19;
constexpr INT COLOR_BTNHIGHLIGHT = 20;
constexpr INT COLOR_3DHIGHLIGHT = 20;
constexpr INT COLOR_3DDKSHADOW = 21;
constexpr INT COLOR_3DLIGHT = 22;
constexpr INT COLOR_INFOTEXT = 23;
constexpr INT COLOR_INFOBK = 24;
constexpr INT COLOR_HOTLIGHT = 26;
constexpr INT COLOR_GRADIENTACTIVECAPTION = 27;
constexpr INT COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr INT COLOR_MENUHILIGHT = 29;
constexpr INT COLOR_MENUBAR = 30;
