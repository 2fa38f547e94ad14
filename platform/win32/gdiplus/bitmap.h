// GDI+ images: every image here is a bitmap (decoded from a file or stream, made empty, or drawn
// over the caller's memory), with at most one LockBits outstanding. The flat image calls of
// gdiplus_flat.h live in bitmap.cpp.
#pragma once

#include <memory>
#include <optional>

#include "gdiplus_session.h"
#include "pixel_buffer.h"

namespace platform::win32::gdiplus {

struct BitmapLock {
  Gdiplus::GpRect rect{};
  UINT flags = 0;
  OwnedPixels copy;  // the locked pixels in the asked format (unless the caller gave the buffer)
  PixelBuffer view;
};

struct Bitmap : FlatObject {
  OwnedPixels owned;   // empty when the pixels are the caller's
  PixelBuffer pixels;  // what the image is
  std::optional<BitmapLock> lock;
};

// The live bitmap behind a flat image pointer; null for anything else.
std::shared_ptr<Bitmap> FindBitmap(const Session& session, const void* image);

}  // namespace platform::win32::gdiplus
