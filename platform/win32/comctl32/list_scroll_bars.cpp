#include "list_scroll_bars.h"

#include <algorithm>

#include "../gdi32/device_context.h"
#include "../user32/system_colors.h"
#include "../user32/window.h"
#include "../user32/window_dc.h"
#include "themed_drawing.h"

namespace platform::win32::comctl32 {
namespace {

constexpr COLORREF kTrackColor = RGB(240, 240, 240);
constexpr COLORREF kThumbColor = RGB(205, 205, 205);
constexpr COLORREF kArrowColor = RGB(96, 96, 96);
constexpr LONG kMinimumThumb = 8;

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

LONG Thickness(bool vertical) { return GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL); }

// The client rectangle in window coordinates (the frame's origin at the window's top-left).
RECT ClientInWindow(HWND hwnd) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  OffsetRect(&client, origin.x - window.left, origin.y - window.top);
  return client;
}

// A bar's rectangle in window coordinates.
RECT BarRect(HWND hwnd, bool vertical) {
  RECT c = ClientInWindow(hwnd);
  if (vertical) return RECT{c.right, c.top, c.right + Thickness(true), c.bottom};
  return RECT{c.left, c.bottom, c.right, c.bottom + Thickness(false)};
}

// Along the bar: where its track starts and ends (between the arrow buttons).
struct Track {
  LONG start = 0;
  LONG end = 0;
  LONG thumbStart = 0;
  LONG thumbEnd = 0;
};

Track TrackOf(const RECT& bar, bool vertical, const ScrollRange& range) {
  LONG from = vertical ? bar.top : bar.left;
  LONG to = vertical ? bar.bottom : bar.right;
  LONG button = vertical ? bar.right - bar.left : bar.bottom - bar.top;
  Track t;
  t.start = from + button;
  t.end = std::max(t.start, to - button);
  LONG length = t.end - t.start;
  if (range.total <= 0 || range.page >= range.total || length <= kMinimumThumb) {
    t.thumbStart = t.thumbEnd = t.start;
    return t;
  }
  LONG thumb = std::max(kMinimumThumb, static_cast<LONG>(static_cast<long long>(length) * range.page / range.total));
  thumb = std::min(thumb, length);
  LONG travel = length - thumb;
  t.thumbStart = t.start + static_cast<LONG>(static_cast<long long>(travel) * range.pos / std::max(1, range.Last()));
  t.thumbEnd = t.thumbStart + thumb;
  return t;
}

// A small filled triangle in the middle of `box`, pointing to `towards` (0 up, 1 down, 2 left,
// 3 right).
void PaintArrow(HDC dc, const RECT& box, int towards) {
  LONG cx = (box.left + box.right) / 2;
  LONG cy = (box.top + box.bottom) / 2;
  for (LONG step = 0; step < 4; ++step) {
    switch (towards) {
      case 0: FillSolid(dc, RECT{cx - step, cy - 2 + step, cx + step + 1, cy - 1 + step}, kArrowColor); break;
      case 1: FillSolid(dc, RECT{cx - step, cy + 1 - step, cx + step + 1, cy + 2 - step}, kArrowColor); break;
      case 2: FillSolid(dc, RECT{cx - 2 + step, cy - step, cx - 1 + step, cy + step + 1}, kArrowColor); break;
      default: FillSolid(dc, RECT{cx + 1 - step, cy - step, cx + 2 - step, cy + step + 1}, kArrowColor); break;
    }
  }
}

void PaintBar(HDC dc, const RECT& bar, bool vertical, const ScrollRange& range) {
  FillSolid(dc, bar, kTrackColor);
  Track t = TrackOf(bar, vertical, range);
  if (vertical) {
    PaintArrow(dc, RECT{bar.left, bar.top, bar.right, t.start}, 0);
    PaintArrow(dc, RECT{bar.left, t.end, bar.right, bar.bottom}, 1);
    if (t.thumbEnd > t.thumbStart) FillSolid(dc, RECT{bar.left + 2, t.thumbStart, bar.right - 2, t.thumbEnd}, kThumbColor);
  } else {
    PaintArrow(dc, RECT{bar.left, bar.top, t.start, bar.bottom}, 2);
    PaintArrow(dc, RECT{t.end, bar.top, bar.right, bar.bottom}, 3);
    if (t.thumbEnd > t.thumbStart) FillSolid(dc, RECT{t.thumbStart, bar.top + 2, t.thumbEnd, bar.bottom - 2}, kThumbColor);
  }
}

}  // namespace

bool ShowScrollBars(HWND hwnd, bool vertical, bool horizontal) {
  DWORD style = StyleOf(hwnd);
  DWORD wanted = (style & ~(WS_VSCROLL | WS_HSCROLL)) | (vertical ? WS_VSCROLL : 0) | (horizontal ? WS_HSCROLL : 0);
  if (wanted == style) return false;
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

void TakeScrollBarsOff(HWND hwnd, RECT* client) {
  DWORD style = StyleOf(hwnd);
  if ((style & WS_VSCROLL) != 0) client->right = std::max(client->left, client->right - Thickness(true));
  if ((style & WS_HSCROLL) != 0) client->bottom = std::max(client->top, client->bottom - Thickness(false));
}

void PaintScrollBars(HWND hwnd, const ScrollRange& vertical, const ScrollRange& horizontal) {
  DWORD style = StyleOf(hwnd);
  if ((style & (WS_VSCROLL | WS_HSCROLL)) == 0) return;
  HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  if ((style & WS_VSCROLL) != 0) PaintBar(dc, BarRect(hwnd, true), true, vertical);
  if ((style & WS_HSCROLL) != 0) PaintBar(dc, BarRect(hwnd, false), false, horizontal);
  if ((style & (WS_VSCROLL | WS_HSCROLL)) == (WS_VSCROLL | WS_HSCROLL)) {
    RECT c = ClientInWindow(hwnd);
    FillSolid(dc, RECT{c.right, c.bottom, c.right + Thickness(true), c.bottom + Thickness(false)},
              GetSysColor(COLOR_3DFACE));
  }
  ReleaseDC(hwnd, dc);
}

bool ScrollBarsLookTheSame(HWND hwnd, const ScrollRange& wasVertical, const ScrollRange& wasHorizontal,
                           const ScrollRange& nowVertical, const ScrollRange& nowHorizontal) {
  const DWORD style = StyleOf(hwnd);
  auto sameThumb = [&](bool vertical, const ScrollRange& was, const ScrollRange& now) {
    const RECT bar = BarRect(hwnd, vertical);
    const Track before = TrackOf(bar, vertical, was);
    const Track after = TrackOf(bar, vertical, now);
    return before.thumbStart == after.thumbStart && before.thumbEnd == after.thumbEnd;
  };
  if ((style & WS_VSCROLL) != 0 && !sameThumb(true, wasVertical, nowVertical)) return false;
  return (style & WS_HSCROLL) == 0 || sameThumb(false, wasHorizontal, nowHorizontal);
}

WORD ScrollBarPart(HWND hwnd, bool vertical, const ScrollRange& range, POINT screen) {
  RECT window{};
  GetWindowRect(hwnd, &window);
  LONG along = vertical ? screen.y - window.top : screen.x - window.left;
  RECT bar = BarRect(hwnd, vertical);
  Track t = TrackOf(bar, vertical, range);
  if (along < (vertical ? bar.top : bar.left) || along >= (vertical ? bar.bottom : bar.right)) return SB_ENDSCROLL;
  if (along < t.start) return SB_LINEUP;
  if (along >= t.end) return SB_LINEDOWN;
  if (t.thumbEnd == t.thumbStart) return SB_ENDSCROLL;
  if (along < t.thumbStart) return SB_PAGEUP;
  if (along >= t.thumbEnd) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

int ThumbDragPosition(HWND hwnd, bool vertical, const ScrollRange& range, int startPos, LONG offset) {
  Track t = TrackOf(BarRect(hwnd, vertical), vertical, range);
  LONG travel = (t.end - t.start) - (t.thumbEnd - t.thumbStart);
  if (travel <= 0 || range.Last() == 0) return startPos;
  long long moved = static_cast<long long>(offset) * range.Last() / travel;
  return static_cast<int>(std::clamp<long long>(startPos + moved, 0, range.Last()));
}

}  // namespace platform::win32::comctl32
