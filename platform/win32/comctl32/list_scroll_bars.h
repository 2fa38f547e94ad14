// The list view's own scroll bars, kept in its frame: a vertical bar at the right of the client
// area and a horizontal one below it, each SM_CXVSCROLL / SM_CYHSCROLL thick, shown while the
// window has WS_VSCROLL / WS_HSCROLL. They are drawn flat in the light look of version 6 (arrow
// buttons at both ends, a grey thumb on a pale track) and tell what a point on them means.
#pragma once

#include "../user32/user32_types.h"

namespace platform::win32::comctl32 {

// A bar's range in its owner's units: `total` units of content, `page` of them in view, the
// first in view at `pos` (0 .. total - page).
struct ScrollRange {
  int total = 0;
  int page = 0;
  int pos = 0;
  int Last() const { return total > page ? total - page : 0; }
};

// Sets or clears WS_VSCROLL and WS_HSCROLL and, when that changed, recomputes the frame
// (WM_NCCALCSIZE, WM_SIZE); true when something changed.
bool ShowScrollBars(HWND hwnd, bool vertical, bool horizontal);

// WM_NCCALCSIZE's part: takes the shown bars off the client rectangle DefWindowProcW chose.
void TakeScrollBarsOff(HWND hwnd, RECT* client);

// Draws the bars the window shows (and the square between them) through a window DC.
void PaintScrollBars(HWND hwnd, const ScrollRange& vertical, const ScrollRange& horizontal);

// True when the bars the window shows would be drawn the same for the ranges `was*` as for
// `now*`: their thumbs take the same pixels.
bool ScrollBarsLookTheSame(HWND hwnd, const ScrollRange& wasVertical, const ScrollRange& wasHorizontal,
                           const ScrollRange& nowVertical, const ScrollRange& nowHorizontal);

// What a press at `screen` on a bar (HTVSCROLL / HTHSCROLL) does: an SB_ code, SB_THUMBTRACK for
// the thumb (dragging it), SB_ENDSCROLL for nowhere.
WORD ScrollBarPart(HWND hwnd, bool vertical, const ScrollRange& range, POINT screen);

// The position that puts the thumb's start `offset` pixels further than where it was at
// `startPos`, as a drag of the thumb moves it.
int ThumbDragPosition(HWND hwnd, bool vertical, const ScrollRange& range, int startPos, LONG offset);

}  // namespace platform::win32::comctl32
