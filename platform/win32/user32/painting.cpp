#include "painting.h"

#include <atomic>

#include "../../base/winerror.h"
#include "../gdi32/device_context.h"
#include "../gdi32/regions.h"
#include "../gdi32/shapes.h"
#include "call_failure.h"
#include "system_colors.h"
#include "window.h"
#include "window_messages.h"
#include "window_dc.h"
#include "window_station_calls.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

using gdi32::RectRegion;

std::atomic<void (*)(HWND)> g_hideCaret{nullptr};
std::atomic<void (*)(HWND)> g_showCaret{nullptr};

constexpr UINT kNowFlags = RDW_UPDATENOW | RDW_ERASENOW;

// The area of a RedrawWindow call: null for the whole client area; false (last error set) for a
// region handle that is not a region.
bool AreaOf(const RECT* rect, HRGN region, RectRegion* area, bool* whole) {
  *whole = false;
  if (region != nullptr) {
    if (!gdi32::RegionOf(region, area)) return FailWith(ERROR_INVALID_HANDLE, false);
    return true;
  }
  if (rect != nullptr) {
    *area = RectRegion(*rect);
    return true;
  }
  *whole = true;
  return true;
}

bool ChangeUpdateRegions(HWND hwnd, const RectRegion* area, UINT flags) {
  const std::vector<RECT>& rects = area != nullptr ? area->Rects() : std::vector<RECT>{};
  if (rects.size() > kUserRegionRectLimit) return FailWith(ERROR_INVALID_PARAMETER, false);
  NTSTATUS status = NtUserRedrawWindow(hwnd, flags & ~kNowFlags, area != nullptr ? 1 : 0, rects.data(),
                                       static_cast<ULONG>(rects.size()));
  return status == ERROR_SUCCESS ? true : FailWith(static_cast<DWORD>(status), false);
}

void SendNcPaint(HWND hwnd) {
  RectRegion update;
  ULONG state = 0;
  if (PaintStateOf(hwnd, UserTakeFrame, &update, &state) && (state & UserPaintFrame) != 0) {
    CallProcedure(hwnd, WM_NCPAINT, 1, 0);
  }
}

// WM_ERASEBKGND with a DC over the update region, when erasing is owed; whether it erased.
bool SendEraseBackground(HWND hwnd, const RectRegion& update) {
  HDC dc = NewClientDC(hwnd, update);
  bool erased = dc != nullptr && CallProcedure(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  if (dc != nullptr) gdi32::DeleteWindowDC(dc);
  return erased;
}

void EraseNow(HWND hwnd) {
  SendNcPaint(hwnd);
  RectRegion update;
  ULONG state = 0;
  if (PaintStateOf(hwnd, UserTakeErase, &update, &state) && (state & UserPaintErase) != 0) {
    SendEraseBackground(hwnd, update);
  }
}

bool ReachesChildren(HWND hwnd, UINT flags) {
  if ((flags & RDW_NOCHILDREN) != 0) return false;
  return (flags & RDW_ALLCHILDREN) != 0 || (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CLIPCHILDREN) == 0;
}

// RDW_ERASENOW and RDW_UPDATENOW on the window, then on the children the flags reach.
void PaintNow(HWND hwnd, UINT flags) {
  RectRegion update;
  ULONG state = 0;
  if (!PaintStateOf(hwnd, 0, &update, &state)) return;
  bool owesPaint = (state & (UserPaintUpdate | UserPaintInternal)) != 0;
  if (IsOwnThread(hwnd)) {
    EraseNow(hwnd);
    if ((flags & RDW_UPDATENOW) != 0 && owesPaint) CallProcedure(hwnd, WM_PAINT, 0, 0);
  } else if ((flags & RDW_UPDATENOW) != 0 && owesPaint) {
    SendMessageW(hwnd, WM_PAINT, 0, 0);
  }
  if (!ReachesChildren(hwnd, flags)) return;
  for (HWND child : ListWindows(UserListChildren, hwnd)) PaintNow(child, flags);
}

BOOL Redraw(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  if (hwnd != nullptr && !IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  RectRegion area;
  bool whole = false;
  if (!AreaOf(rect, region, &area, &whole)) return FALSE;
  if (!ChangeUpdateRegions(hwnd, whole ? nullptr : &area, flags)) return FALSE;
  if ((flags & kNowFlags) == 0) return TRUE;
  if (hwnd != nullptr) {
    PaintNow(hwnd, flags);
    return TRUE;
  }
  for (HWND top : ListWindows(UserListTopLevelZOrder)) PaintNow(top, flags);
  return TRUE;
}

// The flags of a call on every window (a null window).
constexpr UINT kEveryWindow = RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASENOW;

BOOL Invalidate(HWND hwnd, const RECT* rect, HRGN region, BOOL erase) {
  if (hwnd == nullptr) return Redraw(nullptr, nullptr, nullptr, RDW_INVALIDATE | kEveryWindow);
  return Redraw(hwnd, rect, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL Validate(HWND hwnd, const RECT* rect, HRGN region) {
  if (hwnd == nullptr) return Redraw(nullptr, nullptr, nullptr, RDW_INVALIDATE | kEveryWindow);
  return Redraw(hwnd, rect, region, RDW_VALIDATE);
}

// The update region, after the owed erasing when `erase` asks for it.
bool UpdateRegionOf(HWND hwnd, BOOL erase, RectRegion* update) {
  ULONG state = 0;
  if (!PaintStateOf(hwnd, 0, update, &state)) return false;
  if (erase && IsOwnThread(hwnd) && (state & (UserPaintErase | UserPaintFrame)) != 0) EraseNow(hwnd);
  return true;
}

}  // namespace

void SetPaintCaretHook(PaintCaretHook hook) {
  g_hideCaret = hook.hide;
  g_showCaret = hook.show;
}

bool PaintStateOf(HWND hwnd, ULONG take, RectRegion* update, ULONG* state) {
  std::vector<RECT> rects(16);
  for (;;) {
    ULONG count = 0;
    NTSTATUS status = NtUserTakePaint(hwnd, take, rects.data(), static_cast<ULONG>(rects.size()), &count, state);
    if (status == ERROR_MORE_DATA && count > rects.size()) {
      rects.resize(count);
      continue;
    }
    if (status != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(status), false);
    rects.resize(count);
    *update = RectRegion::FromRects(rects);
    return true;
  }
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;
using platform::win32::gdi32::RectRegion;
using user32::FailWith;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) { return user32::Invalidate(hwnd, rect, nullptr, erase); }

BOOL WINAPI InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) { return user32::Invalidate(hwnd, nullptr, region, erase); }

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) { return user32::Validate(hwnd, rect, nullptr); }

BOOL WINAPI ValidateRgn(HWND hwnd, HRGN region) { return user32::Validate(hwnd, nullptr, region); }

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  RectRegion update;
  if (!user32::UpdateRegionOf(hwnd, erase, &update)) return FALSE;
  if (rect != nullptr) *rect = update.Bounds();
  return update.Empty() ? FALSE : TRUE;
}

INT WINAPI GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
  RectRegion update;
  if (!user32::UpdateRegionOf(hwnd, erase, &update)) return ERROR;
  if (!platform::win32::gdi32::SetRegion(region, update)) return FailWith(ERROR_INVALID_HANDLE, ERROR);
  return update.Kind();
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  return user32::Redraw(hwnd, rect, region, flags);
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  if (hwnd == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return user32::Redraw(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (paint == nullptr) return FailWith(ERROR_INVALID_PARAMETER, static_cast<HDC>(nullptr));
  if (!user32::IsWindowHandle(hwnd)) return FailWith(ERROR_INVALID_WINDOW_HANDLE, static_cast<HDC>(nullptr));
  if (!user32::IsOwnThread(hwnd)) return FailWith(ERROR_ACCESS_DENIED, static_cast<HDC>(nullptr));
  user32::SendNcPaint(hwnd);
  RectRegion update;
  ULONG state = 0;
  if (!user32::PaintStateOf(hwnd, UserTakeUpdate | UserTakeErase, &update, &state)) return nullptr;
  if (auto hide = user32::g_hideCaret.load()) hide(hwnd);
  *paint = PAINTSTRUCT{};
  paint->hdc = user32::NewClientDC(hwnd, update);
  if (paint->hdc == nullptr) return nullptr;
  paint->rcPaint = update.Bounds();
  if ((state & UserPaintErase) != 0) {
    bool erased = user32::CallProcedure(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) != 0;
    paint->fErase = erased ? FALSE : TRUE;
  }
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  ReleaseDC(hwnd, paint->hdc);
  if (auto show = user32::g_showCaret.load()) show(hwnd);
  return TRUE;
}

INT WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || brush == nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
  HBRUSH resolved = user32::ResolveBrush(brush);
  if (!platform::win32::gdi32::RecordFill(dc, *rect, resolved)) return FailWith(ERROR_INVALID_HANDLE, 0);
  return platform::win32::gdi32::FillRectWithBrush(dc, *rect, resolved) ? 1 : FailWith(ERROR_INVALID_HANDLE, 0);
}

INT WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr || brush == nullptr) return FailWith(ERROR_INVALID_PARAMETER, 0);
  return platform::win32::gdi32::FrameRectWithBrush(dc, *rect, user32::ResolveBrush(brush)) ? 1 : FailWith(ERROR_INVALID_HANDLE, 0);
}

BOOL WINAPI InvertRect(HDC dc, const RECT* rect) {
  if (rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
  return platform::win32::gdi32::InvertRectOnDC(dc, *rect) ? TRUE : FailWith(ERROR_INVALID_HANDLE, FALSE);
}
}
