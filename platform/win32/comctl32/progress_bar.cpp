#include "progress_bar.h"

#include <algorithm>
#include <utility>

#include "../gdi32/device_context.h"
#include "../gdi32/gdi_objects.h"
#include "../user32/cursors.h"
#include "../user32/painting.h"
#include "../user32/system_colors.h"
#include "../user32/timer.h"
#include "../user32/window.h"
#include "../user32/window_class.h"
#include "../user32/window_geometry.h"
#include "../user32/window_messages.h"

namespace platform::win32::comctl32 {
namespace {

// The visual style's colours of the bar.
constexpr COLORREF kTrackColor = RGB(230, 230, 230);
constexpr COLORREF kFrameColor = RGB(188, 188, 188);
constexpr COLORREF kNormalFill = RGB(6, 176, 37);
constexpr COLORREF kErrorFill = RGB(218, 38, 38);
constexpr COLORREF kPausedFill = RGB(218, 203, 38);

constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kDefaultMarqueeMs = 30;

struct ProgressBar {
  INT low = 0;
  INT high = 100;
  INT position = 0;
  INT step = 10;
  COLORREF barColor = CLR_DEFAULT;
  COLORREF backColor = CLR_DEFAULT;
  WPARAM state = PBST_NORMAL;
  bool marqueeOn = false;
  INT marqueeOffset = 0;  // where the sliding block starts, in pixels along the bar
};

ProgressBar* BarOf(HWND hwnd) { return reinterpret_cast<ProgressBar*>(GetWindowLongPtrW(hwnd, 0)); }
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

INT Clamped(const ProgressBar& bar, LONGLONG value) {
  LONGLONG lowest = std::min(bar.low, bar.high);
  LONGLONG highest = std::max(bar.low, bar.high);
  return static_cast<INT>(std::clamp(value, lowest, highest));
}

LRESULT PackedRange(INT low, INT high) { return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(low, high))); }

void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

LRESULT SetRange(HWND hwnd, ProgressBar* bar, INT low, INT high) {
  LRESULT previous = PackedRange(bar->low, bar->high);
  bar->low = low;
  bar->high = high;
  bar->position = Clamped(*bar, bar->position);
  Repaint(hwnd);
  return previous;
}

LRESULT SetPosition(HWND hwnd, ProgressBar* bar, LONGLONG position) {
  INT previous = bar->position;
  bar->position = Clamped(*bar, position);
  if (bar->position != previous) Repaint(hwnd);
  return previous;
}

// A step past the end starts over from the start, keeping what went past it.
LRESULT StepIt(HWND hwnd, ProgressBar* bar) {
  INT previous = bar->position;
  LONGLONG next = static_cast<LONGLONG>(bar->position) + bar->step;
  LONGLONG span = static_cast<LONGLONG>(bar->high) - bar->low;
  if (span > 0 && next > bar->high) next = bar->low + (next - bar->low) % span;
  if (span > 0 && next < bar->low) next = bar->high - (bar->low - next) % span;
  bar->position = Clamped(*bar, next);
  Repaint(hwnd);
  return previous;
}

LRESULT SetColor(HWND hwnd, COLORREF* slot, LPARAM color) {
  COLORREF previous = *slot;
  *slot = static_cast<COLORREF>(color);
  Repaint(hwnd);
  return static_cast<LRESULT>(previous);
}

LRESULT SetState(HWND hwnd, ProgressBar* bar, WPARAM state) {
  if (state != PBST_NORMAL && state != PBST_ERROR && state != PBST_PAUSED) return 0;
  WPARAM previous = bar->state;
  bar->state = state;
  Repaint(hwnd);
  return static_cast<LRESULT>(previous);
}

LRESULT SetMarquee(HWND hwnd, ProgressBar* bar, WPARAM on, LPARAM intervalMs) {
  bar->marqueeOn = on != 0 && (StyleOf(hwnd) & PBS_MARQUEE) != 0;
  if (bar->marqueeOn) {
    UINT interval = intervalMs > 0 ? static_cast<UINT>(intervalMs) : kDefaultMarqueeMs;
    SetTimer(hwnd, kMarqueeTimer, interval, nullptr);
  } else {
    KillTimer(hwnd, kMarqueeTimer);
    bar->marqueeOffset = 0;
  }
  Repaint(hwnd);
  return TRUE;
}

COLORREF FillColor(const ProgressBar& bar) {
  if (bar.state == PBST_ERROR) return kErrorFill;
  if (bar.state == PBST_PAUSED) return kPausedFill;
  return bar.barColor != CLR_DEFAULT ? bar.barColor : kNormalFill;
}

// The inside of the frame, and its length along the direction the bar fills.
RECT InsideOf(HWND hwnd) {
  RECT inside{};
  GetClientRect(hwnd, &inside);
  inside.left += 1;
  inside.top += 1;
  inside.right = std::max(inside.left, inside.right - 1);
  inside.bottom = std::max(inside.top, inside.bottom - 1);
  return inside;
}

LONG LengthOf(const RECT& inside, bool vertical) {
  return vertical ? inside.bottom - inside.top : inside.right - inside.left;
}

// The part of `inside` from `start` to `end` pixels along the bar (from the bottom when vertical).
RECT Segment(const RECT& inside, bool vertical, LONG start, LONG end) {
  RECT part = inside;
  if (vertical) {
    part.bottom = inside.bottom - start;
    part.top = inside.bottom - end;
  } else {
    part.left = inside.left + start;
    part.right = inside.left + end;
  }
  return part;
}

LONG FilledLength(const ProgressBar& bar, LONG length) {
  LONGLONG span = static_cast<LONGLONG>(bar.high) - bar.low;
  if (span <= 0) return 0;
  return static_cast<LONG>((static_cast<LONGLONG>(bar.position) - bar.low) * length / span);
}

// The marquee's block: a fifth of the bar, sliding in from the start and out past the end.
LONG MarqueeBlock(LONG length) { return std::max<LONG>(length / 5, 1); }

void FillWith(HDC dc, const RECT& rect, COLORREF color) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Draw(HWND hwnd, const ProgressBar& bar, HDC dc) {
  RECT client{};
  GetClientRect(hwnd, &client);
  FillWith(dc, client, kFrameColor);
  RECT inside = InsideOf(hwnd);
  FillWith(dc, inside, bar.backColor != CLR_DEFAULT ? bar.backColor : kTrackColor);
  bool vertical = (StyleOf(hwnd) & PBS_VERTICAL) != 0;
  LONG length = LengthOf(inside, vertical);
  if ((StyleOf(hwnd) & PBS_MARQUEE) != 0) {
    if (!bar.marqueeOn) return;
    LONG start = bar.marqueeOffset - MarqueeBlock(length);
    FillWith(dc, Segment(inside, vertical, std::max<LONG>(start, 0), std::min(bar.marqueeOffset, length)),
             FillColor(bar));
    return;
  }
  FillWith(dc, Segment(inside, vertical, 0, FilledLength(bar, length)), FillColor(bar));
}

void Paint(HWND hwnd, HDC given) {
  ProgressBar* bar = BarOf(hwnd);
  if (given != nullptr) {
    Draw(hwnd, *bar, given);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  Draw(hwnd, *bar, dc);
  EndPaint(hwnd, &ps);
}

void AdvanceMarquee(HWND hwnd, ProgressBar* bar) {
  LONG length = LengthOf(InsideOf(hwnd), (StyleOf(hwnd) & PBS_VERTICAL) != 0);
  LONG stride = std::max<LONG>(length / 50, 1);
  bar->marqueeOffset += stride;
  if (bar->marqueeOffset >= length + MarqueeBlock(length)) bar->marqueeOffset = 0;
  Repaint(hwnd);
}

LRESULT GetRange(const ProgressBar& bar, WPARAM whichLow, LPARAM lParam) {
  if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = PBRANGE{bar.low, bar.high};
  return whichLow != 0 ? bar.low : bar.high;
}

LRESULT CALLBACK ProgressProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new ProgressBar));
  ProgressBar* bar = BarOf(hwnd);
  if (bar == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY:
      KillTimer(hwnd, kMarqueeTimer);
      SetWindowLongPtrW(hwnd, 0, 0);
      delete bar;
      break;
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT: Paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_PRINTCLIENT: Paint(hwnd, reinterpret_cast<HDC>(wParam)); return 0;
    case WM_TIMER:
      if (wParam == kMarqueeTimer && bar->marqueeOn) AdvanceMarquee(hwnd, bar);
      return 0;
    case PBM_SETRANGE: return SetRange(hwnd, bar, LOWORD(lParam), HIWORD(lParam));  // 16 bits, not negative
    case PBM_SETRANGE32: return SetRange(hwnd, bar, static_cast<INT>(wParam), static_cast<INT>(lParam));
    case PBM_GETRANGE: return GetRange(*bar, wParam, lParam);
    case PBM_SETPOS: return SetPosition(hwnd, bar, static_cast<INT>(wParam));
    case PBM_DELTAPOS: return SetPosition(hwnd, bar, static_cast<LONGLONG>(bar->position) + static_cast<INT>(wParam));
    case PBM_GETPOS: return bar->position;
    case PBM_SETSTEP: return std::exchange(bar->step, static_cast<INT>(wParam));
    case PBM_GETSTEP: return bar->step;
    case PBM_STEPIT: return StepIt(hwnd, bar);
    case PBM_SETBARCOLOR: return SetColor(hwnd, &bar->barColor, lParam);
    case PBM_SETBKCOLOR: return SetColor(hwnd, &bar->backColor, lParam);
    case PBM_GETBARCOLOR: return static_cast<LRESULT>(bar->barColor);
    case PBM_GETBKCOLOR: return static_cast<LRESULT>(bar->backColor);
    case PBM_SETSTATE: return SetState(hwnd, bar, wParam);
    case PBM_GETSTATE: return static_cast<LRESULT>(bar->state);
    case PBM_SETMARQUEE: return SetMarquee(hwnd, bar, wParam, lParam);
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterProgressBarClass() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressProcedure;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = PROGRESS_CLASSW;
  RegisterClassW(&wc);  // 0 when the class is already there
}

}  // namespace platform::win32::comctl32
