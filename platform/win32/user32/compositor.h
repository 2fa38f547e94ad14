// The compositor: the screen of a computer as one image, made from the surfaces of its visible
// top-level windows, the lowest first, over the desktop's background colour, with the pointer's
// arrow on top. A window is copied row by row; a layered one is blended as its USER_LAYERED says:
//   - attributes (SetLayeredWindowAttributes): pixels of the colour key are left out (LWA_COLORKEY)
//     and the rest blended with the constant alpha (LWA_ALPHA);
//   - updated (UpdateLayeredWindow): ULW_OPAQUE copies, ULW_COLORKEY leaves out the key, ULW_ALPHA
//     blends with the constant alpha and, with per-pixel alpha, the surface's premultiplied pixels
//     (source over: destination * (255 - source alpha) / 255 + source);
//   - a layered window that has neither yet does not show.
// The screen's pixels are the windows' own: their alpha bytes say nothing of the screen.
#pragma once

#include <memory>
#include <vector>

#include "../gdi32/pixel_surface.h"
#include "shared_surface.h"
#include "window_surface_calls.h"

namespace platform::win32::user32 {

struct ScreenLayer {
  std::shared_ptr<SharedSurface> surface;  // held while the screen is composed
  POINT at{0, 0};  // where the window's top-left corner is on the virtual screen
  bool layered = false;  // WS_EX_LAYERED
  USER_LAYERED blend{};
};

struct ScreenScene {
  SIZE screen{0, 0};
  POINT origin{0, 0};  // where the screen's top-left corner lies on the virtual screen
  DWORD background = 0;  // COLORREF
  std::vector<ScreenLayer> bottomFirst;
  bool pointerShown = false;
  POINT pointer{0, 0};  // the arrow's tip
};

// The desktop's colour, as GetSysColor(COLOR_BACKGROUND) gives it.
constexpr DWORD kDesktopBackground = 0x000000;

// Composes the scene onto `target` (the scene's screen size or larger; what lies beyond the
// scene's screen is left alone).
void ComposeScene(const ScreenScene& scene, const gdi32::PixelSurface& target);

// The arrow drawn at the pointer: its size, and its pixel (x, y): 0 transparent, else 0xAARRGGBB.
SIZE PointerArrowSize();
DWORD PointerArrowPixel(LONG x, LONG y);

}  // namespace platform::win32::user32
