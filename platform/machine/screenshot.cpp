#include "screenshot.h"

#include "../base/winerror.h"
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

}  // namespace

ScreenImage CaptureScreen() {
  win32::user32::ScreenScene scene = win32::user32::WindowStation::OfComputer().Scene();
  std::unique_ptr<SharedSurface> screen = SharedSurface::Create(scene.screen.cx, scene.screen.cy);
  if (screen == nullptr) return ScreenImage();
  win32::user32::ComposeScene(scene, screen->Pixels());
  return ImageOf(screen->Pixels());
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
