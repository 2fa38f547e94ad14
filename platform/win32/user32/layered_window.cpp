#include "layered_window.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "../../base/winerror.h"
#include "../gdi32/device_context.h"
#include "call_failure.h"
#include "window_position.h"
#include "window_surface_calls.h"
#include "window_surface_provider.h"

namespace platform::win32::user32 {
namespace {

using gdi32::PixelSurface;
using gdi32::SurfaceView;

BOOL Commit(HWND hwnd, const USER_LAYERED& layered) {
  DWORD error = static_cast<DWORD>(NtUserLayeredWindow(UserLayeredSet, hwnd, &layered, nullptr));
  return error == ERROR_SUCCESS ? TRUE : FailWith(error, FALSE);
}

// Copies the source's picture from `from` into the window's whole surface; what lies outside the
// source is left transparent.
void CopyPicture(const SurfaceView& source, POINT from, const PixelSurface& window) {
  const LONG left = source.offset.x + from.x;
  const LONG top = source.offset.y + from.y;
  for (LONG y = 0; y < window.height; ++y) {
    auto* row = reinterpret_cast<DWORD*>(window.Row(y));
    std::fill(row, row + window.width, 0u);
    const LONG sy = top + y;
    if (sy < 0 || sy >= source.surface.height) continue;
    const LONG first = std::max<LONG>(0, -left);
    const LONG last = std::min<LONG>(window.width, source.surface.width - left);
    if (first >= last) continue;
    if (source.surface.bitsPerPixel == 32) {
      std::memcpy(row + first, source.surface.At(left + first, sy), static_cast<size_t>(last - first) * 4);
    } else {
      for (LONG x = first; x < last; ++x) row[x] = source.surface.Read(left + x, sy) | 0xFF000000u;
    }
  }
}

// False (the last error set) when `source` is no DC or draws nowhere.
bool CopyFromDC(HWND hwnd, HDC source, POINT from) {
  // A memory DC holding the picture is the usual source, a window's DC the other.
  std::shared_ptr<gdi32::DeviceContext> dc = gdi32::FindDC(source);
  if (dc == nullptr) return FailWith(ERROR_INVALID_HANDLE, false);
  std::lock_guard<std::mutex> drawing(gdi32::GdiObjectTable::OfProcess().ContentLock());
  SurfaceView picture;
  SurfaceView window;
  if (!gdi32::SurfaceOfDC(*dc, &picture)) return FailWith(ERROR_INVALID_PARAMETER, false);
  // An empty window has nothing to copy into.
  if (!ProvideWindowSurface(hwnd, gdi32::DcOrigin::Window, &window)) return true;
  CopyPicture(picture, from, window.surface);
  return true;
}

USER_LAYERED UpdatedBlend(COLORREF key, const BLENDFUNCTION* blend, DWORD flags) {
  USER_LAYERED layered{};
  layered.mode = UserLayeredUpdated;
  layered.flags = flags;
  layered.key = key;
  layered.alpha = 255;
  if ((flags & ULW_ALPHA) != 0) {
    layered.alpha = blend->SourceConstantAlpha;
    layered.perPixelAlpha = (blend->AlphaFormat & AC_SRC_ALPHA) != 0 ? 1 : 0;
  }
  return layered;
}

}  // namespace
}  // namespace platform::win32::user32

namespace user32 = platform::win32::user32;

extern "C" {

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  USER_LAYERED layered{};
  layered.mode = UserLayeredAttributes;
  layered.flags = flags;
  layered.key = key;
  layered.alpha = alpha;
  return user32::Commit(hwnd, layered);
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  USER_LAYERED layered{};
  DWORD error = static_cast<DWORD>(NtUserLayeredWindow(UserLayeredGet, hwnd, nullptr, &layered));
  if (error != ERROR_SUCCESS) return user32::FailWith(error, FALSE);
  if (key != nullptr) *key = layered.key;
  if (alpha != nullptr) *alpha = layered.alpha;
  if (flags != nullptr) *flags = layered.flags;
  return TRUE;
}

BOOL WINAPI UpdateLayeredWindow(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source, POINT* sourcePoint,
                         COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  const bool validFlags = (flags & ~(ULW_ALPHA | ULW_COLORKEY | ULW_OPAQUE)) == 0;
  const bool validBlend = (flags & ULW_ALPHA) == 0 || (blend != nullptr && blend->BlendOp == AC_SRC_OVER);
  const bool validSize = size == nullptr || (size->cx >= 0 && size->cy >= 0);
  if (!validFlags || !validBlend || !validSize || (source == nullptr && (size != nullptr || screen != nullptr)))
    return user32::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The blending first: it refuses a window that is not layered or that has attributes.
  if (!user32::Commit(hwnd, user32::UpdatedBlend(key, blend, flags))) return FALSE;
  if (position != nullptr || size != nullptr) {
    UINT how = SWP_NOZORDER | SWP_NOACTIVATE | (position == nullptr ? SWP_NOMOVE : 0u) | (size == nullptr ? SWP_NOSIZE : 0u);
    if (!SetWindowPos(hwnd, nullptr, position != nullptr ? position->x : 0, position != nullptr ? position->y : 0,
                      size != nullptr ? size->cx : 0, size != nullptr ? size->cy : 0, how))
      return FALSE;
  }
  if (source == nullptr) return TRUE;
  return user32::CopyFromDC(hwnd, source, sourcePoint != nullptr ? *sourcePoint : POINT{0, 0}) ? TRUE : FALSE;
}

}  // extern "C"
