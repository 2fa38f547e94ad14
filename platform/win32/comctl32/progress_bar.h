// The progress bar ("msctls_progress32"): a position within a range shown as a filled share of
// the bar, drawn as version 6 of the common controls draws it (a light track in a thin grey
// frame, filled in green, red for PBST_ERROR, yellow for PBST_PAUSED), left to right or, with
// PBS_VERTICAL, bottom to top. PBS_SMOOTH draws as the default does: the themed bar has no blocks.
//
// Messages (each answers as Windows does):
//   PBM_SETRANGE(0, MAKELPARAM(low, high)), PBM_SETRANGE32(low, high): the previous range as
//     MAKELONG(low, high); the position is clamped into the new range.
//   PBM_GETRANGE(whichLow, PBRANGE* or null): low when whichLow is TRUE, else high.
//   PBM_SETPOS(pos), PBM_DELTAPOS(delta): the previous position; the new one is clamped into the
//     range. PBM_SETSTEP(step): the previous step (10 at first). PBM_STEPIT: the previous position;
//     a step past the range's end starts again from its start, as a repeating indicator does.
//   PBM_GETPOS, PBM_GETSTEP.
//   PBM_SETBARCOLOR / PBM_SETBKCOLOR(0, COLORREF or CLR_DEFAULT): the previous colour; the
//     colours given are drawn (CLR_DEFAULT: the theme's). PBM_GETBARCOLOR / PBM_GETBKCOLOR.
//   PBM_SETSTATE(PBST_NORMAL | PBST_ERROR | PBST_PAUSED): the previous state (0 for a state that
//     is none of these, which changes nothing). PBM_GETSTATE.
//   PBM_SETMARQUEE(on, interval ms; 0 = 30): with PBS_MARQUEE, a block that slides along the bar,
//     moved by a timer on the platform clock; answers TRUE.
#pragma once

#include "../gdi32/gdi_types.h"
#include "image_list.h"  // CLR_DEFAULT
#include "../user32/user32_types.h"

#define PROGRESS_CLASSW u"msctls_progress32"

constexpr DWORD PBS_SMOOTH = 0x01;
constexpr DWORD PBS_VERTICAL = 0x04;
constexpr DWORD PBS_MARQUEE = 0x08;
constexpr DWORD PBS_SMOOTHREVERSE = 0x10;

constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
constexpr UINT PBM_SETMARQUEE = WM_USER + 10;
constexpr UINT PBM_GETSTEP = WM_USER + 13;
constexpr UINT PBM_GETBKCOLOR = WM_USER + 14;
constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
constexpr UINT PBM_SETSTATE = WM_USER + 16;
constexpr UINT PBM_GETSTATE = WM_USER + 17;
// The common controls' shared background-colour message.
constexpr UINT CCM_FIRST = 0x2000;
constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;
constexpr UINT PBM_SETBKCOLOR = CCM_SETBKCOLOR;

constexpr WPARAM PBST_NORMAL = 0x0001;
constexpr WPARAM PBST_ERROR = 0x0002;
constexpr WPARAM PBST_PAUSED = 0x0003;


typedef struct PBRANGE {
  INT iLow;
  INT iHigh;
} PBRANGE, *PPBRANGE;

namespace platform::win32::comctl32 {

// Registers PROGRESS_CLASSW for the process (CS_GLOBALCLASS); a second call changes nothing.
void RegisterProgressBarClass();

}  // namespace platform::win32::comctl32
