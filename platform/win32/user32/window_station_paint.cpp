// Painting as the window station keeps it: each window's update region (update_region.h), the
// invalidation and validation of RedrawWindow, what showing, sizing and moving leave to repaint,
// the visible regions device contexts clip to, and the WM_PAINT a retrieval hands out.
//
// The rules:
//   - Invalidation reaches a window only while it and its ancestors are visible; a window that
//     hides forgets what it owed. Areas are clipped to the client area (an empty client area, as
//     a minimised window has, takes nothing).
//   - A window's invalidation and validation reach its children (each child the part over its
//     client area) with RDW_ALLCHILDREN, or without RDW_NOCHILDREN when the window has no
//     WS_CLIPCHILDREN. RDW_FRAME marks a child's frame too where the area touches it.
//   - RDW_INTERNALPAINT owes a WM_PAINT whether or not anything is invalid (to a visible window).
//   - RDW_NOERASE, RDW_NOFRAME and RDW_NOINTERNALPAINT take back an owed WM_ERASEBKGND,
//     WM_NCPAINT or internal WM_PAINT; RDW_FRAME with RDW_INVALIDATE owes a WM_NCPAINT when the
//     area is the whole window or reaches past the client area.
//   - A window that becomes visible owes its whole client area (erased) and its frame, and so do
//     its visible descendants.
//   - A visible window whose client area is sized owes, with CS_HREDRAW (a width change) or
//     CS_VREDRAW (a height change) or SWP_NOCOPYBITS, its whole client area, else the part that
//     is new (the content stays at the client area's top-left corner); a window sized or with
//     SWP_FRAMECHANGED owes its frame. A move alone keeps the content.
//   - A child that moves, sizes or hides exposes on its parent the part of its old window
//     rectangle it no longer covers (invalidated and erased there, by the parent's rules for its
//     children). A top-level window exposes nothing: the compositor keeps the picture of every
//     top-level window, so the windows below have nothing to repaint.
//   - SWP_NOREDRAW repaints nothing of any of this.
//   - A retrieval hands out WM_PAINT after posted messages (and input) and before timers: for the
//     first window of the thread, top-level windows in z-order and each window before its
//     children, that is visible and not below a minimised window, owes painting, and that the
//     filter accepts. It stays until BeginPaint or a validation empties the update region; an
//     internal paint is owed for one WM_PAINT, the one removed from the queue.
#include <algorithm>

#include "../../base/platform_clock.h"
#include "../../base/winerror.h"
#include "../../kernel/system_thread.h"
#include "../../kernel/user_process.h"
#include "paint_types.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

using gdi32::RectRegion;

DWORD CallerThreadId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentThreadId())); }
DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

constexpr ULONG kKnownRedrawFlags = RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_VALIDATE |
                                    RDW_NOINTERNALPAINT | RDW_NOERASE | RDW_NOCHILDREN | RDW_ALLCHILDREN |
                                    RDW_UPDATENOW | RDW_ERASENOW | RDW_FRAME | RDW_NOFRAME;

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT Moved(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The client area in its own coordinates.
RectRegion ClientArea(const Window& w) { return RectRegion(RECT{0, 0, Width(w.client), Height(w.client)}); }

bool Visible(const Window& w) { return (w.style & WS_VISIBLE) != 0; }

}  // namespace

bool WindowStation::ShownLocked(const Window& window) {
  for (const Window* w = &window; w != nullptr; w = FindLocked(w->parent)) {
    if (!Visible(*w) || w->messageOnly) return false;
  }
  return true;
}

void WindowStation::RedrawLocked(Window& w, const RectRegion* area, ULONG flags) {
  RectRegion client = ClientArea(w);
  RectRegion part = area != nullptr ? RectRegion::Combine(*area, client, RectRegion::Operation::And) : client;
  if ((flags & RDW_INVALIDATE) != 0 && ShownLocked(w)) {
    w.paint.Invalidate(part, (flags & RDW_ERASE) != 0);
    bool pastClient = area == nullptr || !RectRegion::Combine(*area, client, RectRegion::Operation::Diff).Empty();
    if ((flags & RDW_FRAME) != 0 && pastClient) w.paint.OweFrame(true);
  }
  if ((flags & RDW_INTERNALPAINT) != 0 && ShownLocked(w)) w.paint.OweInternalPaint(true);
  if ((flags & (RDW_INVALIDATE | RDW_INTERNALPAINT)) != 0 && w.paint.NeedsPaint()) w.queue->wake.notify_all();
  if ((flags & RDW_VALIDATE) != 0) {
    if (area == nullptr) w.paint.ValidateAll();
    else w.paint.Validate(part);
  }
  if ((flags & RDW_NOERASE) != 0) w.paint.OweErase(false);
  if ((flags & RDW_NOFRAME) != 0) w.paint.OweFrame(false);
  if ((flags & RDW_NOINTERNALPAINT) != 0) w.paint.OweInternalPaint(false);

  bool children = (flags & RDW_NOCHILDREN) == 0 && ((flags & RDW_ALLCHILDREN) != 0 || (w.style & WS_CLIPCHILDREN) == 0);
  if (!children) return;
  for (HWND hwnd : std::vector<HWND>(w.children)) {
    Window* child = FindLocked(hwnd);
    if (child == nullptr) continue;
    // The child's share in its own client coordinates; its frame where the area touches it.
    RectRegion share = RectRegion::Combine(part, RectRegion(child->client), RectRegion::Operation::And);
    share.Offset(-child->client.left, -child->client.top);
    if ((flags & RDW_FRAME) != 0 && (flags & RDW_INVALIDATE) != 0 && ShownLocked(*child)) {
      RectRegion frame = RectRegion::Combine(RectRegion(child->window), RectRegion(child->client), RectRegion::Operation::Diff);
      if (!RectRegion::Combine(part, frame, RectRegion::Operation::And).Empty()) {
        child->paint.OweFrame(true);
        child->queue->wake.notify_all();
      }
    }
    // The share lies within the child's client area: the child marks no frame of its own for it.
    RedrawLocked(*child, &share, flags);
  }
}

DWORD WindowStation::Redraw(HWND hwnd, const RectRegion* area, ULONG flags) {
  if ((flags & ~kKnownRedrawFlags) != 0) return ERROR_INVALID_FLAGS;
  if ((flags & RDW_INVALIDATE) != 0 && (flags & RDW_VALIDATE) != 0) return ERROR_INVALID_FLAGS;
  std::lock_guard<std::mutex> guard(lock_);
  if (hwnd == nullptr) {
    for (HWND top : std::vector<HWND>(topLevel_)) {
      if (Window* w = FindLocked(top)) RedrawLocked(*w, nullptr, flags);
    }
    return ERROR_SUCCESS;
  }
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  RedrawLocked(*w, area, flags);
  return ERROR_SUCCESS;
}

DWORD WindowStation::TakePaint(HWND hwnd, ULONG take, RectRegion* update, ULONG* state) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (take != 0 && (w->queue->ThreadId() != CallerThreadId() || w->processId != CallerProcessId())) {
    return ERROR_ACCESS_DENIED;
  }
  const UpdateRegion& paint = w->paint;
  *update = paint.Region();
  *state = (paint.Region().Empty() ? 0 : ULONG{UserPaintUpdate}) | (paint.Erase() ? ULONG{UserPaintErase} : 0) |
           (paint.Frame() ? ULONG{UserPaintFrame} : 0) | (paint.InternalPaint() ? ULONG{UserPaintInternal} : 0);
  if ((take & UserTakeFrame) != 0) w->paint.OweFrame(false);
  if ((take & UserTakeErase) != 0) w->paint.OweErase(false);
  if ((take & UserTakeUpdate) != 0) {
    w->paint.ValidateAll();
    w->paint.OweInternalPaint(false);
  }
  return ERROR_SUCCESS;
}

DWORD WindowStation::VisibleRegion(HWND hwnd, bool windowOrigin, RectRegion* visible) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* w = FindLocked(hwnd);
  if (w == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  *visible = RectRegion();
  if (!ShownLocked(*w)) return ERROR_SUCCESS;
  // Worked out in the coordinates of the window's parent's client area, then moved to the DC's.
  RectRegion region(windowOrigin ? w->window : w->client);
  if ((w->style & WS_CLIPCHILDREN) != 0) {
    POINT origin{w->client.left, w->client.top};
    for (HWND hwnd : w->children) {
      Window* child = FindLocked(hwnd);
      if (child != nullptr && Visible(*child)) region.Subtract(RectRegion(Moved(child->window, origin.x, origin.y)));
    }
  }
  POINT offset{0, 0};  // from the current level's coordinates to the window's parent's
  for (Window* level = w; level->parent != nullptr;) {
    Window* parent = FindLocked(level->parent);
    if (parent == nullptr) break;
    if ((level->style & WS_CLIPSIBLINGS) != 0) {
      for (HWND sibling : parent->children) {
        if (sibling == level->hwnd) break;  // the siblings before it are above it
        Window* above = FindLocked(sibling);
        if (above != nullptr && Visible(*above)) region.Subtract(RectRegion(Moved(above->window, offset.x, offset.y)));
      }
    }
    // The parent's client area, in the parent's parent's coordinates, moved to ours.
    RectRegion parentClient(RECT{0, 0, Width(parent->client), Height(parent->client)});
    parentClient.Offset(offset.x, offset.y);
    region.Intersect(parentClient);
    offset.x -= parent->client.left;
    offset.y -= parent->client.top;
    level = parent;
  }
  const RECT& own = windowOrigin ? w->window : w->client;
  region.Offset(-own.left, -own.top);
  *visible = region;
  return ERROR_SUCCESS;
}

bool WindowStation::FindWindowToPaintLocked(const std::vector<HWND>& windows, ThreadQueue& queue,
                                            const MessageFilter& filter, Window** found) {
  for (HWND hwnd : windows) {
    Window* w = FindLocked(hwnd);
    if (w == nullptr || !Visible(*w)) continue;
    if (w->queue.get() == &queue && w->paint.NeedsPaint() && FilterAcceptsWindow(filter, hwnd)) {
      *found = w;
      return true;
    }
    if ((w->style & WS_MINIMIZE) == 0 && FindWindowToPaintLocked(w->children, queue, filter, found)) return true;
  }
  return false;
}

bool WindowStation::TakePaintMessageLocked(ThreadQueue& queue, const MessageFilter& filter, bool remove, MSG* out) {
  if (!filter.AcceptsNumber(WM_PAINT)) return false;
  if (filter.hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return false;
  Window* w = nullptr;
  if (!FindWindowToPaintLocked(topLevel_, queue, filter, &w)) return false;
  *out = MSG{};
  out->hwnd = w->hwnd;
  out->message = WM_PAINT;
  out->time = MessageTime(PlatformClock::MonotonicMilliseconds());
  if (remove) w->paint.OweInternalPaint(false);
  return true;
}

void WindowStation::ForgetPaintLocked(Window& w) {
  w.paint.Forget();
  for (HWND hwnd : w.children) {
    if (Window* child = FindLocked(hwnd)) ForgetPaintLocked(*child);
  }
}

WindowStation::PlaceBefore WindowStation::PlaceBeforeOf(const Window& window) {
  return PlaceBefore{window.window, window.client, Visible(window)};
}

void WindowStation::RepaintAfterPlaceChangeLocked(Window& w, const PlaceBefore& before, UINT positionFlags) {
  if ((positionFlags & SWP_NOREDRAW) != 0 || w.messageOnly) return;
  bool visible = Visible(w);
  Window* parent = FindLocked(w.parent);
  auto exposeOnParent = [&](const RectRegion& exposed) {
    if (parent == nullptr || exposed.Empty()) return;
    RectRegion inParentClient = exposed;  // w's rectangles are in the parent's client coordinates
    RedrawLocked(*parent, &inParentClient, RDW_INVALIDATE | RDW_ERASE);
  };
  if (!before.visible && visible) {
    RedrawLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return;
  }
  if (before.visible && !visible) {
    ForgetPaintLocked(w);
    exposeOnParent(RectRegion(before.window));
    return;
  }
  if (!visible) return;
  if ((positionFlags & SWP_FRAMECHANGED) != 0 || Width(before.window) != Width(w.window) ||
      Height(before.window) != Height(w.window)) {
    w.paint.OweFrame(true);
    w.queue->wake.notify_all();
  }
  if (!SameRect(before.window, w.window)) {
    exposeOnParent(RectRegion::Combine(RectRegion(before.window), RectRegion(w.window), RectRegion::Operation::Diff));
  }
  bool widthChanged = Width(before.client) != Width(w.client);
  bool heightChanged = Height(before.client) != Height(w.client);
  UINT classStyle = w.windowClass->style;
  bool whole = (widthChanged && (classStyle & CS_HREDRAW) != 0) || (heightChanged && (classStyle & CS_VREDRAW) != 0) ||
               ((positionFlags & SWP_NOCOPYBITS) != 0 && !SameRect(before.client, w.client));
  if (whole) {
    RedrawLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE);
  } else if (widthChanged || heightChanged) {
    RectRegion added = RectRegion::Combine(ClientArea(w), RectRegion(RECT{0, 0, Width(before.client), Height(before.client)}),
                                           RectRegion::Operation::Diff);
    RedrawLocked(w, &added, RDW_INVALIDATE | RDW_ERASE);
  }
}

}  // namespace platform::win32::user32
