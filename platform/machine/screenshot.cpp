#include "screenshot.h"

#include "../base/winerror.h"
#include "../win32/user32/display_model.h"
#include "../win32/user32/window_station.h"

namespace platform::machine {
namespace {

using win32::user32::SharedSurface;

ScreenImage ImageOf(const win32::gdi32::PixelSurface& pixels) {
  ScreenImage image(pixels.width, pixels.height);
  for (LONG y = 0; y < pixels.height; ++y) {
    for (LONG x = 0; x < pixels.width; ++x) image.At(x, y) = pixels.Read(x, y) & 0x00FFFFFFu;
  }
  return image;
}

ScreenImage ImageOfScene(const win32::user32::ScreenScene& scene) {
  std::unique_ptr<SharedSurface> screen = SharedSurface::Create(scene.screen.cx, scene.screen.cy);
  if (screen == nullptr) return ScreenImage();
  win32::user32::ComposeScene(scene, screen->Pixels());
  return ImageOf(screen->Pixels());
}

}  // namespace

ScreenImage CaptureScreen() { return ImageOfScene(win32::user32::WindowStation::OfComputer().Scene()); }

ScreenImage CaptureDesktop() {
  win32::user32::WindowStation& station = win32::user32::WindowStation::OfComputer();
  const RECT screen = station.Layout().virtualScreen;
  ScreenImage desktop(screen.right - screen.left, screen.bottom - screen.top, kNoMonitorColor);
  for (const win32::user32::DisplayMonitor& m : win32::user32::DisplayModel::OfComputer().Snapshot().monitors) {
    if (!m.now.active || m.mirror) continue;
    const RECT r = m.DesktopRect();
    const ScreenImage part = ImageOfScene(station.SceneOf(r));
    for (int32_t y = 0; y < part.height; ++y) {
      for (int32_t x = 0; x < part.width; ++x) {
        const int32_t dx = r.left - screen.left + x, dy = r.top - screen.top + y;
        if (dx >= 0 && dy >= 0 && dx < desktop.width && dy < desktop.height) desktop.At(dx, dy) = part.At(x, y);
      }
    }
  }
  return desktop;
}

bool CaptureWindow(HWND hwnd, ScreenImage* image) {
  USER_WINDOW_SURFACE surface{};
  std::shared_ptr<SharedSurface> memory;
  if (win32::user32::WindowStation::OfComputer().WindowSurface(hwnd, true, &surface, &memory) != ERROR_SUCCESS)
    return false;
  *image = ImageOf(memory->Pixels());
  return true;
}

}  // namespace platform::machine
