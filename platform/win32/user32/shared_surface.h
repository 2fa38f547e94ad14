// Window pixels in memory that processes share: a memory file of the kernel's process, mapped
// there and, through its descriptor handed over with a system call's reply, in the window's own
// program. Both map the same pages, so what the program draws the compositor sees without a copy.
// A surface is 32 bpp, top-down, its rows packed (stride = width * 4).
#pragma once

#include <memory>

#include "../gdi32/pixel_surface.h"

namespace platform::win32::user32 {

class SharedSurface {
 public:
  // The largest side a surface has: a window larger than this shows only this much of itself.
  static constexpr LONG kMaxSide = 16384;

  // A new surface of zeroed pixels; null when the memory cannot be had. A side of 0 (or less) is
  // a surface with no pixels.
  static std::unique_ptr<SharedSurface> Create(LONG width, LONG height);
  // Maps the surface in the memory file `descriptor` (taken: closed with the surface, or at once
  // on failure); null when the file is smaller than such a surface or cannot be mapped.
  static std::unique_ptr<SharedSurface> Map(int descriptor, LONG width, LONG height);

  ~SharedSurface();
  SharedSurface(const SharedSurface&) = delete;
  SharedSurface& operator=(const SharedSurface&) = delete;

  const gdi32::PixelSurface& Pixels() const { return pixels_; }
  int Descriptor() const { return descriptor_; }

 private:
  SharedSurface() = default;
  static size_t BytesOf(LONG width, LONG height);

  int descriptor_ = -1;
  void* mapping_ = nullptr;
  size_t bytes_ = 0;
  gdi32::PixelSurface pixels_;
};

}  // namespace platform::win32::user32
