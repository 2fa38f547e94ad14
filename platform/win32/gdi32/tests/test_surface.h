// A window surface of memory for drawing tests: window DCs of its own made-up window draw on it,
// found through the window surface provider it registers (as the window manager's will be).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/gdi32/device_context.h"

namespace platform::win32::gdi32::testing {

class TestSurface {
 public:
  // Filled with `fill` (0xAARRGGBB); `bottomUp` lays rows out as a bottom-up DIB does.
  TestSurface(LONG width, LONG height, WORD bitsPerPixel = 32, bool bottomUp = false, DWORD fill = 0xFFFFFFFF);
  ~TestSurface();
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;

  // A client DC of the surface's window that may draw on `visible` (device coordinates).
  HDC NewDC(const RECT& visible) const;
  HDC NewDC() const { return NewDC(RECT{0, 0, surface_.width, surface_.height}); }
  HWND Window() const { return window_; }

  const PixelSurface& Pixels() const { return surface_; }
  DWORD Read(LONG x, LONG y) const { return surface_.Read(x, y) & 0x00FFFFFF; }
  void Clear(DWORD fill);
  // The box of the pixels whose colour is not `background` (0x00RRGGBB); empty when none is.
  RECT InkBox(DWORD background) const;
  // The first pixel where the two differ in colour, as "(x, y) a b"; empty when they are alike.
  std::string Difference(const TestSurface& other) const;
  bool WritePng(const std::string& name) const;

 private:
  HWND window_;
  std::vector<BYTE> bytes_;
  PixelSurface surface_;
};

}  // namespace platform::win32::gdi32::testing

// Rectangles compare and print in test expectations.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
