#include "window_dc.h"

#include "../../base/winerror.h"
#include "call_failure.h"
#include "window_geometry.h"
#include "window_station_calls.h"
#include "window_station_client.h"

namespace platform::win32::user32 {
namespace {

using gdi32::DcOrigin;
using gdi32::RectRegion;

RectRegion ScreenArea() {
  return RectRegion(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

HDC NewDC(HWND hwnd, bool windowOrigin) {
  if (hwnd == nullptr) return gdi32::NewWindowDC(nullptr, DcOrigin::Screen, ScreenArea());
  RectRegion visible;
  if (!VisibleRegionOf(hwnd, windowOrigin, &visible)) return nullptr;
  return gdi32::NewWindowDC(hwnd, windowOrigin ? DcOrigin::Window : DcOrigin::Client, visible);
}

}  // namespace

bool VisibleRegionOf(HWND hwnd, bool windowOrigin, RectRegion* visible) {
  std::vector<RECT> rects(16);
  for (;;) {
    ULONG count = 0;
    NTSTATUS status = NtUserGetVisibleRegion(hwnd, windowOrigin ? 1 : 0, rects.data(), static_cast<ULONG>(rects.size()), &count);
    if (status == ERROR_MORE_DATA && count > rects.size()) {
      rects.resize(count);
      continue;
    }
    if (status != ERROR_SUCCESS) return FailWith(static_cast<DWORD>(status), false);
    rects.resize(count);
    *visible = RectRegion::FromRects(rects);
    return true;
  }
}

HDC NewClientDC(HWND hwnd, const RectRegion& area) {
  RectRegion visible;
  if (!VisibleRegionOf(hwnd, false, &visible)) return nullptr;
  return gdi32::NewWindowDC(hwnd, DcOrigin::Client, RectRegion::Combine(visible, area, RectRegion::Operation::And));
}

}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

HDC WINAPI GetDC(HWND hwnd) { return user32::NewDC(hwnd, false); }

HDC WINAPI GetWindowDC(HWND hwnd) { return user32::NewDC(hwnd, true); }

INT WINAPI ReleaseDC(HWND hwnd, HDC dc) {
  HWND window = nullptr;
  platform::win32::gdi32::DcOrigin origin{};
  if (!platform::win32::gdi32::WindowOfDC(dc, &window, &origin) || window != hwnd) return 0;
  return platform::win32::gdi32::DeleteWindowDC(dc) ? 1 : 0;
}

HWND WINAPI WindowFromDC(HDC dc) {
  HWND window = nullptr;
  platform::win32::gdi32::DcOrigin origin{};
  return platform::win32::gdi32::WindowOfDC(dc, &window, &origin) ? window : nullptr;
}
}
