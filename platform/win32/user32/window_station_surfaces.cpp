// The window station's surfaces: each top-level window's pixels, which its program draws into
// and the compositor reads, and the blending of layered windows (window_surface_calls.h).
#include <algorithm>
#include <cstring>

#include "../../base/winerror.h"
#include "../../kernel/user_process.h"
#include "window_station.h"

namespace platform::win32::user32 {
namespace {

DWORD CallerProcessId() { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId())); }

LONG SideOf(LONG from, LONG to) { return std::clamp<LONG>(to - from, 0, SharedSurface::kMaxSide); }

// What of the old surface still fits goes into the new one, so that a resized window shows its
// last picture until it paints again.
void CopyOverlap(const gdi32::PixelSurface& from, const gdi32::PixelSurface& to) {
  const LONG width = std::min(from.width, to.width);
  const LONG height = std::min(from.height, to.height);
  for (LONG y = 0; y < height && width > 0; ++y) std::memcpy(to.Row(y), from.Row(y), static_cast<size_t>(width) * 4);
}

bool ValidLayered(const USER_LAYERED& in) {
  if (in.mode == UserLayeredAttributes) return (in.flags & ~(LWA_ALPHA | LWA_COLORKEY)) == 0;
  if (in.mode == UserLayeredUpdated) return (in.flags & ~(ULW_ALPHA | ULW_COLORKEY | ULW_OPAQUE)) == 0;
  return false;
}

}  // namespace

DWORD WindowStation::WindowSurface(HWND hwnd, bool windowOrigin, USER_WINDOW_SURFACE* out,
                                   std::shared_ptr<SharedSurface>* surface) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr || window->messageOnly) return ERROR_INVALID_WINDOW_HANDLE;
  Window* top = window;
  while (top->parent != nullptr) top = FindLocked(top->parent);
  const LONG width = SideOf(top->window.left, top->window.right);
  const LONG height = SideOf(top->window.top, top->window.bottom);
  if (top->surface == nullptr || top->surface->Pixels().width != width || top->surface->Pixels().height != height) {
    std::shared_ptr<SharedSurface> fresh = SharedSurface::Create(width, height);
    if (fresh == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    if (top->surface != nullptr) CopyOverlap(top->surface->Pixels(), fresh->Pixels());
    top->surface = std::move(fresh);
    top->surfaceGeneration = nextSurfaceGeneration_++;
  }
  // The window's origin on the screen, less its top-level window's corner there.
  const POINT parentOrigin = ClientOriginLocked(*window);
  const RECT& own = windowOrigin ? window->window : window->client;
  *out = USER_WINDOW_SURFACE{};
  out->topLevel = top->hwnd;
  out->width = width;
  out->height = height;
  out->offset = POINT{parentOrigin.x + own.left - top->window.left, parentOrigin.y + own.top - top->window.top};
  out->generation = top->surfaceGeneration;
  out->descriptor = -1;
  *surface = top->surface;
  return ERROR_SUCCESS;
}

DWORD WindowStation::Layered(ULONG operation, HWND hwnd, const USER_LAYERED* in, USER_LAYERED* out) {
  std::lock_guard<std::mutex> guard(lock_);
  Window* window = FindLocked(hwnd);
  if (window == nullptr) return ERROR_INVALID_WINDOW_HANDLE;
  if (!window->TopLevel() || (window->exStyle & WS_EX_LAYERED) == 0) return ERROR_INVALID_PARAMETER;
  if (operation == UserLayeredGet) {
    if (window->layered.mode != UserLayeredAttributes) return ERROR_INVALID_PARAMETER;
    *out = window->layered;
    return ERROR_SUCCESS;
  }
  if (operation != UserLayeredSet || in == nullptr || !ValidLayered(*in)) return ERROR_INVALID_PARAMETER;
  if (window->processId != CallerProcessId()) return ERROR_ACCESS_DENIED;
  // Once given attributes, a window is not updated until it is made layered afresh.
  if (in->mode == UserLayeredUpdated && window->layered.mode == UserLayeredAttributes) return ERROR_INVALID_PARAMETER;
  window->layered = *in;
  return ERROR_SUCCESS;
}

ScreenScene WindowStation::Scene() { return SceneOf(RECT{0, 0, ScreenSize().cx, ScreenSize().cy}); }

ScreenScene WindowStation::SceneOf(RECT area) {
  std::lock_guard<std::mutex> guard(lock_);
  ScreenScene scene;
  scene.screen = SIZE{area.right - area.left, area.bottom - area.top};
  scene.origin = POINT{area.left, area.top};
  scene.background = kDesktopBackground;
  for (auto it = topLevel_.rbegin(); it != topLevel_.rend(); ++it) {
    const Window* window = FindLocked(*it);
    if (window == nullptr || (window->style & WS_VISIBLE) == 0 || window->surface == nullptr) continue;
    ScreenLayer layer;
    layer.surface = window->surface;
    layer.at = POINT{window->window.left, window->window.top};
    layer.layered = (window->exStyle & WS_EX_LAYERED) != 0;
    layer.blend = window->layered;
    scene.bottomFirst.push_back(std::move(layer));
  }
  // As GetCursorInfo tells it: the cursor of the thread that had mouse input last, unless hidden.
  std::shared_ptr<ThreadQueue> shown = input_.pointerQueue.lock();
  scene.pointerShown = shown == nullptr || (shown->shared->cursorCount >= 0 && shown->shared->cursor != nullptr);
  scene.pointer = input_.pointer;
  return scene;
}

std::shared_ptr<SharedSurface> WindowStation::ComposeScreen(ULONGLONG* generation) {
  ScreenScene scene = Scene();
  std::lock_guard<std::mutex> guard(composeLock_);
  const gdi32::PixelSurface* pixels = screenSurface_ != nullptr ? &screenSurface_->Pixels() : nullptr;
  if (pixels == nullptr || pixels->width != scene.screen.cx || pixels->height != scene.screen.cy) {
    std::shared_ptr<SharedSurface> fresh = SharedSurface::Create(scene.screen.cx, scene.screen.cy);
    if (fresh == nullptr) return nullptr;
    screenSurface_ = std::move(fresh);
    std::lock_guard<std::mutex> stationGuard(lock_);
    screenGeneration_ = nextSurfaceGeneration_++;
  }
  // Composed apart, then copied in whole rows: a reader of the screen's surface (a viewer maps
  // it in another process) sees one picture or the next, never the bare background laid first.
  const gdi32::PixelSurface& shown = screenSurface_->Pixels();
  composing_.resize(static_cast<size_t>(shown.width) * static_cast<size_t>(shown.height) * 4);
  const gdi32::PixelSurface apart{composing_.data(), shown.width, shown.height, shown.width * 4, 32};
  ComposeScene(scene, apart);
  CopyOverlap(apart, shown);
  {
    std::lock_guard<std::mutex> stationGuard(lock_);
    *generation = screenGeneration_;
  }
  return screenSurface_;
}

}  // namespace platform::win32::user32
