// The tooltip control ("tooltips_class32"): a topmost popup that shows a tool's text when the
// pointer rests over the tool, drawn as version 6 of the common controls draws a tip (a white
// box in a thin dark frame). A balloon (TTS_BALLOON) draws as a plain tip.
//
// Tools are (hwnd, uId) pairs: a rectangle of hwnd's client area, or with TTF_IDISHWND the whole
// window uId. The control learns where the pointer is from the mouse messages relayed to it
// (TTM_RELAYEVENT, or by itself for TTF_SUBCLASS tools, whose window it subclasses) and, while a
// tip is pending or shown, by looking at the cursor every 100 ms, so that it sees the pointer
// leave even when no message says so. After the initial delay over one tool the tip shows below
// the pointer (TTF_CENTERTIP: centred below the tool); it hides when the pointer leaves the tool,
// at a button press, after the automatic pop delay, with TTM_POP or TTM_ACTIVATE(FALSE). Moving
// to another tool within the reshow delay of a hide shows the new tip after the reshow delay.
// All delays run on timers of the platform clock. Without TTS_ALWAYSTIP tips show only while the
// tool's top-level window is its thread's active window.
//
// Text: a string (copied), a string resource (hinst, MAKEINTRESOURCE id) or LPSTR_TEXTCALLBACKW,
// which asks the tool's window each time with TTN_GETDISPINFOW (NMTTDISPINFOW: lpszText, szText
// or a resource; TTF_DI_SETITEM keeps the answer). An empty text shows no tip. Without
// TTS_NOPREFIX "&&" draws as "&", a single "&" is dropped and the text ends at its first tab.
// With TTM_SETMAXTIPWIDTH the text wraps at that width and honours line breaks; otherwise it is
// one line.
//
// Notifications go to the tool's window (hwnd of its TTTOOLINFOW) with idFrom the tool's uId:
// TTN_GETDISPINFOW, TTN_SHOW (a non-zero answer means the window placed the tip itself), TTN_POP.
//
// Messages, as Windows answers them: TTM_ADDTOOLW (TRUE; FALSE for a cbSize below
// TTTOOLINFOW_V1_SIZE), TTM_DELTOOLW, TTM_NEWTOOLRECTW, TTM_GETTOOLINFOW / TTM_SETTOOLINFOW,
// TTM_UPDATETIPTEXTW, TTM_GETTEXTW (wParam: the buffer's size in characters), TTM_GETTOOLCOUNT,
// TTM_ENUMTOOLSW(index, TTTOOLINFOW*), TTM_GETCURRENTTOOLW, TTM_ACTIVATE, TTM_SETDELAYTIME /
// TTM_GETDELAYTIME (TTDT_AUTOMATIC sets the initial delay to t, the pop delay to 10 t and the
// reshow delay to t / 5; -1 restores the defaults, from the double-click time), TTM_POPUP (show now
// for the tool under the cursor, else the tool last seen), TTM_POP, TTM_UPDATE (redraw the shown
// tip with its tool's current text), TTM_SETMAXTIPWIDTH / TTM_GETMAXTIPWIDTH,
// TTM_TRACKACTIVATE(on, TTTOOLINFOW*) and TTM_TRACKPOSITION(0, MAKELPARAM(x, y)) for TTF_TRACK
// tools (placed at the point with TTF_ABSOLUTE, else below it and kept on the screen),
// TTM_SETTIPBKCOLOR / TTM_SETTIPTEXTCOLOR and their GET forms.
// TTM_GETTOOLINFOW and TTM_ENUMTOOLSW copy a tool's text into lpszText when it is given; they copy
// at most 80 characters with the terminator (the buffer size Windows assumes), never more.
#pragma once

#include <cstddef>

#include "../gdi32/gdi_types.h"
#include "../user32/notify_message.h"
#include "../user32/user32_types.h"

#define TOOLTIPS_CLASSW u"tooltips_class32"

constexpr DWORD TTS_ALWAYSTIP = 0x01;
constexpr DWORD TTS_NOPREFIX = 0x02;
constexpr DWORD TTS_NOANIMATE = 0x10;
constexpr DWORD TTS_NOFADE = 0x20;
constexpr DWORD TTS_BALLOON = 0x40;
constexpr DWORD TTS_CLOSE = 0x80;

constexpr UINT TTF_IDISHWND = 0x0001;
constexpr UINT TTF_CENTERTIP = 0x0002;
constexpr UINT TTF_RTLREADING = 0x0004;
constexpr UINT TTF_SUBCLASS = 0x0010;
constexpr UINT TTF_TRACK = 0x0020;
constexpr UINT TTF_ABSOLUTE = 0x0080;
constexpr UINT TTF_TRANSPARENT = 0x0100;
constexpr UINT TTF_PARSELINKS = 0x1000;
constexpr UINT TTF_DI_SETITEM = 0x8000;

constexpr WPARAM TTDT_AUTOMATIC = 0;
constexpr WPARAM TTDT_RESHOW = 1;
constexpr WPARAM TTDT_AUTOPOP = 2;
constexpr WPARAM TTDT_INITIAL = 3;

constexpr UINT TTM_ACTIVATE = WM_USER + 1;
constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;
constexpr UINT TTM_TRACKPOSITION = WM_USER + 18;
constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;
constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;
constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;
constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
constexpr UINT TTM_POP = WM_USER + 28;
constexpr UINT TTM_UPDATE = WM_USER + 29;
constexpr UINT TTM_POPUP = WM_USER + 34;
constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
constexpr UINT TTM_DELTOOLW = WM_USER + 51;
constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;
constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;
constexpr UINT TTM_GETTEXTW = WM_USER + 56;
constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
constexpr UINT TTM_ENUMTOOLSW = WM_USER + 58;
constexpr UINT TTM_GETCURRENTTOOLW = WM_USER + 59;
constexpr UINT TTM_ADDTOOL = TTM_ADDTOOLW;
constexpr UINT TTM_DELTOOL = TTM_DELTOOLW;
constexpr UINT TTM_NEWTOOLRECT = TTM_NEWTOOLRECTW;
constexpr UINT TTM_GETTOOLINFO = TTM_GETTOOLINFOW;
constexpr UINT TTM_SETTOOLINFO = TTM_SETTOOLINFOW;
constexpr UINT TTM_GETTEXT = TTM_GETTEXTW;
constexpr UINT TTM_UPDATETIPTEXT = TTM_UPDATETIPTEXTW;
constexpr UINT TTM_ENUMTOOLS = TTM_ENUMTOOLSW;
constexpr UINT TTM_GETCURRENTTOOL = TTM_GETCURRENTTOOLW;

constexpr UINT TTN_FIRST = 0U - 520U;
constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
constexpr UINT TTN_SHOW = TTN_FIRST - 1;
constexpr UINT TTN_POP = TTN_FIRST - 2;
constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;
constexpr UINT TTN_GETDISPINFO = TTN_GETDISPINFOW;
constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTW;

#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))

typedef struct tagTOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TTTOOLINFOW, *PTOOLINFOW, *LPTTTOOLINFOW, TOOLINFOW, *LPTOOLINFOW;
typedef TTTOOLINFOW TTTOOLINFO;
typedef TTTOOLINFOW TOOLINFO;
typedef TTTOOLINFOW* LPTOOLINFO;
#ifdef _WIN64
static_assert(sizeof(TTTOOLINFOW) == 72 && offsetof(TTTOOLINFOW, rect) == 24 && offsetof(TTTOOLINFOW, lParam) == 56);
#else
static_assert(sizeof(TTTOOLINFOW) == 48 && offsetof(TTTOOLINFOW, rect) == 16 && offsetof(TTTOOLINFOW, lParam) == 40);
#endif

// The sizes of the structure's older forms, which the control still takes.
constexpr UINT TTTOOLINFOW_V1_SIZE = offsetof(TTTOOLINFOW, lParam);
constexpr UINT TTTOOLINFOW_V2_SIZE = offsetof(TTTOOLINFOW, lpReserved);
constexpr UINT TTTOOLINFOW_V3_SIZE = sizeof(TTTOOLINFOW);

typedef struct tagNMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;
typedef NMTTDISPINFOW NMTTDISPINFO;
typedef NMTTDISPINFOW* LPNMTTDISPINFO;
typedef NMTTDISPINFOW TOOLTIPTEXTW;
typedef NMTTDISPINFOW TOOLTIPTEXT;
typedef NMTTDISPINFOW* LPTOOLTIPTEXTW;
typedef NMTTDISPINFOW* LPTOOLTIPTEXT;
#ifdef _WIN64
static_assert(sizeof(NMTTDISPINFOW) == 216 && offsetof(NMTTDISPINFOW, szText) == 32 && offsetof(NMTTDISPINFOW, lParam) == 208);
#else
static_assert(sizeof(NMTTDISPINFOW) == 188 && offsetof(NMTTDISPINFOW, szText) == 16 && offsetof(NMTTDISPINFOW, lParam) == 184);
#endif

namespace platform::win32::comctl32 {

// Registers TOOLTIPS_CLASSW for the process (CS_GLOBALCLASS); a second call changes nothing.
void RegisterTooltipClass();

}  // namespace platform::win32::comctl32
