#include "bitmap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gdi_bitmap_exchange.h"
#include "image_decoder.h"
#include "image_source.h"

namespace platform::win32::gdiplus {

std::shared_ptr<Bitmap> FindBitmap(const Session& session, const void* image) { return session.Find<Bitmap>(image); }

namespace {

using Gdiplus::Status;

Status BitmapFromBytes(Status read, const std::vector<BYTE>& bytes, std::shared_ptr<Bitmap>* bitmap) {
  if (read != Gdiplus::Ok) return read;
  auto made = std::make_shared<Bitmap>();
  Status status = DecodeImage(bytes.data(), bytes.size(), &made->owned);
  if (status != Gdiplus::Ok) return status;
  made->pixels = made->owned.view;
  *bitmap = std::move(made);
  return Gdiplus::Ok;
}

// A bitmap decoded from the bytes `read` (std::vector<BYTE>*) -> Status gives, handed out.
template <class Out, class Read>
Status Load(Read read, Out** out) {
  if (out == nullptr) return Gdiplus::InvalidParameter;
  *out = nullptr;
  return FlatCall([&](Session& session) {
    std::vector<BYTE> bytes;
    std::shared_ptr<Bitmap> bitmap;
    Status status = BitmapFromBytes(read(&bytes), bytes, &bitmap);
    return status == Gdiplus::Ok ? HandOut(session, bitmap, out) : status;
  });
}

template <class Out>
Status LoadFile(const WCHAR* filename, Out** out) {
  return Load([filename](std::vector<BYTE>* bytes) { return ReadImageFile(filename, bytes); }, out);
}

template <class Out>
Status LoadStream(IStream* stream, Out** out) {
  return Load([stream](std::vector<BYTE>* bytes) { return ReadImageStream(stream, bytes); }, out);
}

// Runs `work` on the unlocked bitmap behind `image`.
template <class Work>
Status WithBitmap(const void* image, Work work) {
  return FlatCall([&](Session& session) {
    std::shared_ptr<Bitmap> bitmap = FindBitmap(session, image);
    if (bitmap == nullptr) return Gdiplus::InvalidParameter;
    return work(*bitmap);
  });
}

template <class Work>
Status WithUnlockedBitmap(const void* image, Work work) {
  return WithBitmap(image, [&](Bitmap& bitmap) { return bitmap.lock ? Gdiplus::WrongState : work(bitmap); });
}

// Copies the pixels of `from` at (fromX, fromY) into `to` at (toX, toY), width by height,
// converting between formats (row by row as they are when the formats agree).
void CopyPixels(const PixelBuffer& from, INT fromX, INT fromY, const PixelBuffer& to, INT toX, INT toY, INT width,
                INT height) {
  size_t rowBytes = static_cast<size_t>(width) * (Gdiplus::GetPixelFormatSize(from.format) / 8);
  for (INT y = 0; y < height; ++y) {
    if (from.format == to.format) {
      std::memmove(to.At(toX, toY + y), from.At(fromX, fromY + y), rowBytes);
      continue;
    }
    for (INT x = 0; x < width; ++x) to.Write(toX + x, toY + y, from.Read(fromX + x, fromY + y));
  }
}

bool InsideBitmap(const Gdiplus::GpRect& rect, const PixelBuffer& pixels) {
  return rect.X >= 0 && rect.Y >= 0 && rect.Width > 0 && rect.Height > 0 && rect.X <= pixels.width - rect.Width &&
         rect.Y <= pixels.height - rect.Height;
}

Status Lock(Bitmap& bitmap, const Gdiplus::GpRect* rect, UINT flags, Gdiplus::PixelFormat format,
            Gdiplus::BitmapData* locked) {
  if (bitmap.lock) return Gdiplus::WrongState;
  Gdiplus::GpRect area = rect != nullptr ? *rect : Gdiplus::GpRect{0, 0, bitmap.pixels.width, bitmap.pixels.height};
  if (!InsideBitmap(area, bitmap.pixels) || !IsSupportedFormat(format)) return Gdiplus::InvalidParameter;
  if ((flags & (Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite)) == 0) return Gdiplus::InvalidParameter;
  BitmapLock lock;
  lock.rect = area;
  lock.flags = flags;
  if (flags & Gdiplus::ImageLockModeUserInputBuf) {
    if (locked->Scan0 == nullptr || std::abs(static_cast<INT64>(locked->Stride)) < MinimalStride(area.Width, format)) {
      return Gdiplus::InvalidParameter;
    }
    lock.view = PixelBuffer{static_cast<BYTE*>(locked->Scan0), area.Width, area.Height, locked->Stride, format};
  } else {
    Status status = AllocatePixels(area.Width, area.Height, format, &lock.copy);
    if (status != Gdiplus::Ok) return status;
    lock.view = lock.copy.view;
  }
  if (flags & Gdiplus::ImageLockModeRead) {
    CopyPixels(bitmap.pixels, area.X, area.Y, lock.view, 0, 0, area.Width, area.Height);
  }
  locked->Width = static_cast<UINT>(area.Width);
  locked->Height = static_cast<UINT>(area.Height);
  locked->Stride = lock.view.stride;
  locked->PixelFormat = format;
  locked->Scan0 = lock.view.scan0;
  locked->Reserved = 0;
  bitmap.lock = std::move(lock);
  return Gdiplus::Ok;
}

Status Unlock(Bitmap& bitmap) {
  if (!bitmap.lock) return Gdiplus::WrongState;
  const BitmapLock& lock = *bitmap.lock;
  if (lock.flags & Gdiplus::ImageLockModeWrite) {
    CopyPixels(lock.view, 0, 0, bitmap.pixels, lock.rect.X, lock.rect.Y, lock.rect.Width, lock.rect.Height);
  }
  bitmap.lock.reset();
  return Gdiplus::Ok;
}

}  // namespace

}  // namespace platform::win32::gdiplus

using Gdiplus::Status;
using platform::win32::gdiplus::Bitmap;
using platform::win32::gdiplus::Session;

extern "C" {

Status WINAPI GdipLoadImageFromFile(const WCHAR* filename, Gdiplus::GpImage** image) {
  return platform::win32::gdiplus::LoadFile(filename, image);
}

Status WINAPI GdipLoadImageFromStream(IStream* stream, Gdiplus::GpImage** image) {
  return platform::win32::gdiplus::LoadStream(stream, image);
}

Status WINAPI GdipCreateBitmapFromFile(const WCHAR* filename, Gdiplus::GpBitmap** bitmap) {
  return platform::win32::gdiplus::LoadFile(filename, bitmap);
}

Status WINAPI GdipCreateBitmapFromStream(IStream* stream, Gdiplus::GpBitmap** bitmap) {
  return platform::win32::gdiplus::LoadStream(stream, bitmap);
}

Status WINAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format, BYTE* scan0,
                                 Gdiplus::GpBitmap** bitmap) {
  if (bitmap == nullptr) return Gdiplus::InvalidParameter;
  *bitmap = nullptr;
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    auto made = std::make_shared<Bitmap>();
    if (scan0 == nullptr) {
      Status status = platform::win32::gdiplus::AllocatePixels(width, height, format, &made->owned);
      if (status != Gdiplus::Ok) return status;
      made->pixels = made->owned.view;
    } else {
      if (width <= 0 || height <= 0 || !platform::win32::gdiplus::IsSupportedFormat(format)) {
        return Gdiplus::InvalidParameter;
      }
      if (std::abs(static_cast<INT64>(stride)) < platform::win32::gdiplus::MinimalStride(width, format)) {
        return Gdiplus::InvalidParameter;
      }
      made->pixels = platform::win32::gdiplus::PixelBuffer{scan0, width, height, stride, format};
    }
    return platform::win32::gdiplus::HandOut(session, made, bitmap);
  });
}

Status WINAPI GdipCreateBitmapFromHBITMAP(HBITMAP hbitmap, HPALETTE palette, Gdiplus::GpBitmap** bitmap) {
  (void)palette;
  if (bitmap == nullptr) return Gdiplus::InvalidParameter;
  *bitmap = nullptr;
  return platform::win32::gdiplus::FlatCall([&](Session& session) {
    auto made = std::make_shared<Bitmap>();
    Status status = platform::win32::gdiplus::PixelsOfGdiBitmap(hbitmap, &made->owned);
    if (status != Gdiplus::Ok) return status;
    made->pixels = made->owned.view;
    return platform::win32::gdiplus::HandOut(session, made, bitmap);
  });
}

Status WINAPI GdipCreateHBITMAPFromBitmap(Gdiplus::GpBitmap* bitmap, HBITMAP* hbitmap, Gdiplus::ARGB background) {
  if (hbitmap == nullptr) return Gdiplus::InvalidParameter;
  *hbitmap = nullptr;
  return platform::win32::gdiplus::WithUnlockedBitmap(bitmap, [&](Bitmap& image) {
    return platform::win32::gdiplus::GdiBitmapOfPixels(image.pixels, background, hbitmap);
  });
}

Status WINAPI GdipDisposeImage(Gdiplus::GpImage* image) {
  return platform::win32::gdiplus::FlatCall(
      [&](Session& session) { return session.Remove<Bitmap>(image) ? Gdiplus::Ok : Gdiplus::InvalidParameter; });
}

Status WINAPI GdipGetImageWidth(Gdiplus::GpImage* image, UINT* width) {
  if (width == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithBitmap(image, [&](Bitmap& bitmap) {
    *width = static_cast<UINT>(bitmap.pixels.width);
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipGetImageHeight(Gdiplus::GpImage* image, UINT* height) {
  if (height == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithBitmap(image, [&](Bitmap& bitmap) {
    *height = static_cast<UINT>(bitmap.pixels.height);
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipGetImagePixelFormat(Gdiplus::GpImage* image, Gdiplus::PixelFormat* format) {
  if (format == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithBitmap(image, [&](Bitmap& bitmap) {
    *format = bitmap.pixels.format;
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipBitmapGetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color) {
  if (color == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithUnlockedBitmap(bitmap, [&](Bitmap& object) {
    if (!object.pixels.Contains(x, y)) return Gdiplus::InvalidParameter;
    *color = object.pixels.Read(x, y);
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipBitmapSetPixel(Gdiplus::GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB color) {
  return platform::win32::gdiplus::WithUnlockedBitmap(bitmap, [&](Bitmap& object) {
    if (!object.pixels.Contains(x, y)) return Gdiplus::InvalidParameter;
    object.pixels.Write(x, y, color);
    return Gdiplus::Ok;
  });
}

Status WINAPI GdipBitmapLockBits(Gdiplus::GpBitmap* bitmap, const Gdiplus::GpRect* rect, UINT flags,
                          Gdiplus::PixelFormat format, Gdiplus::BitmapData* locked) {
  if (locked == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithBitmap(
      bitmap, [&](Bitmap& object) { return platform::win32::gdiplus::Lock(object, rect, flags, format, locked); });
}

Status WINAPI GdipBitmapUnlockBits(Gdiplus::GpBitmap* bitmap, Gdiplus::BitmapData* locked) {
  if (locked == nullptr) return Gdiplus::InvalidParameter;
  return platform::win32::gdiplus::WithBitmap(bitmap,
                                              [&](Bitmap& object) { return platform::win32::gdiplus::Unlock(object); });
}
}
